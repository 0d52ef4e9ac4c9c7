// What a widget repaints: the union of the areas of every paint event it gets while watched, for
// tests that a change repaints only the part of a widget it concerns.
#pragma once

#include <QElapsedTimer>
#include <QEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QTest>
#include <QWidget>

class TPaintedArea : public QObject {
public:
    explicit TPaintedArea(QWidget& Widget) { Widget.installEventFilter(this); }

    QRegion Painted;

protected:
    bool eventFilter(QObject* /*Watched*/, QEvent* Event) override {
        if (Event->type() == QEvent::Paint)
            Painted += static_cast<QPaintEvent*>(Event)->region();
        return false;
    }
};

// Waits until Widget has had no paint event for Quiet, so that what a test watches next is not
// the tail of earlier paints (a show's can come late, under Wine above all).
inline bool WaitUntilStill(QWidget& Widget, int QuietMilliseconds = 200,
                           int TimeoutMilliseconds = 5000) {
    QElapsedTimer Clock;
    Clock.start();
    while (Clock.elapsed() < TimeoutMilliseconds) {
        const TPaintedArea Watch(Widget);
        QTest::qWait(QuietMilliseconds);
        if (Watch.Painted.isEmpty())
            return true;
    }
    return false;
}

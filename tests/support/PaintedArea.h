// What a widget repaints: the union of the areas of every paint event it gets while watched, for
// tests that a change repaints only the part of a widget it concerns.
#pragma once

#include <QEvent>
#include <QPaintEvent>
#include <QRegion>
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

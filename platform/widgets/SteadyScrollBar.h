// A scroll bar that repaints only when what it draws changes: the handle's place and size, and
// which ends it has reached. A log that grows at its end changes the bar's range with every line
// while its handle, at its smallest and at the bottom, stands still. A screen reader is told the
// new value and range whether the bar repaints or not.
#pragma once

#include <QRect>
#include <QScrollBar>

class TSteadyScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit TSteadyScrollBar(Qt::Orientation Orientation, QWidget* Parent = nullptr);

protected:
    void sliderChange(SliderChange Change) override;
    void paintEvent(QPaintEvent* Event) override;

private:
    // What a paint of the bar depends on, beyond its size, style and state.
    struct TLook {
        QRect Handle;
        bool AtMinimum = false;
        bool AtMaximum = false;
        bool operator==(const TLook&) const = default;
    };
    TLook CurrentLook() const;
    void RepaintIfChanged();

    TLook FPaintedLook;
    bool FCheckPending = false;
};

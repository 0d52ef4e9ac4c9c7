#include "platform/widgets/SteadyScrollBar.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QStyle>
#include <QStyleOptionSlider>

TSteadyScrollBar::TSteadyScrollBar(Qt::Orientation Orientation, QWidget* Parent)
    : QScrollBar(Orientation, Parent) {}

TSteadyScrollBar::TLook TSteadyScrollBar::CurrentLook() const {
    QStyleOptionSlider Option;
    initStyleOption(&Option);
    return {
        style()->subControlRect(QStyle::CC_ScrollBar, &Option, QStyle::SC_ScrollBarSlider, this),
        value() == minimum(), value() == maximum()};
}

// Qt 6.4 repaints a scroll bar for a new range or value here, and sends no accessibility event
// for a new range (README, Qt assumptions; test_steady_scroll_bar shows either changing).
void TSteadyScrollBar::sliderChange(SliderChange Change) {
    if (Change == SliderOrientationChange) {
        QScrollBar::sliderChange(Change);
        return;
    }
    // The bar tells a screen reader of a new value itself, but not of a new range.
    if (Change == SliderRangeChange && QAccessible::isActive()) {
        QAccessibleValueChangeEvent Event(this, value());
        QAccessible::updateAccessibility(&Event);
    }
    const TLook Look = CurrentLook();
    if (Look.Handle != FPaintedLook.Handle) {
        update();
    } else if (Look != FPaintedLook && !FCheckPending) {
        // Judged once the changes of this turn are all made: a new range and the value that
        // follows it come one after the other, and between them the bar seems to leave its end.
        FCheckPending = true;
        QMetaObject::invokeMethod(this, &TSteadyScrollBar::RepaintIfChanged, Qt::QueuedConnection);
    }
}

void TSteadyScrollBar::RepaintIfChanged() {
    FCheckPending = false;
    if (CurrentLook() != FPaintedLook)
        update();
}

void TSteadyScrollBar::paintEvent(QPaintEvent* Event) {
    const TLook Look = CurrentLook();
    QScrollBar::paintEvent(Event);
    // A part painted in a new look leaves the rest in the old one: the whole bar follows.
    if (Event->rect().contains(rect()))
        FPaintedLook = Look;
    else if (Look != FPaintedLook)
        update();
}

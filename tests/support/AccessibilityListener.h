// Stands in for a screen reader inside a test: while it lives, Qt's accessibility is switched on as
// a tool on the accessibility bus would switch it on, and every event the widgets send is kept.
#pragma once

#include <QAccessible>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <vector>

class TAccessibilityListener {
public:
    struct TEvent {
        QAccessible::Event Type;
        QPointer<QObject> Object;
        int Child;
        QVariant Value; // the new value of a value change
    };

    TAccessibilityListener();
    ~TAccessibilityListener();
    TAccessibilityListener(const TAccessibilityListener&) = delete;
    TAccessibilityListener& operator=(const TAccessibilityListener&) = delete;

    const std::vector<TEvent>& Events() const { return FEvents; }
    // The events of one type sent for Object.
    std::vector<TEvent> EventsFor(const QObject* Object, QAccessible::Event Type) const;
    void Clear() { FEvents.clear(); }

private:
    static void Record(QAccessibleEvent* Event);

    std::vector<TEvent> FEvents;
    QAccessible::UpdateHandler FPreviousHandler = nullptr;
};

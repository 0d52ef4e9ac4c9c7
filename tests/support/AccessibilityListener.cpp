/*
 * Records the accessibility events Qt sends while a listener lives. The constructor claims a
 * file-wide pointer, puts Record in as Qt's update handler and switches the platform's
 * accessibility on; the destructor undoes this in reverse. Events then collect in the object,
 * where EventsFor filters them by object and type.
 */
#include "tests/support/AccessibilityListener.h"

// Qt's private headers, which hold only for the exact Qt they came with: qt6-base-private-dev
// must be the version of qt6-base-dev, and a Qt upgrade that changes them breaks this build.
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <algorithm>
#include <stdexcept>

namespace {

// Qt's update handler is a plain function with no context argument, so Record finds its object
// through this pointer, which also enforces one listener at a time.
TAccessibilityListener* ActiveListener = nullptr;

QPlatformAccessibility& PlatformAccessibility() {
    QPlatformAccessibility* Accessibility =
        QGuiApplicationPrivate::platformIntegration()->accessibility();
    if (!Accessibility)
        throw std::runtime_error("The platform has no accessibility support");
    return *Accessibility;
}

} // namespace

TAccessibilityListener::TAccessibilityListener() {
    if (ActiveListener)
        throw std::logic_error("One accessibility listener at a time");
    // Set before the handler goes in, because Record uses the pointer without a null check.
    ActiveListener = this;
    FPreviousHandler = QAccessible::installUpdateHandler(&TAccessibilityListener::Record);
    PlatformAccessibility().setActive(true);
}

TAccessibilityListener::~TAccessibilityListener() {
    PlatformAccessibility().setActive(false);
    QAccessible::installUpdateHandler(FPreviousHandler);
    ActiveListener = nullptr;
}

void TAccessibilityListener::Record(QAccessibleEvent* Event) {
    TEvent Kept{Event->type(), Event->object(), Event->child(), {}};
    // Only a value change event carries a value, so the downcast is valid for this type alone.
    if (Event->type() == QAccessible::ValueChanged)
        Kept.Value = static_cast<QAccessibleValueChangeEvent*>(Event)->value();
    ActiveListener->FEvents.push_back(Kept);
}

std::vector<TAccessibilityListener::TEvent>
TAccessibilityListener::EventsFor(const QObject* Object, QAccessible::Event Type) const {
    std::vector<TEvent> Found;
    std::copy_if(FEvents.begin(), FEvents.end(), std::back_inserter(Found),
                 [&](const TEvent& Each) { return Each.Object == Object && Each.Type == Type; });
    return Found;
}

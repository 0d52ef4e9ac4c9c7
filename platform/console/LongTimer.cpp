#include "platform/console/LongTimer.h"

#include <algorithm>

TLongTimer::TLongTimer(QObject* Parent, std::chrono::milliseconds Step)
    : QObject(Parent), FStep(std::clamp(Step, std::chrono::milliseconds{1}, LongestStep)) {
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, &TLongTimer::OnStep);
}

void TLongTimer::Start(std::chrono::milliseconds Wait) {
    const auto Now = std::chrono::steady_clock::now();
    // Compared in milliseconds, so that a long wait is not made nanoseconds past what they hold.
    const auto Room = std::chrono::floor<std::chrono::milliseconds>(
        std::chrono::steady_clock::time_point::max() - Now);
    FDeadline = Wait >= Room ? std::chrono::steady_clock::time_point::max()
                             : Now + std::max(Wait, Wait.zero());
    ArmStep();
}

void TLongTimer::ArmStep() {
    const auto Left = FDeadline - std::chrono::steady_clock::now();
    // Rounded up: a step that ended early would only find the deadline ahead and go again.
    const auto Step =
        std::min(std::chrono::ceil<std::chrono::milliseconds>(std::max(Left, Left.zero())), FStep);
    FTimer.start(Step);
}

void TLongTimer::OnStep() {
    if (std::chrono::steady_clock::now() < FDeadline) {
        ArmStep();
        return;
    }
    emit Timeout();
}

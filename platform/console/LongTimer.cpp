#include "platform/console/LongTimer.h"

#include <algorithm>

TLongTimer::TLongTimer(QObject* Parent, std::chrono::milliseconds Step)
    : QObject(Parent), FStep(std::clamp(Step, std::chrono::milliseconds{1}, LongestStep)) {
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, &TLongTimer::OnStep);
}

void TLongTimer::Start(std::chrono::nanoseconds Wait) {
    using TDuration = std::chrono::steady_clock::duration;
    const auto Now = std::chrono::steady_clock::now();
    // A wait past what the clock holds is one that never ends in practice.
    const TDuration Room = std::chrono::steady_clock::time_point::max() - Now;
    const auto Ahead = std::chrono::duration_cast<TDuration>(std::max(Wait, Wait.zero()));
    FDeadline = Now + std::min(Ahead, Room);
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

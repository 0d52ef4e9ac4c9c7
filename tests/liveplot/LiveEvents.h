// Events for the live plot's tests, as a board's session or a followed recording gives them: a
// line with the six readings and a few pins at a time, a disconnection, a reconnection; and a
// source the test drives itself.
#pragma once

#include "ctl/liveplot/LiveSources.h"
#include "recording/RecordingReader.h"

#include <cmath>
#include <cstdint>

inline constexpr int64_t LiveT0 = 1797861785000; // 2026-12-21T14:03:05.000Z

// The readings at UtcMs move slowly, each its own way; D3 is on every other second.
inline TRecordedEvent LiveLine(int64_t UtcMs, int32_t Lift = 0) {
    TRecordedEvent Event;
    Event.UtcMs = UtcMs;
    Event.Event = TRecordingEvent::Line;
    const double Seconds = static_cast<double>(UtcMs - LiveT0) / 1000;
    for (int I = 0; I < 6; ++I)
        Event.Analog[static_cast<std::size_t>(I)] =
            static_cast<int32_t>(512 + 400 * std::sin(Seconds * (0.7 + 0.3 * I) + I)) + Lift;
    for (auto& Pin : Event.Pins)
        Pin = 0;
    Event.Pins[3] = static_cast<uint8_t>(static_cast<int64_t>(Seconds) % 2);
    Event.Pins[14 + 5] = 1;
    Event.Line = "A 0 " + std::to_string(*Event.Analog[0]);
    return Event;
}

inline TRecordedEvent LiveSessionEvent(int64_t UtcMs, TRecordingEvent Kind) {
    TRecordedEvent Event = LiveLine(UtcMs);
    Event.Event = Kind;
    Event.Line =
        Kind == TRecordingEvent::Connected ? "Connected to 127.0.0.1:1020" : "Disconnected";
    return Event;
}

// A source whose events the test hands over itself.
class TScriptedSource : public TLiveSource {
public:
    QString Name() const override { return QStringLiteral("scripted"); }
    void Start() override { SetState(TSourceState::Connected); }
    void Stop() override {}
    void Give(const TRecordedEvent& Event) { emit EventTaken(Event); }
    void Pass(double UtcMs) { emit TimePassed(UtcMs); }
    void GoTo(TSourceState State) { SetState(State); }
};

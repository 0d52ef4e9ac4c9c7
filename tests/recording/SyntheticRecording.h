// A recording made up for the plot's tests and benchmark, shaped as boardctl record writes one
// from boardsim: analog report lines at a steady pace with the simulator's own motion, a few
// pins switched, and optionally the board gone for a while (a disconnected row, no lines, a
// connected row).
#pragma once

#include "recording/RecordingReader.h"
#include "sim/BoardModel.h"

#include <chrono>
#include <cstdint>
#include <string>

struct TSyntheticRecordingShape {
    int64_t StartUtcMs = 1797861785000; // 2026-12-21T14:03:05.000Z
    // Line rows; the session rows and the time away come on top.
    int64_t Rows = 1000;
    std::chrono::milliseconds Step{100};
    // No lines from DisconnectAt to ReconnectAt (from the start); none when they are equal.
    std::chrono::milliseconds DisconnectAt{0};
    std::chrono::milliseconds ReconnectAt{0};
    // A0 held at this value instead of the rotor's, so a test knows where its line lies.
    std::optional<int32_t> SteadyA0;
};

// D3 is on from 10 s to 30 s, P5 from the start, D13 every other second; R0 and R1 stay off.
// Hands each event to Take in turn, holding none of them.
template <typename TTake>
void ComposeSyntheticEvents(const TSyntheticRecordingShape& Shape, TTake&& Take) {
    using std::chrono::milliseconds;
    TRecordedEvent State;
    State.Event = TRecordingEvent::Line;
    for (auto& Pin : State.Pins)
        Pin = 0;
    bool Away = false;
    for (int64_t Step = 0, Lines = 0; Lines < Shape.Rows; ++Step) {
        const milliseconds At = Shape.Step * Step;
        const bool Gone = At >= Shape.DisconnectAt && At < Shape.ReconnectAt;
        if (Gone != Away) {
            Away = Gone;
            TRecordedEvent Session = State;
            Session.Event = Gone ? TRecordingEvent::Disconnected : TRecordingEvent::Connected;
            Session.UtcMs = Shape.StartUtcMs + At.count();
            Session.ElapsedS = static_cast<double>(At.count()) / 1000;
            Session.Line.clear();
            Take(std::move(Session));
        }
        if (Gone)
            continue;
        TAnalogInputs Inputs = AnalogInputsAt(At);
        if (Shape.SteadyA0)
            Inputs[0] = *Shape.SteadyA0;
        for (std::size_t I = 0; I < Inputs.size(); ++I)
            State.Analog[I] = Inputs[I];
        State.Pins[3] = At >= milliseconds{10000} && At < milliseconds{30000} ? 1 : 0;
        State.Pins[13] = (At.count() / 1000) % 2 == 1 ? 1 : 0;
        State.Pins[14 + 5] = 1;
        State.UtcMs = Shape.StartUtcMs + At.count();
        State.ElapsedS = static_cast<double>(At.count()) / 1000;
        State.Line = ComposeAnalogReport(Inputs);
        Take(TRecordedEvent(State));
        ++Lines;
    }
}

// The events of ComposeSyntheticEvents, in memory.
inline TRecording ComposeSyntheticRecording(const TSyntheticRecordingShape& Shape) {
    TRecording Recording;
    Recording.Events.reserve(static_cast<std::size_t>(Shape.Rows) + 2);
    ComposeSyntheticEvents(
        Shape, [&](TRecordedEvent&& Event) { Recording.Events.push_back(std::move(Event)); });
    return Recording;
}

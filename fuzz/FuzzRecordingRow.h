// A row of a recording chosen by the fuzzer, for the targets of the recording's formats: a time
// from 1970 as far as the system clock goes, an elapsed time, an event, any board state with any
// entries reported, and any line of 8-bit text; and the event the reader must give back for it once
// it is written.
#pragma once

#include "fuzz/FuzzCheck.h"
#include "recording/RecordingReader.h"
#include "recording/RecordingWriter.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct TFuzzRow {
    TWallTime Time;
    std::chrono::nanoseconds Elapsed{};
    TRecordingEvent Event = TRecordingEvent::Line;
    TReportedState State;
    std::vector<TReportRecord> Records;
    std::string Line;

    TRecordingRow Row() const { return {Time, Elapsed, Event, State, Records, Line}; }
};

inline TFuzzRow TakeFuzzRow(TFuzzInput& Input) {
    TFuzzRow Row;
    // From 1970 to the last millisecond the system clock holds (the year 2262 in nanoseconds).
    static const uint64_t LastMs = static_cast<uint64_t>(
        std::chrono::floor<std::chrono::milliseconds>(TWallTime::max().time_since_epoch()).count());
    const uint64_t Ms = Input.TakeUInt64() % (LastMs + 1);
    Row.Time = TWallTime{std::chrono::milliseconds{static_cast<int64_t>(Ms)}};
    const std::chrono::seconds Seconds{Input.TakeUInt32()};
    Row.Elapsed = Seconds + std::chrono::nanoseconds{Input.TakeUInt32() % 1000000000};
    Row.Event = static_cast<TRecordingEvent>(Input.TakeByte() % RecordingEventNames.size());
    const uint32_t Reported = Input.TakeUInt32();
    for (int I = 0; I < TBoardState::AnalogCount; ++I)
        if (Reported & (1u << I)) {
            const auto Value = static_cast<int32_t>(Input.TakeUInt32());
            Row.State.Board.Analog[static_cast<size_t>(I)] = Value;
            Row.State.MarkReported({'A', I, Value});
            Row.Records.push_back({'A', I, Value});
        }
    const uint32_t PinsReported = Input.TakeUInt32();
    for (int E = 0; E < TBoardState::PinCount; ++E)
        if (PinsReported & (1u << E)) {
            Row.State.Board.Pins[static_cast<size_t>(E)] = Input.TakeByte();
            Row.State.Reported.set(static_cast<size_t>(TBoardState::AnalogCount) +
                                   static_cast<size_t>(E));
        }
    const size_t Length = Input.TakeByte();
    for (size_t I = 0; I < Length && !Input.Rest().empty(); ++I)
        Row.Line.push_back(static_cast<char>(Input.TakeByte()));
    return Row;
}

// What reading the row back gives: the time to the millisecond, the elapsed time as written
// (three decimals, cut), every entry reported, the line's bytes.
inline TRecordedEvent ExpectedEvent(const TFuzzRow& Row) {
    TRecordedEvent Event;
    Event.UtcMs =
        std::chrono::floor<std::chrono::milliseconds>(Row.Time.time_since_epoch()).count();
    std::string Seconds;
    AppendSecondsWithMilliseconds(Seconds, Row.Elapsed);
    double Value = 0;
    std::from_chars(Seconds.data(), Seconds.data() + Seconds.size(), Value);
    Event.ElapsedS = Value;
    Event.Event = Row.Event;
    for (int I = 0; I < TBoardState::AnalogCount; ++I)
        if (Row.State.AnalogReported(I))
            Event.Analog[static_cast<size_t>(I)] = Row.State.Board.Analog[static_cast<size_t>(I)];
    for (int E = 0; E < TBoardState::PinCount; ++E)
        Event.Pins[static_cast<size_t>(E)] = Row.State.ReportedPin(E);
    Event.Line = Row.Line;
    return Event;
}

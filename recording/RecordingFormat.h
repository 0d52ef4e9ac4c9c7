// The layout of a recording file, shared by the writer (boardctl record) and the reader: the CSV
// columns in their order, the event names, and the keys of a JSON Lines object. Names only; the
// reading and the writing live in their own units.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

// What a row of a recording stands for.
enum class TRecordingEvent {
    Line,         // a line the board sent, applied to the state
    Connected,    // the connection to the board was made (again)
    Disconnected, // the board went away
    BadReport,    // a line with a token where a number was due: the records before it applied
};

inline constexpr std::array<std::string_view, 4> RecordingEventNames = {
    "line", "connected", "disconnected", "bad-report"};

constexpr std::string_view RecordingEventName(TRecordingEvent Event) {
    return RecordingEventNames[static_cast<std::size_t>(Event)];
}

constexpr std::optional<TRecordingEvent> RecordingEventFromName(std::string_view Name) {
    for (std::size_t I = 0; I < RecordingEventNames.size(); ++I) {
        if (RecordingEventNames[I] == Name) {
            return static_cast<TRecordingEvent>(I);
        }
    }
    return std::nullopt;
}

// The CSV columns, in the order of the header row: time (UTC, ISO 8601 with milliseconds and Z),
// elapsed_s (seconds since the start, 3 decimals), event, the six analog readings, the 24 pin
// entries (empty until reported), and the line as received, its bytes read as Latin-1.
inline constexpr std::array<std::string_view, 34> RecordingColumns = {
    "time", "elapsed_s", "event", "A0", "A1", "A2", "A3", "A4",  "A5",  "D0",  "D1",  "D2",
    "D3",   "D4",        "D5",    "D6", "D7", "D8", "D9", "D10", "D11", "D12", "D13", "P0",
    "P1",   "P2",        "P3",    "P4", "P5", "P6", "P7", "R0",  "R1",  "line"};

inline constexpr std::size_t RecordingTimeColumn = 0;
inline constexpr std::size_t RecordingElapsedColumn = 1;
inline constexpr std::size_t RecordingEventColumn = 2;
inline constexpr std::size_t RecordingFirstAnalogColumn = 3;
// The 24 pin entries in board-state order: D0..D13, P0..P7, R0, R1.
inline constexpr std::size_t RecordingFirstPinColumn = 9;
inline constexpr std::size_t RecordingLineColumn = 33;
static_assert(RecordingColumns[RecordingFirstAnalogColumn] == "A0");
static_assert(RecordingColumns[RecordingFirstPinColumn] == "D0");
static_assert(RecordingColumns[RecordingFirstPinColumn + 14] == "P0");
static_assert(RecordingColumns[RecordingFirstPinColumn + 22] == "R0");
static_assert(RecordingColumns[RecordingLineColumn] == "line");

// The keys of a JSON Lines object: {"time": ..., "event": ..., "elapsed_s": ..., "line": ...,
// "records": [["A",0,512],...], "state": {"A": [6], "D": [14], "P": [8], "R": [2]}}, with null
// for an entry not reported yet.
inline constexpr std::string_view RecordingJsonTime = "time";
inline constexpr std::string_view RecordingJsonEvent = "event";
inline constexpr std::string_view RecordingJsonElapsed = "elapsed_s";
inline constexpr std::string_view RecordingJsonLine = "line";
inline constexpr std::string_view RecordingJsonRecords = "records";
inline constexpr std::string_view RecordingJsonState = "state";
inline constexpr std::string_view RecordingJsonAnalog = "A";
inline constexpr std::string_view RecordingJsonDigital = "D";
inline constexpr std::string_view RecordingJsonExpander = "P";
inline constexpr std::string_view RecordingJsonR = "R";

// Which file a recording is, by its name (".csv", ".jsonl"); the reader also goes by content.
enum class TRecordingFileFormat { Csv, JsonLines, PlainLines };

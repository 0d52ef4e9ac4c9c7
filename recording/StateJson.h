// The board state and a received line as JSON, with the keys of RecordingFormat.h, as boardctl
// watch --json prints them, record --format jsonl writes them and the MQTT bridge publishes them:
// {"time": "2026-12-21T14:03:05.123Z", "line": "A 0 512", "records": [["A",0,512]], "state": {..}}.
// Written by hand into one buffer, so that a flood of lines allocates nothing.
#pragma once

#include "pins/ReportedState.h"
#include "recording/TimeText.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Appends Text, 8-bit text read as Latin-1, as a JSON string in UTF-8 with its quotes.
void AppendJsonString(std::string& Out, std::string_view Text);

// Appends {"A":[...6],"D":[...14],"P":[...8],"R":[...2]}, null for an entry not reported yet.
void AppendStateJson(std::string& Out, const TReportedState& State);

// Appends [["A",0,512],["D",13,1]].
void AppendRecordsJson(std::string& Out, const std::vector<TReportRecord>& Records);

// What a recording adds to the object: the event's name and the seconds since the start.
struct TRecordingFields {
    std::string_view Event;
    std::chrono::nanoseconds Elapsed{};
};

// Appends one whole object without a line end. With Fields, "event" and "elapsed_s" follow
// "time".
void AppendEventJson(std::string& Out, TWallTime Time,
                     const std::optional<TRecordingFields>& Fields, std::string_view Line,
                     const std::vector<TReportRecord>& Records, const TReportedState& State);

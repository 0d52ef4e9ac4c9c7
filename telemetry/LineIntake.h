// The intake of one received line, short of the window: trimmed, handed over for the log,
// normalised and read by the record loop. The window, the fuzz target and the benchmark all run
// a line through here; showing the line in the log is the caller's.
#pragma once

#include "telemetry/RecordLoop.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Sets TokenPos to 1, trims a copy of Line and passes it to ShowReceivedLine, then removes its
// line breaks, trims it again and runs the record loop over it. Line is not changed. An
// EConvertError from the loop passes on; by then the line has been shown and the records before
// the bad token applied.
void TakeReportLine(std::string_view Line,
                    const std::function<void(std::string_view)>& ShowReceivedLine,
                    int32_t& TokenPos, std::string& Token, bool& LineDone, uint8_t& ReportKind,
                    TBoardState& Board, TReportDisplays& Displays);

// Clock times as boardctl writes them: UTC in ISO 8601 with milliseconds and "Z" for files and
// JSON, local time of day with milliseconds for the console. The broken-down time is worked out
// once a second, so a flood of lines costs a few digits each.
#pragma once

#include <chrono>
#include <string>

using TWallTime = std::chrono::system_clock::time_point;

// Appends "2026-12-21T14:03:05.123Z".
void AppendUtcTime(std::string& Out, TWallTime Time);
// Appends "14:03:05.123", in the local time zone.
void AppendLocalTimeOfDay(std::string& Out, TWallTime Time);
// Appends Seconds with three decimals, cut toward zero: "12.345".
void AppendSecondsWithMilliseconds(std::string& Out, std::chrono::nanoseconds Elapsed);

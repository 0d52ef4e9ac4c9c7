// Clock times as recordings and boardctl write them, UTC in ISO 8601 with milliseconds and "Z"
// for files and JSON, local time of day for the console, and the UTC form read back. Writing
// works out the broken-down time once a second, so a flood of lines costs a few digits each.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using TWallTime = std::chrono::system_clock::time_point;

// Appends "2026-12-21T14:03:05.123Z".
void AppendUtcTime(std::string& Out, TWallTime Time);
// Appends "14:03:05.123", in the local time zone.
void AppendLocalTimeOfDay(std::string& Out, TWallTime Time);
// Appends Seconds with three decimals, cut toward zero: "12.345".
void AppendSecondsWithMilliseconds(std::string& Out, std::chrono::nanoseconds Elapsed);

// "2026-12-21T14:03:05.123Z", with a fraction of 1 to 9 digits (cut to milliseconds) or none, as
// milliseconds since 1970-01-01 UTC; none for any other form.
std::optional<int64_t> ParseUtcTime(std::string_view Text);

// The values boardctl's options take, read from their text: durations ("90s", "10m", "2h"),
// seconds with decimals and whole counts; pins and their actions are pins/PinWords.h's. Each
// gives nothing for a text it does not take; the message is the caller's.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

// A whole number of seconds, minutes or hours with its unit (s, m, h), or of seconds without one;
// more than zero and at most a year.
std::optional<std::chrono::seconds> ParseDuration(std::string_view Text);

// Seconds with up to three decimals ("5", "0.25"), more than zero and at most a day.
std::optional<std::chrono::milliseconds> ParseTimeout(std::string_view Text);

// A whole number from 1 up.
std::optional<uint64_t> ParsePositiveCount(std::string_view Text);

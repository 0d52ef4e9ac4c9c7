// The report token reader: one blank-separated token per call, with the read position and the
// end flag owned by the caller. Positions count from 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int32_t MaxTokenScan = 20000;

void ReadToken(std::string_view Line, int32_t& Pos, std::string& Token, bool& Done);

// The report token reader: one blank-separated token per call, with the read position and the
// end flag owned by the caller. Positions count from 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int32_t MaxTokenScan = 20000;

// Reads the token at Pos into Token (whose capacity is reused), steps Pos past it and the blank
// behind it, and sets Done when the next token would start at the line's last character or later.
// Tokens are cut at 20,000 characters; a token enclosed in one pair of double quotes is read
// without them. Past the end, the token is empty, Done is set and Pos grows by 1; an empty line
// leaves Pos as it was. A Pos below 1 is read as 1.
void ReadToken(std::string_view Line, int32_t& Pos, std::string& Token, bool& Done);

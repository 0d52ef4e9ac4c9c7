// The token reader over any line from any start position: every call ends, the position grows
// with every call on a line that is not empty, each token is a blank-free run of the line at or
// after the position it was read from, and reading goes on until the end flag is set.
#include "fuzz/FuzzCheck.h"
#include "telemetry/TokenReader.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TFuzzInput Input(Data, Size);
    // Start positions beyond the line are allowed; below 1 is read as 1.
    const int32_t StartPos = static_cast<int32_t>(Input.TakeUInt16()) - 8;
    const std::string_view Line = Input.Rest();

    int32_t Pos = StartPos;
    std::string Token = "left over from an earlier line";
    bool Done = false;
    if (Line.empty()) {
        ReadToken(Line, Pos, Token, Done);
        Require(Token.empty() && Done && Pos == StartPos,
                "an empty line gives an empty token, the end flag and the same position");
        return 0;
    }
    const auto N = static_cast<int32_t>(Line.size());
    // Each call steps at least one position on, so the calls reach past the end of the line
    // within one call per character.
    for (int32_t Call = 0; Call < N + 3; ++Call) {
        const int32_t Before = std::max(Pos, 1);
        ReadToken(Line, Pos, Token, Done);
        if (Before > N) {
            Require(Token.empty() && Done && Pos == Before + 1,
                    "past the end: an empty token, the end flag, one step on");
            return 0;
        }
        Require(Pos > Before, "the position grows with every call");
        Require(Done == (Pos >= N), "the end flag is set exactly when the next start is at the "
                                    "last character or beyond");
        Require(Done || Line[static_cast<size_t>(Pos - 1)] != ' ',
                "without the end flag the next start is on a token, not a blank");
        Require(Token.size() <= static_cast<size_t>(MaxTokenScan), "a token is cut at the limit");
        Require(Token.find(' ') == std::string::npos, "a token holds no blank");
        // The token begins at the first character that is not a blank, or just after it when
        // that character is an opening double quote.
        size_t Start = static_cast<size_t>(Before - 1);
        while (Start + 1 < Line.size() && Line[Start] == ' ')
            ++Start;
        const bool Plain = Line.compare(Start, Token.size(), Token) == 0;
        const bool Quoted = Line[Start] == '"' && Line.compare(Start + 1, Token.size(), Token) == 0;
        Require(Plain || Quoted, "a token is the run of the line where reading started");
    }
    Require(false, "reading reaches the end of the line");
    return 0;
}

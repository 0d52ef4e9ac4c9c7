#include "telemetry/TokenReader.h"

#include <algorithm>
#include <limits>

void ReadToken(std::string_view Line, int32_t& Pos, std::string& Token, bool& Done) {
    if (Line.empty()) {
        Token.clear();
        Done = true;
        return;
    }
    Done = false;
    // Positions count from 1 and are worked in 64 bits; L(P) is the character at position P.
    const int64_t N = static_cast<int64_t>(Line.size());
    const auto L = [Line](int64_t P) { return Line[static_cast<size_t>(P - 1)]; };
    const auto SkipBlanks = [&](int64_t P) {
        while (P < N && L(P) == ' ')
            ++P;
        return P;
    };

    int64_t P = SkipBlanks(std::max<int64_t>(Pos, 1));
    std::string_view Rest;
    if (P <= N)
        Rest = Line.substr(static_cast<size_t>(P - 1), MaxTokenScan);
    const std::string_view Run = Rest.substr(0, Rest.find(' '));

    // A run that starts and ends with a double quote and holds no other is read without its
    // quotes. Every other placement of double quotes is read as ordinary characters, and so is a
    // run that the scan limit cuts short. Either way the next read starts after the run and the
    // one blank behind it.
    const int64_t RunEnd = P - 1 + static_cast<int64_t>(Run.size());
    const bool WholeRun = RunEnd >= N || L(RunEnd + 1) == ' ';
    if (WholeRun && Run.size() >= 2 && Run.front() == '"' && Run.back() == '"' &&
        Run.find('"', 1) == Run.size() - 1)
        Token.assign(Run.substr(1, Run.size() - 2));
    else
        Token.assign(Run);
    P += static_cast<int64_t>(Run.size()) + 1;

    if (P < N)
        P = SkipBlanks(P);
    if (P >= N)
        Done = true;
    // Only calls past the end of a line of 2^31 characters or more could go further.
    Pos = static_cast<int32_t>(std::min<int64_t>(P, std::numeric_limits<int32_t>::max()));
}

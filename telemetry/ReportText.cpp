/*
 * Strips blanks and line-break pairs from received text by editing the string in place.
 */
#include "telemetry/ReportText.h"

#include <algorithm>

void TrimBlanks(std::string& S) {
    const size_t Last = S.find_last_not_of(' ');
    if (Last == std::string::npos) {
        S.clear();
        return;
    }
    // The early return leaves at least one non-blank, so the search for the first one below cannot
    // come back with npos.
    S.resize(Last + 1);
    S.erase(0, S.find_first_not_of(' '));
}

void RemoveAll(std::string& S, std::string_view Pattern) {
    if (Pattern.empty())
        return;
    size_t Match = S.find(Pattern);
    if (Match == std::string::npos)
        return;
    // One pass over the original text, compacting in place: what a removal joins together lies
    // behind the search and is not searched again.
    char* const Text = S.data();
    char* Write = Text + Match;
    size_t Read = Match + Pattern.size();
    while ((Match = S.find(Pattern, Read)) != std::string::npos) {
        // Write stays behind Read, so this forward copy is sound even where source and target
        // overlap.
        Write = std::copy(Text + Read, Text + Match, Write);
        Read = Match + Pattern.size();
    }
    Write = std::copy(Text + Read, Text + S.size(), Write);
    S.resize(static_cast<size_t>(Write - Text));
}

std::string_view LogTextOfReceivedLine(std::string_view Line, std::string_view LineEnd) {
    if (Line.ends_with(LineEnd))
        Line.remove_suffix(LineEnd.size());
    return Line;
}

std::string NormaliseReportLine(std::string TrimmedLine) {
    // The order matters: "\r\n\n" becomes a single LF this way, while removing LF pairs first
    // would leave a CR.
    RemoveAll(TrimmedLine, "\r\n");
    RemoveAll(TrimmedLine, "\n\n");
    // In "D 3 1 \r\n" the blank is at the end only once the line break is gone.
    TrimBlanks(TrimmedLine);
    return TrimmedLine;
}

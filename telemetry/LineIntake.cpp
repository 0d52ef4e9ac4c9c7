/*
 * Feeds one line through display and parsing on a single working copy.
 */
#include "telemetry/LineIntake.h"

#include "telemetry/ReportText.h"

void TakeReportLine(std::string_view Line,
                    const std::function<void(std::string_view)>& ShowReceivedLine,
                    int32_t& TokenPos, std::string& Token, bool& LineDone, uint8_t& ReportKind,
                    TBoardState& Board, TReportDisplays& Displays) {
    TokenPos = 1;
    std::string S(Line);
    TrimBlanks(S);
    // The callback gets a view of S, which the next step moves from, so it must copy what it
    // keeps.
    ShowReceivedLine(S);
    S = NormaliseReportLine(std::move(S));
    RunRecordLoop(S, TokenPos, Token, LineDone, ReportKind, Board, Displays);
}

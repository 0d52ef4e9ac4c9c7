/*
 * Builds the table as one string of padded cells. ComposeStateTable writes the status line and the
 * analog block itself and hands each run of pins to AppendPinRows; both print their values through
 * AppendCell. An unreported entry takes as many columns as a number, so the shape does not depend
 * on what the board has sent.
 */
#include "ctl/StateTable.h"

#include <cstdio>

namespace {

// Right-aligned in Width columns, or "-" when not reported.
void AppendCell(std::string& Out, bool Reported, int32_t Value, int Width) {
    // Room for 15 characters and the terminator: enough for the widths used here, 4 and 11, and
    // for the longest int32_t, "-2147483648", at 11.
    char Cell[16];
    if (Reported)
        std::snprintf(Cell, sizeof Cell, "%*d", Width, Value);
    else
        std::snprintf(Cell, sizeof Cell, "%*s", Width, "-");
    Out.append(Cell);
}

void AppendPinRows(std::string& Out, const TReportedState& State, const char* Title, int First,
                   int Count) {
    char Head[16];
    std::snprintf(Head, sizeof Head, "%-8s", Title);
    Out.append(Head);
    for (int I = 0; I < Count; ++I)
        AppendCell(Out, true, I, 4);
    // Eight spaces stand for the title, which %-8s padded to the same width, so each value lies
    // under its number.
    Out.append("\n        ");
    // First offsets into Pins alone; the heading above counts from 0 in each group.
    for (int I = 0; I < Count; ++I)
        AppendCell(Out, State.PinReported(First + I),
                   State.Board.Pins[static_cast<size_t>(First) + static_cast<size_t>(I)], 4);
    Out.push_back('\n');
}

} // namespace

std::string ComposeStateTable(const TReportedState& State, std::string_view Status) {
    std::string Out;
    char Line[96];
    // The precision bounds the read, as a string_view need not end in a zero; a short status is
    // padded to 72 columns and so covers a longer one before it.
    std::snprintf(Line, sizeof Line, "%-72.*s\n\n", static_cast<int>(Status.size()), Status.data());
    Out.append(Line);
    Out.append("Analog  ");
    for (int I = 0; I < TBoardState::AnalogCount; ++I) {
        std::snprintf(Line, sizeof Line, "%11s", ("A" + std::to_string(I)).c_str());
        Out.append(Line);
    }
    Out.append("\n        ");
    for (int I = 0; I < TBoardState::AnalogCount; ++I)
        AppendCell(Out, State.AnalogReported(I), State.Board.Analog[static_cast<size_t>(I)], 11);
    Out.append("\n\n");
    AppendPinRows(Out, State, "D", 0, TBoardState::ExpanderBase);
    Out.push_back('\n');
    AppendPinRows(Out, State, "P", TBoardState::ExpanderBase,
                  TBoardState::RBase - TBoardState::ExpanderBase);
    Out.push_back('\n');
    AppendPinRows(Out, State, "R", TBoardState::RBase, TBoardState::PinCount - TBoardState::RBase);
    return Out;
}

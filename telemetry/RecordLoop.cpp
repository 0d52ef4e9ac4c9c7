#include "telemetry/RecordLoop.h"

#include "platform/text/TextToInt.h"
#include "telemetry/ReportText.h"
#include "telemetry/TokenReader.h"

namespace {

// Text becomes Prefix, then N in decimal, "=" and the value token's text. The loop hands every
// record of a line the same Text, so a line allocates at most once for the texts it shows.
const std::string& ComposeDisplayText(std::string& Text, std::string_view Prefix, int32_t N,
                                      std::string_view Value) {
    Text.assign(Prefix);
    AppendDecimal(Text, N);
    Text.push_back('=');
    Text.append(Value);
    return Text;
}

// Reads the value token of a record into Token and converts it.
int32_t ReadValue(std::string_view S, int32_t& TokenPos, std::string& Token, bool& LineDone) {
    ReadToken(S, TokenPos, Token, LineDone);
    TrimBlanks(Token);
    return StrToInt(Token);
}

void ApplyAnalog(std::string_view S, int32_t& TokenPos, std::string& Token, bool& LineDone,
                 TBoardState& Board, TReportDisplays& Displays, std::string& Text) {
    const int32_t N = StrToInt(Token);
    if (N == 0) {
        // The section shows the text before it converts, so a bad value still reaches the strip.
        ReadToken(S, TokenPos, Token, LineDone);
        TrimBlanks(Token);
        Displays.SetAnalogSection(0, ComposeDisplayText(Text, "Analog Pin ", 0, Token));
        const int32_t V = StrToInt(Token);
        Board.Analog[0] = V;
        Displays.SetDialPosition(DialPositionOf(V));
        Displays.TakeAppliedRecord('A', 0, V);
        return;
    }
    const int32_t V = ReadValue(S, TokenPos, Token, LineDone);
    if (N < 0 || N >= TBoardState::AnalogCount)
        return;
    Board.Analog[static_cast<size_t>(N)] = V;
    Displays.SetAnalogSection(N, ComposeDisplayText(Text, "Analog Pin ", N, Token));
    Displays.TakeAppliedRecord('A', N, V);
}

void ApplyPin(std::string_view S, int32_t& TokenPos, std::string& Token, bool& LineDone,
              TBoardState& Board, TReportDisplays& Displays, std::string& Text, TPinPanelId Panel) {
    const int32_t N = StrToInt(Token);
    const int32_t V = ReadValue(S, TokenPos, Token, LineDone);
    const bool Digital = Panel == TPinPanelId::Digital;
    const int Count =
        Digital ? TBoardState::ExpanderBase : TBoardState::RBase - TBoardState::ExpanderBase;
    if (N < 0 || N >= Count)
        return;
    const int Entry = Digital ? N : N + TBoardState::ExpanderBase;
    Board.Pins[static_cast<size_t>(Entry)] = static_cast<uint8_t>(V);
    Displays.SetPinItem(Panel, N, ComposeDisplayText(Text, "Pin No ", N, Token), Token == "0");
    Displays.TakeAppliedRecord(Digital ? 'D' : 'P', N, V);
}

void ApplyR(std::string_view S, int32_t& TokenPos, std::string& Token, bool& LineDone,
            TBoardState& Board, TReportDisplays& Displays) {
    const int32_t N = StrToInt(Token);
    const int32_t V = ReadValue(S, TokenPos, Token, LineDone);
    if (N < 0 || N >= TBoardState::PinCount - TBoardState::RBase)
        return;
    const int Entry = N + TBoardState::RBase;
    Board.Pins[static_cast<size_t>(Entry)] = static_cast<uint8_t>(V);
    Displays.TakeAppliedRecord('R', N, V);
}

} // namespace

uint8_t ReportKindOf(std::string_view Token) {
    if (Token == "A")
        return KindAnalog;
    if (Token == "D")
        return KindDigital;
    if (Token == "P")
        return KindExpander;
    if (Token == "R")
        return KindR;
    return KindOther;
}

int32_t DialPositionOf(int32_t V) {
    // In 64 bits the product cannot overflow; integer division cuts toward zero.
    return static_cast<int32_t>(static_cast<int64_t>(V) * 360 / 1023);
}

void RunRecordLoop(std::string_view S, int32_t& TokenPos, std::string& Token, bool& LineDone,
                   uint8_t& ReportKind, TBoardState& Board, TReportDisplays& Displays) {
    // The texts the displays are given, in one buffer for the whole line.
    std::string Text;
    // A record whose number lies outside its kind's range is still read and converted in full,
    // so a bad value fails as in any record; then nothing is written and the loop goes on.
    do {
        ReadToken(S, TokenPos, Token, LineDone);
        ReportKind = ReportKindOf(Token);
        ReadToken(S, TokenPos, Token, LineDone);
        switch (ReportKind) {
        case KindAnalog:
            ApplyAnalog(S, TokenPos, Token, LineDone, Board, Displays, Text);
            break;
        case KindDigital:
            ApplyPin(S, TokenPos, Token, LineDone, Board, Displays, Text, TPinPanelId::Digital);
            break;
        case KindExpander:
            ApplyPin(S, TokenPos, Token, LineDone, Board, Displays, Text, TPinPanelId::Expander);
            break;
        case KindR:
            ApplyR(S, TokenPos, Token, LineDone, Board, Displays);
            break;
        default:
            break;
        }
    } while (!LineDone && ReportKind != KindOther);
}

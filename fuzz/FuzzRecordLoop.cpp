// The record loop over any line, raw or through the window's intake, on a board state fenced by
// guard bytes: no write lands outside the table, the displays are only asked for sections and
// items that exist and always get the texts and values the table got, the intake shows the line
// once, trimmed, before any record is applied, and applying the same line again changes nothing
// more, whether or not it ended in a conversion error.
#include "fuzz/FuzzCheck.h"
#include "platform/text/TextToInt.h"
#include "telemetry/LineIntake.h"
#include "telemetry/RecordLoop.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr uint8_t GuardByte = 0xA5;

// The guards sit right against the table, where a stray index would write; the sanitizers do
// not see writes that stay inside one object.
struct TGuardedBoard {
    std::array<uint8_t, 64> Before;
    TBoardState Board;
    std::array<uint8_t, 64> After;
};

bool GuardsIntact(const TGuardedBoard& Guarded) {
    for (const uint8_t Byte : Guarded.Before)
        if (Byte != GuardByte)
            return false;
    for (const uint8_t Byte : Guarded.After)
        if (Byte != GuardByte)
            return false;
    return true;
}

struct TDisplayCall {
    enum { Section, Dial, PinItem } What;
    TPinPanelId Panel = TPinPanelId::Digital;
    int Index = 0;
    std::string Text;
    bool Highlighted = false;
    int32_t Degrees = 0;
    bool operator==(const TDisplayCall&) const = default;
};

// The text after Prefix, Index in decimal and "=", or nothing when Text does not begin so.
std::optional<std::string_view> ValueTextOf(std::string_view Text, std::string_view Prefix,
                                            int Index) {
    const std::string Head = std::string(Prefix) + std::to_string(Index) + "=";
    if (!Text.starts_with(Head))
        return std::nullopt;
    return Text.substr(Head.size());
}

// Records every call and checks each against the table as it stands at the moment of the call:
// the loop writes the entry before it shows it (the analog section 0 aside, which shows first).
class TCheckingDisplays : public TReportDisplays {
public:
    explicit TCheckingDisplays(const TBoardState& Board) : FBoard(Board) {}

    void SetAnalogSection(int Index, const std::string& Text) override {
        Require(Index >= 0 && Index < TBoardState::AnalogCount, "analog sections 0 to 5");
        const std::optional<std::string_view> Value = ValueTextOf(Text, "Analog Pin ", Index);
        Require(Value.has_value(), "a section reads \"Analog Pin \", its number and \"=\"");
        if (Index != 0)
            Require(TextToInt32(*Value) == FBoard.Analog[static_cast<size_t>(Index)],
                    "a section shows the text of the value its table entry holds");
        Calls.push_back({TDisplayCall::Section, {}, Index, Text});
    }

    void SetDialPosition(int32_t Degrees) override {
        // Degrees is V x 360 / 1023 cut toward zero: within one step of 1023 of V x 360.
        const int64_t Scaled = int64_t{FBoard.Analog[0]} * 360;
        const int64_t Low = int64_t{Degrees} * 1023;
        const bool Cut = Scaled >= 0 ? Low <= Scaled && Scaled < Low + 1023
                                     : Low - 1023 < Scaled && Scaled <= Low;
        Require(Cut, "the dial shows analog entry 0 as degrees, cut toward zero");
        Calls.push_back({TDisplayCall::Dial, {}, 0, {}, false, Degrees});
    }

    void SetPinItem(TPinPanelId Panel, int Index, const std::string& Caption,
                    bool Highlighted) override {
        const bool Digital = Panel == TPinPanelId::Digital;
        Require(Panel == TPinPanelId::Digital || Panel == TPinPanelId::Expander, "a known panel");
        Require(Index >= 0 && Index < (Digital ? 14 : 8), "pin items 0 to 13 and 0 to 7");
        const std::optional<std::string_view> Value = ValueTextOf(Caption, "Pin No ", Index);
        Require(Value.has_value(), "a caption reads \"Pin No \", its number and \"=\"");
        Require(Highlighted == (*Value == "0"), "highlighted exactly for the value text \"0\"");
        const std::optional<int32_t> Converted = TextToInt32(*Value);
        const size_t Entry = static_cast<size_t>(Digital ? Index : Index + 14);
        Require(Converted && static_cast<uint8_t>(*Converted) == FBoard.Pins[Entry],
                "a caption shows the text of the value whose low 8 bits its entry holds");
        Calls.push_back({TDisplayCall::PinItem, Panel, Index, Caption, Highlighted});
    }

    std::vector<TDisplayCall> Calls;

private:
    const TBoardState& FBoard;
};

struct TApplication {
    TBoardState Board;
    std::vector<TDisplayCall> Calls;
    bool Failed = false;
};

// How a line reaches the loop: as it is, or through the intake the window hands it to.
enum class TPath { RecordLoop, Intake };

TApplication ApplyLine(std::string_view S, const TBoardState& Start, TPath Path) {
    TGuardedBoard Guarded;
    Guarded.Before.fill(GuardByte);
    Guarded.After.fill(GuardByte);
    Guarded.Board = Start;
    TCheckingDisplays Displays(Guarded.Board);
    int32_t TokenPos = 1;
    std::string Token;
    bool LineDone = false;
    uint8_t ReportKind = 0;
    TApplication Result;
    int Shown = 0;
    const auto ShowReceivedLine = [&](std::string_view Trimmed) {
        ++Shown;
        Require(Displays.Calls.empty() && Guarded.Board == Start,
                "the line is shown before any record is applied");
        Require(!Trimmed.starts_with(' ') && !Trimmed.ends_with(' '),
                "the line is shown without blanks at either end");
    };
    try {
        if (Path == TPath::Intake)
            TakeReportLine(S, ShowReceivedLine, TokenPos, Token, LineDone, ReportKind,
                           Guarded.Board, Displays);
        else
            RunRecordLoop(S, TokenPos, Token, LineDone, ReportKind, Guarded.Board, Displays);
    } catch (const EConvertError&) {
        Result.Failed = true;
    }
    Require(Shown == (Path == TPath::Intake ? 1 : 0), "the intake shows the line once");
    Require(GuardsIntact(Guarded), "no write lands outside the board state");
    Require(ReportKind <= KindOther, "the report kind is one of the five");
    Result.Board = Guarded.Board;
    Result.Calls = std::move(Displays.Calls);
    return Result;
}

// Only entries that a display call shows, and the two R entries, which have no display, may
// differ from the start.
void RequireOnlyShownEntriesChanged(const TApplication& Applied, const TBoardState& Start) {
    std::array<bool, TBoardState::AnalogCount> AnalogShown{};
    std::array<bool, TBoardState::PinCount> PinShown{};
    PinShown[TBoardState::RBase] = PinShown[TBoardState::RBase + 1] = true;
    for (const TDisplayCall& Call : Applied.Calls) {
        if (Call.What == TDisplayCall::Dial)
            AnalogShown[0] = true;
        else if (Call.What == TDisplayCall::Section && Call.Index != 0)
            AnalogShown[static_cast<size_t>(Call.Index)] = true;
        else if (Call.What == TDisplayCall::PinItem) {
            const int Entry = Call.Index + (Call.Panel == TPinPanelId::Digital ? 0 : 14);
            PinShown[static_cast<size_t>(Entry)] = true;
        }
    }
    for (size_t I = 0; I < AnalogShown.size(); ++I)
        Require(AnalogShown[I] || Applied.Board.Analog[I] == Start.Analog[I],
                "an analog entry changes only with its display");
    for (size_t I = 0; I < PinShown.size(); ++I)
        Require(PinShown[I] || Applied.Board.Pins[I] == Start.Pins[I],
                "a pin entry changes only with its display");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TFuzzInput Input(Data, Size);
    const uint8_t Options = Input.TakeByte();
    // Either through the intake, or raw to the loop, blanks in front included.
    const TPath Path = (Options & 1) != 0 ? TPath::Intake : TPath::RecordLoop;
    const std::string_view S = Input.Rest();

    // A start state no report would give, so that every stray write shows.
    TBoardState Start;
    Start.Analog.fill(-0x5A5A5A5B);
    Start.Pins.fill(0x5A);

    const TApplication First = ApplyLine(S, Start, Path);
    RequireOnlyShownEntriesChanged(First, Start);
    const TApplication Second = ApplyLine(S, First.Board, Path);
    Require(Second.Failed == First.Failed, "a line fails again exactly when it failed before");
    Require(Second.Board == First.Board, "applying a line again gives the same state");
    Require(Second.Calls == First.Calls, "applying a line again makes the same display calls");
    return 0;
}

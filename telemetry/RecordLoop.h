// The record loop: reads the report records of one normalised line, three tokens at a time, into
// the board state and the displays. A token that does not convert raises EConvertError; what was
// applied before it stays. A record whose number lies outside its kind's range is read in full
// and then dropped: nothing outside the table or the displays is ever written.
#pragma once

#include "pins/BoardState.h"

#include <cstdint>
#include <string>
#include <string_view>

enum class TPinPanelId { Digital, Expander };

// What the loop sets on the window; the window implements it over its controls.
class TReportDisplays {
public:
    virtual ~TReportDisplays() = default;
    // Section Index of the analog strip; the strip sizes it to its text.
    virtual void SetAnalogSection(int Index, const std::string& Text) = 0;
    // The dial's Value, then its DialText, then a repaint request.
    virtual void SetDialPosition(int32_t Degrees) = 0;
    // Caption and fill colour of item Index (Highlighted: the highlighted-menu colour).
    virtual void SetPinItem(TPinPanelId Panel, int Index, const std::string& Caption,
                            bool Highlighted) = 0;
    // A record was applied to the board state: Kind is 'A', 'D', 'P' or 'R', Value as read. The
    // window shows what the calls above set; a reader that keeps every record (boardctl) needs
    // this one too.
    virtual void TakeAppliedRecord(char /*Kind*/, int32_t /*Number*/, int32_t /*Value*/) {}
};

// The kinds, as FReportKind holds them.
enum : uint8_t { KindAnalog = 0, KindDigital = 1, KindExpander = 2, KindR = 3, KindOther = 4 };

uint8_t ReportKindOf(std::string_view Token);

// The exact whole part of V x 360 / 1023, cut toward zero.
int32_t DialPositionOf(int32_t V);

// The loop over S, with the reader's fields passed as the window holds them; TokenPos must be 1.
void RunRecordLoop(std::string_view S, int32_t& TokenPos, std::string& Token, bool& LineDone,
                   uint8_t& ReportKind, TBoardState& Board, TReportDisplays& Displays);

// The two pin commands: the single-pin command ("S D 3 1", "S D 120", "S P 5 1") and the
// all-pins string, the decimal text of every pin entry in entry order; and which of them a pin
// click sends, as the work mode says. Reading and writing the controls is the window's.
#pragma once

#include "pins/BoardState.h"

#include <cstdint>
#include <string>

// Letter is 'D' or 'P'; Pin is the item's index in its panel, followed by a blank when under 10.
std::string ComposeSinglePinCommand(char Letter, int32_t Pin, uint8_t Value);

// The 24 entries' decimal texts joined, without padding or separators.
std::string ComposeAllPinsString(const TBoardState& Board);

// The work modes, in the order of the work-mode group's items.
enum class TWorkMode { AllPins, SinglePin };

// The first item is the all-pins mode; any other index, none selected (-1) included, is the
// single-pin mode.
TWorkMode WorkModeOfItem(int ItemIndex);

// What a click on pin Pin of the panel with Letter sends, once its entry Entry of Board has been
// toggled: in the single-pin mode the single-pin command with the entry's new value; in the
// all-pins mode the all-pins string when the pin states changed since the last snapshot,
// otherwise an empty line, which is sent all the same.
std::string ComposePinClickLine(TWorkMode Mode, char Letter, int32_t Pin, int32_t Entry,
                                const TBoardState& Board, bool PinStatesChanged);

// The two pin commands: the single-pin command ("S D 3 1", "S D 120", "S P 5 1") and the
// all-pins string, the decimal text of every pin entry in entry order.
#pragma once

#include "pins/BoardState.h"

#include <cstdint>
#include <string>

// Letter is 'D' or 'P'; Pin is the item's index in its panel, followed by a blank when under 10.
std::string ComposeSinglePinCommand(char Letter, int32_t Pin, uint8_t Value);

// The 24 entries' decimal texts joined, without padding or separators.
std::string ComposeAllPinsString(const TBoardState& Board);

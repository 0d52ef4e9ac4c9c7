/*
 * Flips the lowest bit of one pin entry, so 0 and 1 swap, and compares pin tables.
 */
#include "pins/BoardState.h"

#include <cstddef>

void TogglePinEntry(TBoardState& Board, int Index) {
    if (Index < 0 || Index >= TBoardState::PinCount)
        return;
    Board.Pins[static_cast<std::size_t>(Index)] ^= 1;
}

bool PinEntriesDiffer(const TBoardState& Board, const TBoardState& Snapshot) {
    return Board.Pins != Snapshot.Pins;
}

/*
 * Flips single pin entries and compares whole pin tables, on board states the caller owns.
 */
#include "pins/BoardState.h"

#include <cstddef>

uint8_t ToggledPinValue(uint8_t Value) {
    // Only the low bit changes: 0 and 1 swap, 5 becomes 4.
    return Value ^ 1;
}

void TogglePinEntry(TBoardState& Board, int Index) {
    if (Index < 0 || Index >= TBoardState::PinCount)
        return;
    uint8_t& Entry = Board.Pins[static_cast<std::size_t>(Index)];
    Entry = ToggledPinValue(Entry);
}

bool PinEntriesDiffer(const TBoardState& Board, const TBoardState& Snapshot) {
    return Board.Pins != Snapshot.Pins;
}

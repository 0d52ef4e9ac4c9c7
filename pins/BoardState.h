// The board state table: six analog readings and 24 pin entries (0 to 13 the digital pins, 14 to
// 21 the expander's pins 0 to 7, 22 and 23 the two R entries). A plain value, copied whole.
#pragma once

#include <array>
#include <cstdint>

struct TBoardState {
    static constexpr int AnalogCount = 6;
    static constexpr int PinCount = 24;
    static constexpr int ExpanderBase = 14;
    static constexpr int RBase = 22;

    std::array<int32_t, AnalogCount> Analog{};
    std::array<uint8_t, PinCount> Pins{};

    bool operator==(const TBoardState&) const = default;
};

// What a click makes of a pin entry: Value exclusive-or 1.
uint8_t ToggledPinValue(uint8_t Value);

// Entry Index becomes its ToggledPinValue; an index outside the table changes nothing.
void TogglePinEntry(TBoardState& Board, int Index);

// True when any of the 24 pin entries differ; the analog readings take no part.
bool PinEntriesDiffer(const TBoardState& Board, const TBoardState& Snapshot);

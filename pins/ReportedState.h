// What a console program keeps of a board: its state table with which entries the board has
// reported since the program started, and each record the intake applied, as the board sent it.
// Filling them from received lines is the board session's; the window keeps the table alone.
#pragma once

#include "pins/BoardState.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>

// Bit I for analog reading I, bit AnalogCount + E for pin entry E.
using TReportedEntries = std::bitset<TBoardState::AnalogCount + TBoardState::PinCount>;

// One record the intake applied, as the board sent it: Kind 'A', 'D', 'P' or 'R'.
struct TReportRecord {
    char Kind = 'A';
    int32_t Number = 0;
    int32_t Value = 0;

    bool operator==(const TReportRecord&) const = default;
};

struct TReportedState {
    TBoardState Board;
    TReportedEntries Reported;

    bool AnalogReported(int Index) const { return Reported.test(static_cast<size_t>(Index)); }
    bool PinReported(int Entry) const {
        return Reported.test(static_cast<size_t>(TBoardState::AnalogCount) +
                             static_cast<size_t>(Entry));
    }
    // Pin entry Entry, none until the board has reported it.
    std::optional<uint8_t> ReportedPin(int Entry) const {
        if (!PinReported(Entry))
            return std::nullopt;
        return Board.Pins[static_cast<size_t>(Entry)];
    }
    // Marks the entry that Record, one the record loop applied, has set.
    void MarkReported(const TReportRecord& Record);
};

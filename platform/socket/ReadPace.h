// Whether a read of the socket should wait a little to be gathered with what follows: when lines
// come densely at a board's rates, one wake-up then takes several segments. A flood, which keeps
// the reader busy, is read on at once: a wait would only cap it at what the system's buffers hold.
// Knows nothing of sockets; the caller gives it the time of each read and what it took.
#pragma once

#include <chrono>
#include <cstddef>

class TReadPace {
public:
    using TTime = std::chrono::steady_clock::time_point;

    // A read soon after the last one waits GatherWait...
    static constexpr std::chrono::milliseconds DenseReadGap{32};
    static constexpr std::chrono::milliseconds GatherWait{16};
    // ...unless the reads of the last two DenseReadGap periods took this much: a flood.
    static constexpr size_t FloodBytes = 16 * 1024;

    // The socket was read at Now and took Count bytes.
    void NoteRead(TTime Now, size_t Count);
    // Whether a read that could be made at Now should wait GatherWait first.
    bool ShouldWait(TTime Now) const;

private:
    bool FReadBefore = false;
    TTime FLastRead;
    // The bytes read in the period that began at FPeriodStart, and in the one before it.
    TTime FPeriodStart;
    size_t FPeriodBytes = 0;
    size_t FPreviousPeriodBytes = 0;
};

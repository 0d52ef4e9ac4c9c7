// When boardctl tries a lost peer again, the board or the MQTT broker alike: 1 s after the first
// failure, twice the delay before after each further one, up to 30 s, and 1 s again once a
// connection holds. The timer is the caller's.
#pragma once

#include <algorithm>
#include <chrono>

class TRetryDelay {
public:
    static constexpr std::chrono::milliseconds First{std::chrono::seconds{1}};
    static constexpr std::chrono::milliseconds Longest{std::chrono::seconds{30}};

    // The wait before the next attempt; the one after it is twice as long.
    std::chrono::milliseconds Take() {
        const std::chrono::milliseconds Delay = FNext;
        FNext = std::min(FNext * 2, Longest);
        return Delay;
    }
    // A connection was made: the next failure waits First again.
    void Reset() { FNext = First; }

private:
    std::chrono::milliseconds FNext = First;
};

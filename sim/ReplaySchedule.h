// The timetable of a replay: which lines of a recording the simulator sends and when, at the
// pace they were recorded, and a cursor that walks it at a speed, once or looping. No clock and
// no I/O; the server asks the cursor what is due and sends it.
#pragma once

#include "recording/RecordingReader.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TReplayLine {
    // Since the first line, at the recorded pace.
    std::chrono::microseconds At{0};
    std::string Line;
};

struct TReplaySchedule {
    std::vector<TReplayLine> Lines;
    // From the last line to the first when the replay starts again.
    std::chrono::microseconds LoopGap{0};
};

// The recording's line and bad-report events (connected and disconnected rows are not lines the
// board sent); their times by elapsed_s, else by the time column (the gap from the last event
// that had one), else LineInterval after the line before (a plain text file). An elapsed_s that
// goes back begins another run of the recorder (boardctl record --append): its rows follow its
// own elapsed_s from where the time column places its first row, and with no time column, from
// the row before. Any other time that goes back counts as no time gone by, so the order of the
// lines stays. Times are held within a century. The first line is due at once.
// The loop gap is the mean gap between the lines, LineInterval for a replay of one line or of
// no duration.
TReplaySchedule ComposeReplaySchedule(const TRecording& Recording,
                                      std::chrono::microseconds LineInterval);

enum class TReplayEnd { Stop, Loop };

// Walks a schedule at Speed (2 is twice as fast); with TReplayEnd::Loop the first line follows
// the last again, one loop gap later, without end.
class TReplayCursor {
public:
    TReplayCursor(const TReplaySchedule& Schedule, double Speed, TReplayEnd End);

    // When the next line is due, since the replay began; none when it is over.
    std::optional<std::chrono::microseconds> NextDue() const;
    // The next line; only while NextDue has a value.
    const std::string& NextLine() const { return FSchedule->Lines[FIndex].Line; }
    void Advance();
    // How many times the replay has started again from its first line.
    uint64_t Loops() const { return FLoops; }

private:
    const TReplaySchedule* FSchedule;
    double FSpeed;
    TReplayEnd FEnd;
    std::size_t FIndex = 0;
    uint64_t FLoops = 0;
    // The recorded time at which the present loop began.
    std::chrono::microseconds FLoopStart{0};
};

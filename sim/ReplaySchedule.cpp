#include "sim/ReplaySchedule.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

using std::chrono::microseconds;

bool IsSentByTheBoard(TRecordingEvent Event) {
    return Event == TRecordingEvent::Line || Event == TRecordingEvent::BadReport;
}

// Times are held within a century either way: a longer gap is one no replay waits out, and the
// sums of such times stay far within what microseconds hold (a file may say 1e300 seconds).
constexpr microseconds LongestTime{std::chrono::hours{24 * 366 * 100}};

microseconds Held(microseconds Time) {
    return std::clamp(Time, -LongestTime, LongestTime);
}

microseconds FromSeconds(double Seconds) {
    const auto Longest = static_cast<double>(LongestTime.count());
    return microseconds{std::llround(std::clamp(Seconds * 1e6, -Longest, Longest))};
}

} // namespace

TReplaySchedule ComposeReplaySchedule(const TRecording& Recording, microseconds LineInterval) {
    TReplaySchedule Schedule;
    std::optional<microseconds> Previous;
    // The last event with a clock time, and its time in the replay, to place a row that has a
    // clock time but no elapsed time, and the first row of a run after another.
    std::optional<std::pair<int64_t, microseconds>> LastClock;
    // Each run of the recorder counts elapsed_s from its own start: a second run appended to the
    // file starts again from 0. Its rows are placed from where the run begins in the replay.
    std::optional<microseconds> LastElapsed;
    microseconds RunStart{0};
    std::optional<microseconds> FirstLine;
    for (const TRecordedEvent& Event : Recording.Events) {
        microseconds At{0};
        if (Event.ElapsedS) {
            const microseconds Elapsed = FromSeconds(*Event.ElapsedS);
            if (LastElapsed && Elapsed < *LastElapsed) {
                // The pause between the runs is the clock's; without a clock, none.
                microseconds Begins = *Previous;
                if (Event.UtcMs && LastClock)
                    Begins =
                        std::max(Begins, LastClock->second + std::chrono::milliseconds{
                                                                 *Event.UtcMs - LastClock->first});
                RunStart = Begins - Elapsed;
            }
            LastElapsed = Elapsed;
            At = RunStart + Elapsed;
        } else if (Event.UtcMs && LastClock)
            At = LastClock->second + std::chrono::milliseconds{*Event.UtcMs - LastClock->first};
        else if (Event.UtcMs)
            At = Previous.value_or(microseconds{0});
        else if (Previous)
            At = *Previous + LineInterval;
        At = Held(At);
        if (Previous)
            At = std::max(At, *Previous);
        Previous = At;
        if (Event.UtcMs)
            LastClock.emplace(*Event.UtcMs, At);
        if (!IsSentByTheBoard(Event.Event))
            continue;
        if (!FirstLine)
            FirstLine = At;
        Schedule.Lines.push_back({At - *FirstLine, Event.Line});
    }
    const std::size_t Count = Schedule.Lines.size();
    const microseconds Duration = Count > 0 ? Schedule.Lines.back().At : microseconds{0};
    Schedule.LoopGap = Count > 1 && Duration.count() > 0
                           ? Duration / static_cast<int64_t>(Count - 1)
                           : LineInterval;
    return Schedule;
}

// Only a pointer is kept, so the schedule must outlive the cursor; Speed is a divisor and must not
// be zero.
TReplayCursor::TReplayCursor(const TReplaySchedule& Schedule, double Speed, TReplayEnd End)
    : FSchedule(&Schedule), FSpeed(Speed), FEnd(End) {}

std::optional<microseconds> TReplayCursor::NextDue() const {
    if (FIndex >= FSchedule->Lines.size())
        return std::nullopt;
    const double Recorded = static_cast<double>((FLoopStart + FSchedule->Lines[FIndex].At).count());
    // Slowed a thousandfold, a century is still far from the end of microseconds; past that, a
    // wait that never ends in practice.
    constexpr auto Never = static_cast<double>(int64_t{1} << 62);
    return microseconds{std::llround(std::min(Recorded / FSpeed, Never))};
}

void TReplayCursor::Advance() {
    if (FIndex >= FSchedule->Lines.size())
        return;
    ++FIndex;
    if (FIndex < FSchedule->Lines.size() || FEnd != TReplayEnd::Loop)
        return;
    FIndex = 0;
    ++FLoops;
    // With the last line at 6 s and a gap of 3 s, the second pass starts at 9 s.
    FLoopStart += FSchedule->Lines.back().At + FSchedule->LoopGap;
}

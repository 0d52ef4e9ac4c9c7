// The replay's timetable without a network: which rows are sent, at what time by elapsed_s, by
// the time column or by the interval, and the cursor's pace at a speed, once and looping.
#include "sim/ReplaySchedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Builds one recorded row for the tables below. Passing {} for ElapsedS or UtcMs leaves that
// column empty, which is how a case selects the time source it exercises.
TRecordedEvent Row(TRecordingEvent Event, std::optional<double> ElapsedS,
                   std::optional<int64_t> UtcMs, std::string Line) {
    TRecordedEvent Recorded;
    Recorded.Event = Event;
    Recorded.ElapsedS = ElapsedS;
    Recorded.UtcMs = UtcMs;
    Recorded.Line = std::move(Line);
    return Recorded;
}

// Flattens the schedule to pairs of time and text, which compare with == against a table's
// expected list. LoopGap is not part of the result, so the caller checks it separately.
std::vector<std::pair<std::chrono::microseconds, std::string>>
LinesOf(const TReplaySchedule& Schedule) {
    std::vector<std::pair<std::chrono::microseconds, std::string>> Lines;
    for (const TReplayLine& Line : Schedule.Lines)
        Lines.emplace_back(Line.At, Line.Line);
    return Lines;
}

TEST(ReplaySchedule, TakesTheBoardsLinesAtTheirRecordedTimes) {
    using enum TRecordingEvent;
    // Base of the time column, in milliseconds. Expected times count from the first line sent, so
    // only the offsets added to T0 matter, not its value.
    constexpr int64_t T0 = 1797861785123;
    struct TCase {
        const char* Name;
        std::vector<TRecordedEvent> Events;
        std::vector<std::pair<std::chrono::microseconds, std::string>> Lines;
        // With two or more lines, the expected gap is the mean distance between them: the last
        // line's time divided by the number of lines less one, cut to whole microseconds. The
        // appended run gives 61250 ms / 3 = 20416666 us. With one line or none it is the 40 ms
        // interval.
        std::chrono::microseconds LoopGap;
    };
    // In the appended run, b stands at 500 ms. The time column shows 61250 - 1000 = 60250 ms from
    // b to c, so c is due at 60750 ms. From there elapsed_s counts again: 0.75 - 0.25 s puts d at
    // 61250 ms.
    const TCase Cases[] = {
        {"by elapsed_s, from the first line, session rows left out",
         {Row(Connected, 0.0, T0, ""), Row(Line, 0.5, T0 + 9000, "a"),
          Row(BadReport, 0.75, T0, "A 0 x"), Row(Disconnected, 1.0, T0, ""),
          Row(Connected, 4.0, T0, ""), Row(Line, 4.5, T0, "b")},
         {{0ms, "a"}, {250ms, "A 0 x"}, {4000ms, "b"}},
         2000ms},
        {"by the time column where elapsed_s is empty",
         {Row(Line, {}, T0, "a"), Row(Line, {}, T0 + 300, "b"), Row(Disconnected, {}, T0 + 400, ""),
          Row(Line, {}, T0 + 1500, "c")},
         {{0ms, "a"}, {300ms, "b"}, {1500ms, "c"}},
         750ms},
        {"a row with a time only, after rows with both",
         {Row(Line, 10.0, T0, "a"), Row(Line, {}, T0 + 250, "b")},
         {{0ms, "a"}, {250ms, "b"}},
         250ms},
        {"a clock set back: no time gone by, and the gaps after it kept",
         {Row(Line, {}, T0, "a"), Row(Line, {}, T0 - 5000, "b"), Row(Line, {}, T0 - 4900, "c")},
         {{0ms, "a"}, {0ms, "b"}, {100ms, "c"}},
         50ms},
        {"no times: one line an interval",
         {Row(Line, {}, {}, "a"), Row(Line, {}, {}, ""), Row(Line, {}, {}, "c")},
         {{0ms, "a"}, {40ms, ""}, {80ms, "c"}},
         40ms},
        // elapsed_s once clamped there, and the second run came in one burst.
        {"a second run appended: its own pace, after the pause the time column shows",
         {Row(Connected, 0.0, T0, ""), Row(Line, 0.5, T0 + 500, "a"),
          Row(Line, 1.0, T0 + 1000, "b"), Row(Connected, 0.0, T0 + 61000, ""),
          Row(Line, 0.25, T0 + 61250, "c"), Row(Line, 0.75, T0 + 61750, "d")},
         {{0ms, "a"}, {500ms, "b"}, {60750ms, "c"}, {61250ms, "d"}},
         20416666us},
        {"a second run without times: its own pace, right after the first",
         {Row(Line, 0.5, {}, "a"), Row(Line, 1.0, {}, "b"), Row(Line, 0.0, {}, "c"),
          Row(Line, 0.25, {}, "d")},
         {{0ms, "a"}, {500ms, "b"}, {500ms, "c"}, {750ms, "d"}},
         250ms},
        {"a clock set back across the runs: no pause, never backwards",
         {Row(Line, 0.5, T0, "a"), Row(Line, 1.0, T0 + 500, "b"), Row(Line, 0.1, T0 - 9000, "c"),
          Row(Line, 0.2, T0 - 8900, "d")},
         {{0ms, "a"}, {500ms, "b"}, {500ms, "c"}, {600ms, "d"}},
         200ms},
        {"one line: the interval between loops", {Row(Line, 3.0, {}, "a")}, {{0ms, "a"}}, 40ms},
        {"nothing the board sent", {Row(Connected, 0.0, T0, "")}, {}, 40ms},
    };
    for (const TCase& Case : Cases) {
        // Names the failing row, since all rows share the same two checks.
        SCOPED_TRACE(Case.Name);
        TRecording Recording;
        Recording.Events = Case.Events;
        // The 40 ms reaches the result only where a row lacks times to go by, or where there are
        // too few lines to take a mean gap from.
        const TReplaySchedule Schedule = ComposeReplaySchedule(Recording, 40ms);
        EXPECT_EQ(LinesOf(Schedule), Case.Lines);
        EXPECT_EQ(Schedule.LoopGap, Case.LoopGap);
    }
}

// Plays the cursor without waiting, noting when each line would be due. Steps bounds the walk,
// because a looping cursor does not run out; a stopping one ends it earlier by offering no due
// time.
std::vector<std::pair<std::chrono::microseconds, std::string>>
Walk(const TReplaySchedule& Schedule, double Speed, TReplayEnd End, int Steps) {
    TReplayCursor Cursor(Schedule, Speed, End);
    std::vector<std::pair<std::chrono::microseconds, std::string>> Walked;
    for (int I = 0; I < Steps; ++I) {
        const auto Due = Cursor.NextDue();
        if (!Due)
            break;
        // Time and text must both be taken before Advance, which moves the cursor on to the
        // following line.
        Walked.emplace_back(*Due, Cursor.NextLine());
        Cursor.Advance();
    }
    return Walked;
}

TEST(ReplayCursor, WalksTheScheduleAtItsSpeedOnceOrLooping) {
    // The 450 ms gap is again the mean distance, 900 / 2.
    const TReplaySchedule Schedule{{{0ms, "a"}, {300ms, "b"}, {900ms, "c"}}, 450ms};
    struct TCase {
        const char* Name;
        // Divides every due time: at 3 the line at 300 ms is due at 100 ms, at 0.5 at 600 ms.
        double Speed;
        TReplayEnd End;
        std::vector<std::pair<std::chrono::microseconds, std::string>> Walked;
    };
    // A second pass starts at the last line's time plus the gap: 900 + 450 = 1350 ms, so b follows
    // at 1650 ms and the third pass starts at 2700 ms. Speed shortens the gap too: at 2, the
    // second pass starts at 1350 / 2 = 675 ms.
    const TCase Cases[] = {
        {"once", 1, TReplayEnd::Stop, {{0ms, "a"}, {300ms, "b"}, {900ms, "c"}}},
        {"three times as fast", 3, TReplayEnd::Stop, {{0ms, "a"}, {100ms, "b"}, {300ms, "c"}}},
        {"half as fast", 0.5, TReplayEnd::Stop, {{0ms, "a"}, {600ms, "b"}, {1800ms, "c"}}},
        {"looping, one gap between the end and the start",
         1,
         TReplayEnd::Loop,
         {{0ms, "a"},
          {300ms, "b"},
          {900ms, "c"},
          {1350ms, "a"},
          {1650ms, "b"},
          {2250ms, "c"},
          {2700ms, "a"}}},
        {"looping twice as fast",
         2,
         TReplayEnd::Loop,
         {{0ms, "a"}, {150ms, "b"}, {450ms, "c"}, {675ms, "a"}, {825ms, "b"}}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Once over, the cursor offers nothing more, however often it is asked.
        const int Steps =
            static_cast<int>(Case.Walked.size()) + (Case.End == TReplayEnd::Stop ? 3 : 0);
        // For Stop, the limit lies beyond the expected lines, so a surplus line would lengthen the
        // result and fail the comparison. A loop is cut at exactly the listed count.
        EXPECT_EQ(Walk(Schedule, Case.Speed, Case.End, Steps), Case.Walked);
    }
}

} // namespace

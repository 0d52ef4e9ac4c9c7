// The replay's timetable over any recording the reader can give (times of any size, backward,
// missing, session rows among the lines) and any speed: every line the board sent, in order, the
// first at once and none before the one ahead of it; and the cursor's times, looping or not,
// never going back.
#include "fuzz/FuzzCheck.h"
#include "sim/ReplaySchedule.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Any finite number of seconds, as a CSV or JSON Lines file may hold it.
std::optional<double> TakeSeconds(TFuzzInput& Input) {
    const double Seconds = std::bit_cast<double>(Input.TakeUInt64());
    if (!std::isfinite(Seconds))
        return std::nullopt;
    return Seconds;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TFuzzInput Input(Data, Size);
    const std::chrono::microseconds Interval{std::chrono::milliseconds{Input.TakeUInt32()}};
    const double Speed = 0.001 + static_cast<double>(Input.TakeUInt32() % 1000000) / 1000.0;
    TRecording Recording;
    std::vector<std::string> Sent;
    while (!Input.Rest().empty()) {
        TRecordedEvent& Event = Recording.Events.emplace_back();
        const uint8_t Choice = Input.TakeByte();
        Event.Event = static_cast<TRecordingEvent>(Choice % RecordingEventNames.size());
        // From 0000-01-01 to 9999-12-31, the times of the format.
        if (Choice & 0x10)
            Event.UtcMs =
                static_cast<int64_t>(Input.TakeUInt64() % 316202400000000) - 62167219200000;
        if (Choice & 0x20)
            Event.ElapsedS = TakeSeconds(Input);
        else if (Choice & 0x40)
            Event.ElapsedS = static_cast<double>(Input.TakeUInt16()) / 1000.0;
        Event.Line = std::string(1, static_cast<char>(Input.TakeByte()));
        if (Event.Event == TRecordingEvent::Line || Event.Event == TRecordingEvent::BadReport)
            Sent.push_back(Event.Line);
    }

    const TReplaySchedule Schedule = ComposeReplaySchedule(Recording, Interval);
    Require(Schedule.Lines.size() == Sent.size(), "every line the board sent is replayed");
    for (size_t I = 0; I < Sent.size(); ++I) {
        Require(Schedule.Lines[I].Line == Sent[I], "the lines keep their order");
        Require(I == 0 ? Schedule.Lines[I].At.count() == 0
                       : Schedule.Lines[I].At >= Schedule.Lines[I - 1].At,
                "the first line is due at once, and none before the one ahead of it");
    }
    Require(Schedule.LoopGap.count() >= 0, "the loop gap is no negative time");

    for (const TReplayEnd End : {TReplayEnd::Stop, TReplayEnd::Loop}) {
        TReplayCursor Cursor(Schedule, Speed, End);
        std::chrono::microseconds Before{0};
        for (size_t Step = 0; Step < 3 * Sent.size() + 2; ++Step) {
            const std::optional<std::chrono::microseconds> Due = Cursor.NextDue();
            Require(Due.has_value() ==
                        (End == TReplayEnd::Loop ? !Sent.empty() : Step < Sent.size()),
                    "the replay ends after its last line only when it does not loop");
            if (!Due)
                break;
            Require(*Due >= Before, "no line is due before the one ahead of it");
            Before = *Due;
            Cursor.Advance();
        }
    }
    return 0;
}

// A whole recording file on disk, under a name of each kind (.csv, .jsonl, .txt, none): read from
// the file and from its bytes alike, the same events and the same refusal; and a CSV or JSON Lines
// recording that reads, written again by the writer, settles after one round: what was written
// reads back and writes as the same bytes.
#include "fuzz/FuzzCheck.h"
#include "recording/RecordingReader.h"
#include "recording/RecordingWriter.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace {

using TOutcome = std::variant<TRecording, std::string>;

template <typename TRead> TOutcome Outcome(TRead Read) {
    try {
        return Read();
    } catch (const ERecordingError& Error) {
        return std::string(Error.what());
    }
}

// The file of this process, in a folder of its own: parallel fuzzing jobs are processes.
std::filesystem::path Scratch(std::string_view Extension) {
    static const std::filesystem::path Folder = [] {
        auto Made =
            std::filesystem::temp_directory_path() / ("fuzz-recording-" + std::to_string(getpid()));
        std::filesystem::create_directories(Made);
        return Made;
    }();
    return Folder / ("recording" + std::string(Extension));
}

// The last millisecond the system clock holds, which the writer's times come from.
const int64_t LastMs =
    std::chrono::floor<std::chrono::milliseconds>(TWallTime::max().time_since_epoch()).count();

// The events as the writer writes them, where each has what a written row holds (a time and an
// elapsed time within what the writer's clocks give); none otherwise.
std::optional<std::string> Rewrite(const TRecording& Recording) {
    std::string Out = Recording.Format == TRecordingFileFormat::Csv ? CsvHeaderRow() : "";
    for (const TRecordedEvent& Event : Recording.Events) {
        if (!Event.UtcMs || *Event.UtcMs < 0 || *Event.UtcMs > LastMs || !Event.ElapsedS ||
            !(*Event.ElapsedS >= 0 && *Event.ElapsedS < 1e9))
            return std::nullopt;
        TReportedState State;
        for (size_t I = 0; I < Event.Analog.size(); ++I)
            if (Event.Analog[I]) {
                State.Board.Analog[I] = *Event.Analog[I];
                State.Reported.set(I);
            }
        for (size_t E = 0; E < Event.Pins.size(); ++E)
            if (Event.Pins[E]) {
                State.Board.Pins[E] = *Event.Pins[E];
                State.Reported.set(Event.Analog.size() + E);
            }
        const std::vector<TReportRecord> NoRecords;
        const TRecordingRow Row{TWallTime{std::chrono::milliseconds{*Event.UtcMs}},
                                std::chrono::nanoseconds{std::llround(*Event.ElapsedS * 1e9)},
                                Event.Event,
                                State,
                                NoRecords,
                                Event.Line};
        if (Recording.Format == TRecordingFileFormat::Csv)
            AppendCsvRow(Out, Row);
        else
            AppendJsonLinesRow(Out, Row);
    }
    return Out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TFuzzInput Input(Data, Size);
    constexpr std::string_view Extensions[] = {".csv", ".jsonl", ".txt", ""};
    const std::string_view Extension = Extensions[Input.TakeByte() % std::size(Extensions)];
    const std::string_view Bytes = Input.Rest();
    const std::filesystem::path File = Scratch(Extension);
    {
        std::ofstream Out(File, std::ios::binary | std::ios::trunc);
        Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    }
    const TOutcome FromFile = Outcome([&] { return ReadRecording(File); });
    Require(FromFile == Outcome([&] { return ReadRecordingBytes(Bytes, File); }),
            "a file and its bytes read the same");
    std::filesystem::remove(File);

    const TRecording* Read = std::get_if<TRecording>(&FromFile);
    if (Read == nullptr || Read->Format == TRecordingFileFormat::PlainLines)
        return 0;
    const std::optional<std::string> Written = Rewrite(*Read);
    if (!Written)
        return 0;
    const std::string Name = Read->Format == TRecordingFileFormat::Csv ? "a.csv" : "a.jsonl";
    const TRecording Again = ReadRecordingBytes(*Written, Name);
    Require(Again.Events.size() == Read->Events.size() && !Again.CutLastRow,
            "what the writer writes of a recording reads back whole");
    for (size_t I = 0; I < Again.Events.size(); ++I)
        Require(Again.Events[I].Line == Read->Events[I].Line &&
                    Again.Events[I].Analog == Read->Events[I].Analog &&
                    Again.Events[I].Pins == Read->Events[I].Pins &&
                    Again.Events[I].UtcMs == Read->Events[I].UtcMs,
                "a rewritten event keeps its line, its state and its time");
    Require(Rewrite(Again) == Written, "a recording written once is written the same again");
    return 0;
}

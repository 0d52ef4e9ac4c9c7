// The plot of a long recording: N rows (default 1,000,000) of boardsim-like lines with a
// disconnection, written as the CSV and the JSON Lines of boardctl record (the line column
// quoted, so the reader's quoted path is the one measured), then read back and
// drawn at 1600 x 900, as boardctl plot does. Prints, one line per figure, the CSV reader's rate,
// the JSON Lines reader's rate, the drawing time, the PNG's encoding time, the whole of read,
// draw and save, and the peak memory. It checks that what was read equals what was written and
// fails otherwise; it asserts nothing about speed.
//   bench_plot [N]
#include "bench/BenchArguments.h"
#include "bench/ProcessStatus.h"
#include "ctl/plot/RecordingPlot.h"
#include "recording/RecordingReader.h"
#include "tests/recording/RecordingFiles.h"
#include "tests/recording/RecordingWriter.h"
#include "tests/recording/SyntheticRecording.h"

#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point Start) {
    return std::chrono::duration<double>(TClock::now() - Start).count();
}

bool SameEvents(const TRecording& Read, const TRecording& Written) {
    if (Read.Events.size() != Written.Events.size())
        return false;
    for (std::size_t I = 0; I < Read.Events.size(); ++I) {
        TRecordedEvent Expected = Written.Events[I];
        // Three decimals in the file.
        if (std::abs(*Read.Events[I].ElapsedS - *Expected.ElapsedS) > 5e-4)
            return false;
        Expected.ElapsedS = Read.Events[I].ElapsedS;
        if (!(Read.Events[I] == Expected))
            return false;
    }
    return true;
}

} // namespace

int main(int Argc, char** Argv) {
    QGuiApplication App(Argc, Argv);
    const uint64_t Rows = ReadCountArgument(Argc, Argv, 1000000, "bench_plot [N]");
    TSyntheticRecordingShape Shape;
    Shape.Rows = static_cast<int64_t>(Rows);
    // Lines 10 ms apart, as the flood's; the board away for a tenth of the time in the middle.
    Shape.Step = std::chrono::milliseconds{10};
    Shape.DisconnectAt = Shape.Step * Shape.Rows * 4 / 10;
    Shape.ReconnectAt = Shape.Step * Shape.Rows * 5 / 10;
    const TRecording Written = ComposeSyntheticRecording(Shape);
    const std::size_t Events = Written.Events.size();

    TScratchFolder Folder;
    const auto Csv = Folder / "recording.csv";
    const auto Jsonl = Folder / "recording.jsonl";
    if (!WriteRecording(Csv, Written, TRecordingFileFormat::Csv) ||
        !WriteRecording(Jsonl, Written, TRecordingFileFormat::JsonLines)) {
        std::printf("plot: FAILED: the recording could not be written\n");
        return 1;
    }
    const double CsvMegabytes = static_cast<double>(std::filesystem::file_size(Csv)) / 1e6;
    const double JsonlMegabytes = static_cast<double>(std::filesystem::file_size(Jsonl)) / 1e6;

    try {
        auto Start = TClock::now();
        TRecording Read = ReadRecording(Csv);
        const double CsvSeconds = SecondsSince(Start);
        if (!SameEvents(Read, Written)) {
            std::printf("plot: FAILED: the CSV read back differs from what was written\n");
            return 1;
        }
        std::printf("plot: CSV reader: %zu rows (%.0f MB) in %.3f s: %.0f rows/s, %.0f MB/s\n",
                    Events, CsvMegabytes, CsvSeconds, static_cast<double>(Events) / CsvSeconds,
                    CsvMegabytes / CsvSeconds);

        Start = TClock::now();
        const TRecording ReadJson = ReadRecording(Jsonl);
        const double JsonSeconds = SecondsSince(Start);
        if (!SameEvents(ReadJson, Written)) {
            std::printf("plot: FAILED: the JSON Lines read back differ from what was written\n");
            return 1;
        }
        std::printf("plot: JSON Lines reader: %zu rows (%.0f MB) in %.3f s: %.0f rows/s\n", Events,
                    JsonlMegabytes, JsonSeconds, static_cast<double>(Events) / JsonSeconds);

        Start = TClock::now();
        const QImage Image = DrawRecordingPlot(Read, QSize(1600, 900));
        const double DrawSeconds = SecondsSince(Start);
        std::printf("plot: drawing %zu rows at 1600 x 900: %.3f s\n", Events, DrawSeconds);

        Start = TClock::now();
        const auto Png = Folder / "plot.png";
        if (!Image.save(QString::fromStdString(Png.string()))) {
            std::printf("plot: FAILED: the PNG could not be written\n");
            return 1;
        }
        const double SaveSeconds = SecondsSince(Start);
        std::printf("plot: PNG encoding: %.3f s\n", SaveSeconds);

        // What boardctl plot does from a cold start: read, draw, save.
        Read = {};
        Start = TClock::now();
        DrawRecordingPlot(ReadRecording(Csv), QSize(1600, 900))
            .save(QString::fromStdString(Png.string()));
        std::printf("plot: CSV of %zu rows to PNG, all told: %.3f s\n", Events,
                    SecondsSince(Start));
    } catch (const std::exception& Error) {
        std::printf("plot: FAILED: %s\n", Error.what());
        return 1;
    }
    std::printf("plot: peak memory %.0f MB\n", StatusBytes("VmHWM") / 1e6);
    return 0;
}

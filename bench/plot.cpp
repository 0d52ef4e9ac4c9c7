// The plot of a long recording: N rows (default 1,000,000) of boardsim-like lines with a
// disconnection, written as the CSV and the JSON Lines of boardctl record (the line column
// quoted, so the reader's quoted path is the one measured), then read back and
// drawn at 1600 x 900. Prints, one line per figure, the CSV reader's rate, the JSON Lines
// reader's rate, the drawing time, the PNG's encoding time, the whole of read, draw and save, and
// the peak memory. Then the real boardctl plot (from $BOARDTERM_BIN_DIR) of CSV files of M / 10
// and M rows (default N), written a row at a time: its time and its peak memory for each, which
// stay the same whatever the file's length. It checks that what was read equals what was written
// and that boardctl drew its picture, and fails otherwise; it asserts nothing about speed.
//   bench_plot [N [M]]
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
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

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

struct TProgramRun {
    double Seconds = 0;
    double PeakMegabytes = 0;
    int ExitCode = -1;
};

// Runs Program with Arguments to its end, with the test run's network guard preloaded: its wall
// time, and its peak resident memory. The peak is read as the program ends, stopped there under
// ptrace: the system's own count for a child takes in the memory of the copy of this process
// that the fork made before the exec.
std::optional<TProgramRun> RunProgram(const std::string& Program,
                                      const std::vector<std::string>& Arguments) {
    std::vector<std::string> Environment;
    for (char** Entry = environ; *Entry != nullptr; ++Entry)
        if (!std::string_view(*Entry).starts_with("LD_PRELOAD=") &&
            !std::string_view(*Entry).starts_with("ASAN_OPTIONS="))
            Environment.emplace_back(*Entry);
    if (const char* Guard = std::getenv("BOARDTERM_NETGUARD"))
        Environment.push_back(std::string("LD_PRELOAD=") + Guard);
    // LeakSanitizer cannot work under ptrace: a sanitizer build's program runs here without it.
    const char* Asan = std::getenv("ASAN_OPTIONS");
    Environment.push_back(std::string("ASAN_OPTIONS=") + (Asan != nullptr ? Asan : "") +
                          (Asan != nullptr && *Asan != '\0' ? ":" : "") + "detect_leaks=0");
    const auto Pointers = [](std::vector<std::string>& Texts) {
        std::vector<char*> List;
        List.reserve(Texts.size() + 1);
        for (std::string& Text : Texts)
            List.push_back(Text.data());
        List.push_back(nullptr);
        return List;
    };
    std::vector<std::string> Words{Program};
    Words.insert(Words.end(), Arguments.begin(), Arguments.end());
    std::vector<char*> Argv = Pointers(Words);
    std::vector<char*> Envp = Pointers(Environment);
    const auto Start = TClock::now();
    const pid_t Child = fork();
    if (Child < 0)
        return std::nullopt;
    if (Child == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execve(Program.c_str(), Argv.data(), Envp.data());
        _exit(127);
    }
    TProgramRun Run;
    int Status = 0;
    // Stopped at the exec first.
    if (waitpid(Child, &Status, 0) != Child || !WIFSTOPPED(Status))
        return std::nullopt;
    ptrace(PTRACE_SETOPTIONS, Child, nullptr, PTRACE_O_TRACEEXIT);
    int Signal = 0;
    for (;;) {
        ptrace(PTRACE_CONT, Child, nullptr, Signal);
        if (waitpid(Child, &Status, 0) != Child)
            return std::nullopt;
        if (WIFEXITED(Status) || WIFSIGNALED(Status))
            break;
        Signal = 0;
        if (Status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8)))
            Run.PeakMegabytes = StatusBytes("VmHWM", std::to_string(Child)) / 1e6;
        else if (WSTOPSIG(Status) != SIGTRAP)
            Signal = WSTOPSIG(Status);
    }
    Run.Seconds = SecondsSince(Start);
    Run.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    return Run;
}

// boardctl plot of a CSV file of Rows rows, written a row at a time; false when it failed.
bool PlotWithBoardctl(int64_t Rows, const TScratchFolder& Folder) {
    const char* Built = std::getenv("BOARDTERM_BIN_DIR");
    if (Built == nullptr) {
        std::printf("plot: boardctl skipped, BOARDTERM_BIN_DIR names no build\n");
        return true;
    }
    TSyntheticRecordingShape Shape;
    Shape.Rows = Rows;
    Shape.Step = std::chrono::milliseconds{10};
    Shape.DisconnectAt = Shape.Step * Shape.Rows * 4 / 10;
    Shape.ReconnectAt = Shape.Step * Shape.Rows * 5 / 10;
    const auto Csv = Folder / ("boardctl-" + std::to_string(Rows) + ".csv");
    TRecordingFileWriter Writer(Csv, TRecordingFileFormat::Csv);
    ComposeSyntheticEvents(Shape, [&](TRecordedEvent&& Event) { Writer.Add(Event); });
    if (!Writer.Close()) {
        std::printf("plot: FAILED: the recording of %lld rows could not be written\n",
                    static_cast<long long>(Rows));
        return false;
    }
    const auto Png = Folder / "boardctl.png";
    const std::optional<TProgramRun> Run = RunProgram(std::string(Built) + "/ctl/boardctl",
                                                      {"plot", Csv.string(), "-o", Png.string()});
    std::error_code Error;
    if (!Run || Run->ExitCode != 0 || std::filesystem::file_size(Png, Error) == 0) {
        std::printf("plot: FAILED: boardctl plot of %lld rows ended with %d\n",
                    static_cast<long long>(Rows), Run ? Run->ExitCode : -1);
        return false;
    }
    std::printf("plot: boardctl plot of a CSV of %lld rows (%.0f MB) to PNG: %.2f s, peak memory "
                "%.1f MB\n",
                static_cast<long long>(Rows),
                static_cast<double>(std::filesystem::file_size(Csv)) / 1e6, Run->Seconds,
                Run->PeakMegabytes);
    std::filesystem::remove(Csv, Error);
    return true;
}

} // namespace

int main(int Argc, char** Argv) {
    QGuiApplication App(Argc, Argv);
    const uint64_t Rows = ReadCountArgument(Argc, Argv, 1000000, "bench_plot [N [M]]");
    const uint64_t StreamedRows =
        Argc > 2 ? ReadCountArgument(Argc - 1, Argv + 1, Rows, "bench_plot [N [M]]") : Rows;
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
    for (const uint64_t Streamed : {std::max<uint64_t>(StreamedRows / 10, 1), StreamedRows})
        if (!PlotWithBoardctl(static_cast<int64_t>(Streamed), Folder))
            return 1;
    return 0;
}

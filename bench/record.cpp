// The real boardctl record against the real boardsim, one line per figure:
// - a flood of N report lines recorded to CSV: lines a second from the connect to the last row
//   on disk (and per second of its own CPU time, as the machine may be shared), and the
//   resident memory after a tenth of the lines against at the end, so that a recording that
//   grows with the lines shows;
// - the simulator at 5 report lines a second for S seconds: boardctl's CPU time over that window
//   as a share of one core, and how often it woke (its context switches a second);
// - a board that sends nothing for S seconds: how often boardctl woke, which must be never.
// It checks that the recording holds every line, and fails otherwise; it asserts nothing about
// speed.
//   bench_record [N [S]]    N defaults to 1000000, S to 10
#include "bench/BenchArguments.h"
#include "tests/sim/SimProcess.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// A field of /proc/PID/status as a number ("VmRSS" in kB, "voluntary_ctxt_switches").
uint64_t StatusField(qint64 Pid, const std::string& Name) {
    std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
    std::string Line;
    while (std::getline(Status, Line))
        if (Line.rfind(Name + ":", 0) == 0)
            return std::stoull(Line.substr(Name.size() + 1));
    return 0;
}

// Time the process has run on a CPU so far, to the nanosecond (the first field of schedstat; the
// clock ticks of stat are 10 ms, too coarse for a process that runs a few milliseconds a minute).
std::chrono::nanoseconds CpuTime(qint64 Pid) {
    std::ifstream Stat("/proc/" + std::to_string(Pid) + "/schedstat");
    uint64_t Nanoseconds = 0;
    Stat >> Nanoseconds;
    return std::chrono::nanoseconds{static_cast<int64_t>(Nanoseconds)};
}

uint64_t Wakeups(qint64 Pid) {
    return StatusField(Pid, "voluntary_ctxt_switches") +
           StatusField(Pid, "nonvoluntary_ctxt_switches");
}

uint64_t CountRows(const QString& Path) {
    std::ifstream File(Path.toStdString(), std::ios::binary);
    uint64_t Rows = 0;
    std::string Line;
    while (std::getline(File, Line))
        ++Rows;
    return Rows;
}

QString Board(const TSimProcess& Sim) {
    return QStringLiteral("127.0.0.1:%1").arg(Sim.Port());
}

bool RunFlood(uint64_t Lines, const QTemporaryDir& Folder) {
    TSimProcess Sim({"--flood", QString::number(Lines), "--interval", "0", "--quiet"});
    if (!Sim.Start())
        return false;
    const QString Csv = Folder.filePath(QStringLiteral("flood.csv"));
    // The opening full report is 4 lines, then the flood.
    const uint64_t Expected = Lines + 4;
    TChildProcess Record;
    Record->setProcessEnvironment(GuardedEnvironment());
    const auto Start = TClock::now();
    Record->start(BuiltProgram(QStringLiteral("ctl/boardctl")),
                  {"record", Board(Sim), "-o", Csv, "--lines", QString::number(Expected)});
    if (!Record->waitForStarted(10000))
        return false;
    const qint64 Pid = Record->processId();
    // About 150 bytes a row: a tenth of the rows is past this size.
    const qint64 TenthSize = static_cast<qint64>(Expected / 10) * 150;
    uint64_t TenthRss = 0;
    uint64_t LastRss = 0;
    // The last CPU time seen while it ran, and the file's size then.
    std::chrono::nanoseconds LastCpu{};
    qint64 SizeAtLastCpu = 0;
    while (Record->state() != QProcess::NotRunning) {
        QTest::qWait(50);
        const qint64 Size = QFileInfo(Csv).size();
        const uint64_t Rss = StatusField(Pid, "VmRSS");
        if (Rss != 0) {
            LastRss = Rss;
            LastCpu = CpuTime(Pid);
            SizeAtLastCpu = Size;
        }
        if (TenthRss == 0 && Size > TenthSize)
            TenthRss = LastRss;
    }
    const double Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
    const uint64_t Rows = CountRows(Csv);
    // The header and the connected row come with the lines.
    if (Record->exitCode() != 0 || Rows != Expected + 2) {
        std::printf("record flood: FAILED: exit status %d, %llu rows of %llu\n", Record->exitCode(),
                    static_cast<unsigned long long>(Rows),
                    static_cast<unsigned long long>(Expected) + 2);
        return false;
    }
    std::printf("record flood: %llu lines to CSV in %.2f s: %.0f lines/s (%.1f MB)\n",
                static_cast<unsigned long long>(Expected), Seconds,
                static_cast<double>(Expected) / Seconds,
                static_cast<double>(QFileInfo(Csv).size()) / 1e6);
    std::printf("record flood: resident memory %.1f MB after a tenth of the lines, %.1f MB at the "
                "end (%+.1f %%)\n",
                static_cast<double>(TenthRss) / 1e3, static_cast<double>(LastRss) / 1e3,
                TenthRss > 0
                    ? (static_cast<double>(LastRss) / static_cast<double>(TenthRss) - 1) * 100
                    : 0.0);
    // The machine may be shared: lines a second of boardctl's own CPU time say what it can do.
    const double LinesAtLastCpu = static_cast<double>(Expected) *
                                  static_cast<double>(SizeAtLastCpu) /
                                  static_cast<double>(QFileInfo(Csv).size());
    std::printf("record flood: %.0f lines per second of boardctl's CPU time\n",
                LinesAtLastCpu / std::chrono::duration<double>(LastCpu).count());
    QFile::remove(Csv);
    return true;
}

// boardctl recording the simulator at Interval milliseconds a line (0: nothing at all), measured
// over Window once it has settled.
bool RunSteady(int Interval, std::chrono::seconds Window, const QTemporaryDir& Folder) {
    TSimProcess Sim({"--interval", QString::number(Interval), "--quiet"});
    if (!Sim.Start())
        return false;
    const QString Csv = Folder.filePath(QStringLiteral("steady-%1.csv").arg(Interval));
    TChildProcess Record;
    Record->setProcessEnvironment(GuardedEnvironment());
    Record->start(BuiltProgram(QStringLiteral("ctl/boardctl")), {"record", Board(Sim), "-o", Csv});
    if (!Record->waitForStarted(10000))
        return false;
    const qint64 Pid = Record->processId();
    // Connected, the opening report written and its flush timer gone by.
    if (!QTest::qWaitFor([&] { return CountRows(Csv) >= 6; }, 10000))
        return false;
    QTest::qWait(1500);
    const uint64_t RowsBefore = CountRows(Csv);
    const auto CpuBefore = CpuTime(Pid);
    const uint64_t WakeupsBefore = Wakeups(Pid);
    QTest::qWait(static_cast<int>(std::chrono::milliseconds{Window}.count()));
    const auto Cpu = CpuTime(Pid) - CpuBefore;
    const uint64_t Woken = Wakeups(Pid) - WakeupsBefore;
    const uint64_t Rows = CountRows(Csv) - RowsBefore;
    ::kill(static_cast<pid_t>(Pid), SIGTERM);
    Record->waitForFinished(10000);
    const double Seconds = static_cast<double>(Window.count());
    if (Interval > 0)
        std::printf("record at %.0f lines/s: CPU %.3f %% of a core, %.1f wake-ups/s, %llu rows in "
                    "%.0f s\n",
                    1000.0 / Interval, std::chrono::duration<double>(Cpu).count() / Seconds * 100,
                    static_cast<double>(Woken) / Seconds, static_cast<unsigned long long>(Rows),
                    Seconds);
    else
        std::printf("record of a silent board: %llu wake-ups in %.0f s, CPU %.3f %% of a core\n",
                    static_cast<unsigned long long>(Woken), Seconds,
                    std::chrono::duration<double>(Cpu).count() / Seconds * 100);
    QFile::remove(Csv);
    return Record->exitCode() == 0;
}

} // namespace

int main(int Argc, char** Argv) {
    QCoreApplication App(Argc, Argv);
    const uint64_t Lines = ReadCountArgument(Argc, Argv, 1000000, "bench_record [N [S]]");
    const uint64_t Seconds =
        Argc > 2 ? ReadCountArgument(Argc - 1, Argv + 1, 10, "bench_record [N [S]]") : 10;
    QTemporaryDir Folder;
    const std::chrono::seconds Window{static_cast<int64_t>(Seconds)};
    const bool Passed =
        RunFlood(Lines, Folder) && RunSteady(200, Window, Folder) && RunSteady(0, Window, Folder);
    return Passed ? 0 : 1;
}

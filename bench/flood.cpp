// The end-to-end flood: boardsim sends N report lines as fast as loopback takes them to the real
// window on the offscreen platform, and this program prints, one line per figure, the rate until
// the last line's effect shows, the longest stall of the event loop during the flood, the peak
// memory, the memory after N lines against after N/10, and the record loop's own rate on the same
// lines with the ratio of the two. To show where the time goes it also counts the repaints and
// the pixels painted during the flood and for single reports at a board's usual pace, and times
// the window's costly steps one by one afterwards. It checks that the window
// ends in the state the last line reports, and fails otherwise; it asserts nothing about speed.
//   bench_flood [N]    N defaults to 1000000
#include "app/TForm1.h"
#include "bench/BenchArguments.h"
#include "bench/ProcessStatus.h"
#include "bench/ReportSink.h"
#include "platform/socket/LineSocket.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/RotorDial.h"
#include "platform/widgets/SectionStrip.h"
#include "sim/BoardModel.h"
#include "telemetry/RecordLoop.h"
#include "tests/sim/SimProcess.h"
#include "tests/support/ModalBoxes.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class TForm1TestAccess {
public:
    static const TBoardState& Board(const TForm1& Form) { return Form.FBoard; }
    static TMessageLog& Log(TForm1& Form) { return *Form.FLog; }
    static void ParseReport(TForm1& Form, std::string_view Line) { Form.ParseReport(Line); }
};

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// The full report that opens every session comes before the flood.
constexpr uint64_t OpeningLines = 4;
// A flood that delivers nothing for this long has failed.
constexpr std::chrono::seconds ProgressLimit{20};
constexpr std::chrono::milliseconds ProbeInterval{1};

std::string FloodLine(uint64_t Index) {
    return ComposeAnalogReport(FloodInputsAt(Index));
}

double Seconds(TClock::duration Span) {
    return std::chrono::duration<double>(Span).count();
}

double Megabytes(double Bytes) {
    return Bytes / 1e6;
}

// Lines per second of the record loop alone over the flood's own lines, without CR LF as the
// intake hands them on, into a sink that keeps the last values.
double RecordLoopRate(uint64_t FloodLines) {
    constexpr uint64_t DistinctLines = 4096;
    std::vector<std::string> Lines;
    for (uint64_t Index = 0; Index < std::min(FloodLines, DistinctLines); ++Index)
        Lines.push_back(FloodLine(Index));
    const uint64_t Runs = std::clamp<uint64_t>(FloodLines, 200000, 2000000);
    TBoardState Board;
    TLastValueDisplays Displays;
    std::string Token;
    bool LineDone = false;
    uint8_t ReportKind = 0;
    const TClock::time_point Start = TClock::now();
    for (uint64_t Run = 0; Run < Runs; ++Run) {
        int32_t TokenPos = 1;
        RunRecordLoop(Lines[Run % Lines.size()], TokenPos, Token, LineDone, ReportKind, Board,
                      Displays);
    }
    const double Elapsed = Seconds(TClock::now() - Start);
    // Keeps the loop's results alive.
    if (Displays.Checksum() == -1)
        std::puts("");
    return static_cast<double>(Runs) / Elapsed;
}

// Counts the paint events each kind of widget gets, and the pixels they paint, while it is
// installed on the application.
class TPaintCounter : public QObject {
public:
    std::map<std::string, uint64_t> Counts;
    std::map<std::string, uint64_t> Pixels;
    // Passes of the window's painting: each one paints what is due and hands it to the screen.
    uint64_t Passes = 0;

    // "Kind count (pixels)", kind by kind, each divided by Per.
    std::string Text(uint64_t Per = 1) const {
        char Passed[64];
        std::snprintf(Passed, sizeof Passed,
                      "%.3g passes: ", static_cast<double>(Passes) / static_cast<double>(Per));
        std::string Result;
        for (const auto& [Kind, Count] : Counts) {
            char Figure[160];
            std::snprintf(Figure, sizeof Figure, "%s%s %.3g (%.3g px)", Result.empty() ? "" : ", ",
                          Kind.c_str(), static_cast<double>(Count) / static_cast<double>(Per),
                          static_cast<double>(Pixels.at(Kind)) / static_cast<double>(Per));
            Result += Figure;
        }
        return Passed + Result;
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::UpdateRequest && Watched->isWidgetType())
            ++Passes;
        if (Event->type() == QEvent::Paint) {
            const std::string Kind = Watched->metaObject()->className();
            ++Counts[Kind];
            uint64_t& Area = Pixels[Kind];
            for (const QRect& Part : static_cast<QPaintEvent*>(Event)->region())
                Area += static_cast<uint64_t>(Part.width()) * static_cast<uint64_t>(Part.height());
        }
        return false;
    }
};

// What the window paints for one report line at the pace of a board on a bench: the lines of
// boardsim's analog report 200 ms apart, each given the time to settle before the next.
std::string MeasureSlowReports(TForm1& Form) {
    constexpr uint64_t Reports = 10;
    constexpr std::chrono::milliseconds ReportInterval{200};
    constexpr int SettleMilliseconds = 500;
    QTest::qWait(SettleMilliseconds);
    TPaintCounter Paints;
    qApp->installEventFilter(&Paints);
    for (uint64_t Report = 1; Report <= Reports; ++Report) {
        TForm1TestAccess::ParseReport(
            Form, ComposeAnalogReport(AnalogInputsAt(ReportInterval * static_cast<int>(Report))));
        QTest::qWait(SettleMilliseconds);
    }
    qApp->removeEventFilter(&Paints);
    return Paints.Text(Reports);
}

// Microseconds per call of Step, over Count calls.
template <typename TStep> double MicrosecondsPerCall(int Count, TStep Step) {
    const TClock::time_point Start = TClock::now();
    for (int Call = 0; Call < Count; ++Call)
        Step(Call);
    return std::chrono::duration<double, std::micro>(TClock::now() - Start).count() / Count;
}

// The window's steps that a flood line or a frame pays for, each timed alone, as text.
std::string MeasureWindowCosts(TForm1& Form) {
    TSectionStrip& Strip = *Form.HeaderAnalog;
    const double SectionText = MicrosecondsPerCall(100000, [&](int Call) {
        Strip.SetSectionText(Call % TBoardState::AnalogCount,
                             QStringLiteral("Analog Pin %1=%2").arg(Call % 6).arg(Call % 1024));
    });
    TRotorDial& Dial = *Form.AdvSmoothGauge2;
    const double DialPaint = MicrosecondsPerCall(300, [&](int Call) {
        Dial.SetValue(Call % 360);
        Dial.SetDialText(QString::number(Call % 360));
        Dial.repaint();
    });
    TMessageLog& Log = TForm1TestAccess::Log(Form);
    for (uint64_t Index = 0; Index < TMessageLog::TrimAbove; ++Index)
        Log.ShowLogLine(FloodLine(Index));
    const double LogRefresh = MicrosecondsPerCall(300, [&](int Call) {
        Log.ShowLogLine(FloodLine(static_cast<uint64_t>(Call)));
        Log.Refresh();
        Form.DisplayMemoCliSocket->repaint();
    });
    char Text[160];
    std::snprintf(Text, sizeof Text,
                  "analog section text set %.2f us, dial repaint %.0f us, log refresh and "
                  "repaint %.0f us",
                  SectionText, DialPaint, LogRefresh);
    return Text;
}

struct TFloodFigures {
    bool Completed = false;
    uint64_t Lines = 0;
    TClock::duration Elapsed{};
    TClock::duration LongestGap{};
    double TenthBytes = 0;
    double EndBytes = 0;
    double PeakBytes = 0;
    std::string Paints;
    std::string SlowReportPaints;
    std::string WindowCosts;
    std::string Failure;
};

TFloodFigures RunFlood(uint64_t FloodLines) {
    TFloodFigures Figures;
    const TTestEnvironment Env;
    TSimProcess Sim({QStringLiteral("--flood"), QString::number(FloodLines),
                     QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--quiet"),
                     QStringLiteral("--once")});
    if (!Sim.Start()) {
        Figures.Failure = "boardsim did not start";
        return Figures;
    }
    // Loopback and boardsim's port, written before the window exists.
    Env.WriteMainSettings(std::to_string(Sim.Port()));
    TForm1 Form(Env.ExecutablePath());

    const uint64_t Expected = OpeningLines + FloodLines;
    const uint64_t TenthMark = OpeningLines + FloodLines / 10;
    uint64_t Delivered = 0;
    TClock::time_point FirstLine{};
    TClock::time_point LastProgress = TClock::now();
    QEventLoop Loop;

    // Counts every line after the window's own handler has applied it.
    auto Handler = Form.CliSocket->OnDataAvailable;
    Form.CliSocket->OnDataAvailable = [&](uint16_t ErrCode) {
        Handler(ErrCode);
        const TClock::time_point Now = TClock::now();
        LastProgress = Now;
        if (++Delivered == 1)
            FirstLine = Now;
        if (Delivered == TenthMark)
            Figures.TenthBytes = StatusBytes("VmRSS");
        if (Delivered == Expected) {
            Figures.Elapsed = Now - FirstLine;
            Figures.Completed = true;
            Loop.quit();
        }
    };

    // The probe ticks every millisecond; a longer gap between two ticks is time the event loop
    // could not run.
    QTimer Probe;
    Probe.setTimerType(Qt::PreciseTimer);
    Probe.setInterval(ProbeInterval);
    TClock::time_point LastTick{};
    QObject::connect(&Probe, &QTimer::timeout, [&] {
        const TClock::time_point Now = TClock::now();
        if (Delivered > 0 && Delivered < Expected)
            Figures.LongestGap = std::max(Figures.LongestGap, Now - LastTick);
        LastTick = Now;
        if (Now - LastProgress > ProgressLimit) {
            Figures.Failure = "no line arrived for " + std::to_string(ProgressLimit.count()) + " s";
            Loop.quit();
        }
    });
    LastTick = TClock::now();
    Probe.start();

    TPaintCounter Paints;
    Form.show();
    qApp->installEventFilter(&Paints);
    if (!Figures.Completed && Figures.Failure.empty())
        Loop.exec();
    qApp->removeEventFilter(&Paints);
    Probe.stop();
    Figures.Paints = Paints.Text();
    Figures.Lines = Delivered;
    Figures.EndBytes = StatusBytes("VmRSS");
    Figures.PeakBytes = StatusBytes("VmHWM");
    if (!Figures.Completed)
        return Figures;

    // The last line's effect: the board state and the log's newest line.
    const TAnalogInputs Last = FloodInputsAt(FloodLines - 1);
    const TBoardState& Board = TForm1TestAccess::Board(Form);
    if (!std::equal(Last.begin(), Last.end(), Board.Analog.begin()))
        Figures.Failure = "the board state is not the one the last flood line reports";
    TMessageLog& Log = TForm1TestAccess::Log(Form);
    Log.Refresh();
    if (Log.Lines().empty() || Log.Lines().back() != ComposeAnalogReport(Last))
        Figures.Failure = "the log's newest line is not the last flood line";
    if (Figures.Failure.empty()) {
        Figures.SlowReportPaints = MeasureSlowReports(Form);
        Figures.WindowCosts = MeasureWindowCosts(Form);
    }
    return Figures;
}

} // namespace

int main(int Argc, char** Argv) {
    // The window runs on the offscreen platform unless the caller names another.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("BOARDTERM_BIN_DIR"))
        qputenv("BOARDTERM_BIN_DIR", BT_BINARY_DIR);
    if (qEnvironmentVariableIsEmpty("BOARDTERM_NETGUARD"))
        qputenv("BOARDTERM_NETGUARD", BT_NETGUARD_LIBRARY);
    TGuardedApplication App(Argc, Argv);
    const uint64_t FloodLines =
        ReadCountArgument(Argc, Argv, 1000000, "bench_flood [N]   N: lines to flood, 1 or more");
    const TModalBoxCloser Boxes;

    const TFloodFigures Flood = RunFlood(FloodLines);
    if (!Flood.Completed || !Flood.Failure.empty()) {
        std::printf("flood: FAILED after %llu of %llu lines: %s\n",
                    static_cast<unsigned long long>(Flood.Lines),
                    static_cast<unsigned long long>(FloodLines) + OpeningLines,
                    Flood.Failure.empty() ? "incomplete" : Flood.Failure.c_str());
        return 1;
    }
    if (!Boxes.Boxes().empty()) {
        std::printf("flood: FAILED: a message box came up: %s\n",
                    qPrintable(Boxes.Boxes().front().Text));
        return 1;
    }

    const double Elapsed = Seconds(Flood.Elapsed);
    const double Rate = static_cast<double>(FloodLines) / Elapsed;
    std::printf("flood: %llu lines in %.2f s: %.0f lines/s\n",
                static_cast<unsigned long long>(FloodLines), Elapsed, Rate);
    std::printf("flood: longest event-loop stall %.1f ms\n",
                std::chrono::duration<double, std::milli>(Flood.LongestGap).count());
    std::printf("flood: peak memory %.1f MB\n", Megabytes(Flood.PeakBytes));
    std::printf("flood: memory after %llu lines %.1f MB vs %.1f MB after %llu (%+.1f %%)\n",
                static_cast<unsigned long long>(FloodLines), Megabytes(Flood.EndBytes),
                Megabytes(Flood.TenthBytes), static_cast<unsigned long long>(FloodLines / 10),
                Flood.TenthBytes > 0 ? (Flood.EndBytes / Flood.TenthBytes - 1) * 100 : 0.0);

    std::printf("flood: repaints during the flood: %s\n", Flood.Paints.c_str());
    std::printf("repaints per report at 5 lines/s: %s\n", Flood.SlowReportPaints.c_str());
    std::printf("flood: cost per call: %s\n", Flood.WindowCosts.c_str());

    const double LoopRate = RecordLoopRate(FloodLines);
    std::printf("record loop alone: %.0f lines/s on the same lines\n", LoopRate);
    std::printf("flood: end-to-end / record loop alone: %.2f\n", Rate / LoopRate);
    return 0;
}

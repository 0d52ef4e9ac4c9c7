// Records the real boardsim over loopback for the README's picture and plots it: about forty
// seconds of its reports at 100 ms, pins switched by commands along the way, the session closed
// and opened again after a pause, each line taken by the window's own intake into the board
// state, written as the CSV of a recording, read back by the recording reader, and drawn at
// 1600 x 900.
//   plot_boardsim IMAGE.png [CSV]     (run inside the loopback-only namespace, as the tests are)
#include "ctl/plot/RecordingPlot.h"
#include "platform/text/TextToInt.h"
#include "recording/RecordingReader.h"
#include "telemetry/LineIntake.h"
#include "tests/recording/RecordingFiles.h"
#include "tests/recording/RecordingWriter.h"
#include "tests/sim/SimProcess.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <map>

using namespace std::chrono_literals;

namespace {

// What the intake shows tells which entries the board has reported.
class TReportedEntries : public TReportDisplays {
public:
    void SetAnalogSection(int Index, const std::string&) override { Analog.at(Index) = true; }
    void SetDialPosition(int32_t) override {}
    void SetPinItem(TPinPanelId Panel, int Index, const std::string&, bool) override {
        Pins.at(Panel == TPinPanelId::Digital ? Index : TBoardState::ExpanderBase + Index) = true;
    }
    std::array<bool, 6> Analog{};
    std::array<bool, 24> Pins{};
};

class TRecorder {
public:
    void Start() { FClock.start(); }

    void Add(TRecordingEvent Kind, const std::string& Line = {}) {
        TRecordedEvent Event;
        Event.Event = Kind;
        Event.UtcMs = QDateTime::currentMSecsSinceEpoch();
        // Whole milliseconds, as a recording holds them.
        Event.ElapsedS = static_cast<double>(FClock.elapsed()) / 1000;
        Event.Line = Line;
        if (Kind == TRecordingEvent::Line) {
            try {
                TakeReportLine(
                    Line, [](std::string_view) {}, FTokenPos, FToken, FLineDone, FReportKind,
                    FBoard, FReported);
            } catch (const EConvertError&) {
                Event.Event = TRecordingEvent::BadReport;
            }
            // The R entries show on no display: the state report's R line reports them.
            if (Line.starts_with("R "))
                FReported.Pins[22] = FReported.Pins[23] = true;
        }
        for (std::size_t I = 0; I < 6; ++I)
            if (FReported.Analog[I])
                Event.Analog[I] = FBoard.Analog[I];
        for (std::size_t I = 0; I < 24; ++I)
            if (FReported.Pins[I])
                Event.Pins[I] = FBoard.Pins[I];
        FRecording.Events.push_back(std::move(Event));
    }

    const TRecording& Recording() const { return FRecording; }

private:
    QElapsedTimer FClock;
    TRecording FRecording;
    TBoardState FBoard;
    TReportedEntries FReported;
    int32_t FTokenPos = 1;
    std::string FToken;
    bool FLineDone = false;
    uint8_t FReportKind = 0;
};

// Takes the session's lines until Until (since the recording began), sending each command when
// its time comes.
void RecordUntil(TRecorder& Recorder, TLineClient& Client, QElapsedTimer& Clock,
                 std::chrono::milliseconds Until,
                 std::map<std::chrono::milliseconds, QByteArray>& Commands) {
    while (Clock.elapsed() < Until.count()) {
        while (!Commands.empty() && Commands.begin()->first.count() <= Clock.elapsed()) {
            Client.Send(Commands.begin()->second + "\r\n");
            Commands.erase(Commands.begin());
        }
        if (const auto Line = Client.ReadLine(20))
            Recorder.Add(TRecordingEvent::Line, Line->toStdString());
    }
}

} // namespace

int main(int Argc, char** Argv) {
    QGuiApplication App(Argc, Argv);
    if (Argc < 2 || Argc > 3) {
        std::fprintf(stderr, "usage: plot_boardsim IMAGE.png [CSV]\n");
        return 2;
    }
    TSimProcess Sim({"--interval", "100", "--quiet"});
    if (!Sim.Start()) {
        std::fprintf(stderr, "plot_boardsim: boardsim did not start\n");
        return 1;
    }
    std::map<std::chrono::milliseconds, QByteArray> Commands = {
        {2s, "S D 3 1"},       {3s, "S P 2 1"},     {5s, "S D 13 1"},  {7s, "S D 13 0"},
        {8s, "S D 7 1"},       {9500ms, "S D 3 0"}, {11s, "S D 7 0"},  {12s, "S D 12 1"},
        {14s, "S D 5 1"},      {16s, "S D 13 1"},   {18s, "S D 13 0"}, {19s, "S P 2 0"},
        {29s, "S P 6 1"},      {31s, "S D 3 1"},    {33s, "S D 5 0"},  {34s, "S D 13 1"},
        {35500ms, "S D 13 0"}, {37s, "S D 12 0"},   {38s, "S D 3 0"},
    };
    TRecorder Recorder;
    QElapsedTimer Clock;
    Clock.start();
    Recorder.Start();
    {
        TLineClient Client;
        if (!Client.Connect(Sim.Port()))
            return 1;
        Recorder.Add(TRecordingEvent::Connected);
        RecordUntil(Recorder, Client, Clock, 21s, Commands);
        // The board goes away: the session is closed and opened again six seconds later.
        Client.Send("CLOSE_SESSION\r\n");
        Client.WaitForPeerClose();
        Recorder.Add(TRecordingEvent::Disconnected);
    }
    QTest::qWait(6000);
    TLineClient Client;
    if (!Client.Connect(Sim.Port()))
        return 1;
    Recorder.Add(TRecordingEvent::Connected);
    RecordUntil(Recorder, Client, Clock, 40s, Commands);

    TScratchFolder Folder;
    const std::filesystem::path Csv = Argc == 3 ? std::filesystem::path(Argv[2]) : Folder / "s.csv";
    if (!WriteRecording(Csv, Recorder.Recording(), TRecordingFileFormat::Csv)) {
        std::fprintf(stderr, "plot_boardsim: cannot write %s\n", Csv.string().c_str());
        return 1;
    }
    try {
        const QImage Image = DrawRecordingPlot(ReadRecording(Csv), QSize(1600, 900));
        if (!Image.save(QString::fromLocal8Bit(Argv[1]))) {
            std::fprintf(stderr, "plot_boardsim: cannot write %s\n", Argv[1]);
            return 1;
        }
    } catch (const std::exception& Error) {
        std::fprintf(stderr, "plot_boardsim: %s\n", Error.what());
        return 1;
    }
    std::printf("plot_boardsim: %zu rows recorded from boardsim, plotted to %s\n",
                Recorder.Recording().Events.size(), Argv[1]);
    return 0;
}

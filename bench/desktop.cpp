// The terminal on a desktop: the real boardterm program under a real X server (Xvfb, started
// here for each run), against loopback boards, each run with a settings folder of its own.
// Prints, one line per figure: the CPU of boardterm and of the X server while boardsim reports at
// fixed rates (idle, 1, 5, 100 and 1,000 lines a second), and, side by side in the same runs,
// that of boardctl plot --live watching the same boardsim on an X server of its own; the time
// from exec to the first painted window and to the first line on the wire, and the resident
// memory after start and after 18,000 and 36,000 report lines fed fast; and the live plot's
// resident memory at a tenth of a long run at 1,000 lines a second and at its end. CPU is the run
// time of every thread of the process, from /proc, over a measuring window. It checks that each
// run got its sessions, and fails otherwise; it asserts nothing about speed.
//   bench_desktop [SECONDS [LONG]]    the measuring window per rate, default 10; the long run
//                                     of the live plot in seconds, default 600
#include "bench/BenchArguments.h"
#include "sim/BoardModel.h"
#include "tests/sim/SimProcess.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <linux/sockios.h>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// After it shows, the window looks for the frame a window manager gives it, a few times in its
// first seconds; with no window manager here none comes. The figures are those of the window at
// work after its start.
constexpr auto WarmUp = 2s;
constexpr auto StartLimit = 20s;
constexpr auto SettleLimit = 30s;
constexpr int StartRuns = 5;
constexpr uint64_t MemoryLines = 18000;
// The window's place on the screen: without a window manager there is no frame around it.
const std::string Placement = "[Window]\r\nTop=0\r\nLeft=0\r\n";
// A part of the window that shows only static labels ("Server remote", "Remote Port", "Local
// Port"), in screen coordinates: once it looks as it does for good, the window has been painted.
constexpr int LabelsLeft = 289;
constexpr int LabelsTop = 186;
constexpr int LabelsWidth = 69;
constexpr int LabelsHeight = 71;

double Milliseconds(TClock::duration Span) {
    return std::chrono::duration<double, std::milli>(Span).count();
}

// Run time of every thread of the process so far, in nanoseconds.
uint64_t CpuNanoseconds(qint64 Pid) {
    uint64_t Total = 0;
    const QDir Tasks(QStringLiteral("/proc/%1/task").arg(Pid));
    for (const QString& Task : Tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream Stat(Tasks.filePath(Task).toStdString() + "/schedstat");
        uint64_t RunTime = 0;
        if (Stat >> RunTime)
            Total += RunTime;
    }
    return Total;
}

double ResidentMegabytes(qint64 Pid) {
    std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
    std::string Name;
    while (Status >> Name) {
        if (Name == "VmRSS:") {
            double Kilobytes = 0;
            Status >> Kilobytes;
            return Kilobytes * 1024 / 1e6;
        }
        Status.ignore(4096, '\n');
    }
    return 0;
}

// Xvfb on a display of its own choosing, with a black root. Each run has one of its own: a
// server that has seen clients killed can leave a new connection unserved.
class TXServer {
public:
    bool Start() {
        FProcess->setProgram(QStringLiteral("Xvfb"));
        // -displayfd 1: Xvfb picks a free display and writes its number to its output.
        FProcess->setArguments(
            {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-br"});
        FProcess->start();
        if (!FProcess->waitForStarted(10000) ||
            !QTest::qWaitFor(
                [&] {
                    return FProcess->canReadLine() || FProcess->state() == QProcess::NotRunning;
                },
                20000))
            return false;
        const QByteArray Number = FProcess->readLine().trimmed();
        if (Number.isEmpty())
            return false;
        FDisplay = QStringLiteral(":") + QString::fromLatin1(Number);
        return true;
    }
    const QString& Display() const { return FDisplay; }
    qint64 Pid() { return FProcess->processId(); }

private:
    TChildProcess FProcess;
    QString FDisplay;
};

// The real terminal program on the X server, with the settings folder of Env.
class TTerminal {
public:
    TTerminal(const TXServer& X, const TTestEnvironment& Env) {
        QProcessEnvironment Environment = GuardedEnvironment();
        Environment.insert(QStringLiteral("DISPLAY"), X.Display());
        Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        Environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           QString::fromStdString(Env.DataHome().string()));
        FProcess->setProcessEnvironment(Environment);
        FProcess->setWorkingDirectory(QString::fromStdString(Env.WorkingDirectory().string()));
        FProcess->setProgram(BuiltProgram(QStringLiteral("app/boardterm")));
    }
    // The moment of the start, taken just before the program is forked and executed.
    TClock::time_point Start() {
        const TClock::time_point Now = TClock::now();
        FProcess->start();
        return Now;
    }
    bool Running() { return FProcess->state() == QProcess::Running; }
    qint64 Pid() { return FProcess->processId(); }

private:
    TChildProcess FProcess;
};

// The one session boardsim takes, handed on to every client of the programs measured side by
// side: each listens on a port of its own, and gets each byte as the board sends it, the
// board's opening report included. A relay in this process, whose work is not measured.
class TFanOut {
public:
    explicit TFanOut(uint16_t BoardPort, int Ports) {
        QObject::connect(&FBoard, &QTcpSocket::readyRead, [this] {
            const QByteArray Bytes = FBoard.readAll();
            FOpening += Bytes.left(std::max<qsizetype>(0, 4096 - FOpening.size()));
            for (QTcpSocket* Client : FClients)
                Client->write(Bytes);
        });
        FBoard.connectToHost(QHostAddress::LocalHost, BoardPort);
        for (int Port = 0; Port < Ports; ++Port) {
            auto& Server = FServers.emplace_back(std::make_unique<QTcpServer>());
            QObject::connect(Server.get(), &QTcpServer::newConnection,
                             [this, Listener = Server.get()] {
                                 while (QTcpSocket* Client = Listener->nextPendingConnection()) {
                                     Client->write(FOpening);
                                     FClients.push_back(Client);
                                 }
                             });
            Server->listen(QHostAddress::LocalHost, 0);
        }
    }
    bool Connected() const { return FBoard.state() == QAbstractSocket::ConnectedState; }
    uint16_t Port(int Index) const {
        return FServers[static_cast<std::size_t>(Index)]->serverPort();
    }
    std::size_t Clients() const { return FClients.size(); }

private:
    QTcpSocket FBoard;
    std::vector<std::unique_ptr<QTcpServer>> FServers;
    std::vector<QTcpSocket*> FClients;
    QByteArray FOpening;
};

// boardctl plot --live on the X server, watching Board with the span and size it has by default.
class TLivePlotProgram {
public:
    TLivePlotProgram(const TXServer& X, const TTestEnvironment& Env, uint16_t Port) {
        QProcessEnvironment Environment = GuardedEnvironment();
        Environment.insert(QStringLiteral("DISPLAY"), X.Display());
        Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        FProcess->setProcessEnvironment(Environment);
        FProcess->setWorkingDirectory(QString::fromStdString(Env.WorkingDirectory().string()));
        FProcess->setProgram(BuiltProgram(QStringLiteral("ctl/boardctl")));
        FProcess->setArguments({"plot", "--live", QStringLiteral("127.0.0.1:%1").arg(Port)});
        FProcess->start();
    }
    bool Running() { return FProcess->state() == QProcess::Running; }
    qint64 Pid() { return FProcess->processId(); }

private:
    TChildProcess FProcess;
};

// A board of plain sockets on 127.0.0.1: it takes one session, notes when its first line has
// arrived, and feeds report lines on demand.
class TLoopbackBoard {
public:
    TLoopbackBoard() {
        FListener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Size = sizeof Address;
        if (bind(FListener, reinterpret_cast<sockaddr*>(&Address), Size) != 0 ||
            listen(FListener, 1) != 0 ||
            getsockname(FListener, reinterpret_cast<sockaddr*>(&Address), &Size) != 0)
            return;
        FPort = ntohs(Address.sin_port);
    }
    ~TLoopbackBoard() {
        for (int Socket : {FSession, FListener})
            if (Socket >= 0)
                close(Socket);
    }
    TLoopbackBoard(const TLoopbackBoard&) = delete;
    TLoopbackBoard& operator=(const TLoopbackBoard&) = delete;

    uint16_t Port() const { return FPort; }
    bool FirstLineArrived() const { return FFirstLine.has_value(); }
    TClock::time_point FirstLineAt() const { return *FFirstLine; }

    // Waits up to Wait for the session or its bytes, and takes what came.
    void Poll(std::chrono::milliseconds Wait) {
        pollfd Ready{FSession >= 0 ? FSession : FListener, POLLIN, 0};
        if (poll(&Ready, 1, static_cast<int>(Wait.count())) != 1)
            return;
        if (FSession < 0) {
            FSession = accept4(FListener, nullptr, nullptr, SOCK_NONBLOCK);
            return;
        }
        char Buffer[4096];
        const ssize_t Count = recv(FSession, Buffer, sizeof Buffer, 0);
        if (Count <= 0)
            return;
        FReceived.append(Buffer, static_cast<size_t>(Count));
        if (!FFirstLine && FReceived.find("\r\n") != std::string::npos)
            FFirstLine = TClock::now();
    }

    // Sends Count report lines of the board's flood, from line First on, as fast as they go.
    bool Feed(uint64_t First, uint64_t Count) {
        std::string Bytes;
        for (uint64_t Index = First; Index < First + Count; ++Index)
            Bytes += ComposeAnalogReport(FloodInputsAt(Index)) + "\r\n";
        for (size_t Sent = 0; Sent < Bytes.size();) {
            pollfd Ready{FSession, POLLOUT, 0};
            if (poll(&Ready, 1, 10000) != 1)
                return false;
            const ssize_t Written =
                send(FSession, Bytes.data() + Sent, Bytes.size() - Sent, MSG_NOSIGNAL);
            if (Written < 0)
                return false;
            Sent += static_cast<size_t>(Written);
        }
        return true;
    }

    // Bytes sent that the terminal has not yet read.
    int Unread() const {
        int Count = 0;
        return ioctl(FSession, SIOCOUTQ, &Count) == 0 ? Count : -1;
    }

private:
    int FListener = -1;
    int FSession = -1;
    uint16_t FPort = 0;
    std::string FReceived;
    std::optional<TClock::time_point> FFirstLine;
};

// What a rectangle of the X server's screen shows, as bytes.
class TScreenReader {
public:
    explicit TScreenReader(const QString& DisplayName)
        : FConnection(xcb_connect(qPrintable(DisplayName), nullptr)) {}
    ~TScreenReader() { xcb_disconnect(FConnection); }
    TScreenReader(const TScreenReader&) = delete;
    TScreenReader& operator=(const TScreenReader&) = delete;

    bool Connected() const { return xcb_connection_has_error(FConnection) == 0; }

    std::string Read(int Left, int Top, int Width, int Height) {
        const xcb_window_t Root = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
        const xcb_get_image_cookie_t Cookie =
            xcb_get_image(FConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, Root, static_cast<int16_t>(Left),
                          static_cast<int16_t>(Top), static_cast<uint16_t>(Width),
                          static_cast<uint16_t>(Height), ~0u);
        const std::unique_ptr<xcb_get_image_reply_t, decltype(&free)> Reply(
            xcb_get_image_reply(FConnection, Cookie, nullptr), &free);
        if (!Reply)
            return {};
        const auto* Data = reinterpret_cast<const char*>(xcb_get_image_data(Reply.get()));
        return std::string(Data, static_cast<size_t>(xcb_get_image_data_length(Reply.get())));
    }

private:
    xcb_connection_t* FConnection;
};

struct TStartFigures {
    double FirstPaint = 0;
    double FirstLine = 0;
    std::string Failure;
};

// One start: the labels' pixels are read every millisecond from the exec on; the window counts
// as painted from the last time they changed, taken once they have held still for a second
// after the first line arrived.
TStartFigures MeasureStart() {
    TStartFigures Figures;
    TXServer X;
    if (!X.Start()) {
        Figures.Failure = "Xvfb did not start";
        return Figures;
    }
    const TTestEnvironment Env;
    TLoopbackBoard Board;
    Env.WriteMainSettings(std::to_string(Board.Port()), Placement);
    TScreenReader Screen(X.Display());
    if (Board.Port() == 0 || !Screen.Connected()) {
        Figures.Failure = "no loopback port or no X connection";
        return Figures;
    }
    const std::string Blank = Screen.Read(LabelsLeft, LabelsTop, LabelsWidth, LabelsHeight);
    TTerminal Terminal(X, Env);
    const TClock::time_point Exec = Terminal.Start();
    std::string Shown = Blank;
    TClock::time_point ChangedAt = Exec;
    while (TClock::now() - Exec < StartLimit) {
        Board.Poll(1ms);
        const std::string Now = Screen.Read(LabelsLeft, LabelsTop, LabelsWidth, LabelsHeight);
        const TClock::time_point Read = TClock::now();
        if (Now != Shown) {
            Shown = Now;
            ChangedAt = Read;
        }
        if (Board.FirstLineArrived() && Shown != Blank && Read - ChangedAt > 1s &&
            Read - Board.FirstLineAt() > 1s)
            break;
    }
    if (!Board.FirstLineArrived() || Shown == Blank) {
        Figures.Failure =
            "no first line or no window within " + std::to_string(StartLimit.count()) + " s";
        return Figures;
    }
    Figures.FirstPaint = Milliseconds(ChangedAt - Exec);
    Figures.FirstLine = Milliseconds(Board.FirstLineAt() - Exec);
    return Figures;
}

// Waits until the terminal has read everything the board sent and has stopped working.
bool WaitUntilSettled(TLoopbackBoard& Board, TTerminal& Terminal) {
    const TClock::time_point Start = TClock::now();
    uint64_t Before = CpuNanoseconds(Terminal.Pid());
    while (TClock::now() - Start < SettleLimit) {
        QTest::qWait(250);
        const uint64_t After = CpuNanoseconds(Terminal.Pid());
        if (Board.Unread() == 0 && After - Before < 1000000)
            return true;
        Before = After;
    }
    return false;
}

struct TMemoryFigures {
    double AfterStart = 0;
    double AfterFirstFeed = 0;
    double AfterSecondFeed = 0;
    std::string Failure;
};

TMemoryFigures MeasureMemory() {
    TMemoryFigures Figures;
    TXServer X;
    if (!X.Start()) {
        Figures.Failure = "Xvfb did not start";
        return Figures;
    }
    const TTestEnvironment Env;
    TLoopbackBoard Board;
    Env.WriteMainSettings(std::to_string(Board.Port()), Placement);
    TTerminal Terminal(X, Env);
    const TClock::time_point Exec = Terminal.Start();
    while (!Board.FirstLineArrived() && TClock::now() - Exec < StartLimit)
        Board.Poll(10ms);
    if (!Board.FirstLineArrived() || !WaitUntilSettled(Board, Terminal)) {
        Figures.Failure = "the terminal did not open its session";
        return Figures;
    }
    Figures.AfterStart = ResidentMegabytes(Terminal.Pid());
    if (!Board.Feed(0, MemoryLines) || !WaitUntilSettled(Board, Terminal)) {
        Figures.Failure = "the terminal did not take the first lines";
        return Figures;
    }
    Figures.AfterFirstFeed = ResidentMegabytes(Terminal.Pid());
    if (!Board.Feed(MemoryLines, MemoryLines) || !WaitUntilSettled(Board, Terminal)) {
        Figures.Failure = "the terminal did not take the second lines";
        return Figures;
    }
    Figures.AfterSecondFeed = ResidentMegabytes(Terminal.Pid());
    return Figures;
}

struct TRateFigures {
    double LinesPerSecond = 0;
    // Per cent of one core.
    double Terminal = 0;
    double XServer = 0;
    double LivePlot = 0;
    double LiveXServer = 0;
    std::string Failure;
};

int ReportLinesSent(const TSimProcess& Sim) {
    return static_cast<int>(
        std::count_if(Sim.Lines().begin(), Sim.Lines().end(), [](const QString& Line) {
            return Line.startsWith(QLatin1String("-> A 0 "));
        }));
}

bool SessionsOpened(const TSimProcess& Sim, std::ptrdiff_t Count) {
    return std::count_if(Sim.Lines().begin(), Sim.Lines().end(), [](const QString& Line) {
               return Line.startsWith(QLatin1String("-- session opened"));
           }) >= Count;
}

// boardsim reports the six analog inputs every Interval (0: never, after the session's opening
// report) to the terminal and, where asked, to the live plot too; the CPU of each program and of
// its X server is taken over Window once both have warmed up.
TRateFigures MeasureRate(std::chrono::milliseconds Interval, std::chrono::seconds Window,
                         bool WithLivePlot) {
    TRateFigures Figures;
    TXServer X;
    TXServer LiveX;
    if (!X.Start() || (WithLivePlot && !LiveX.Start())) {
        Figures.Failure = "Xvfb did not start";
        return Figures;
    }
    TSimProcess Sim({QStringLiteral("--interval"), QString::number(Interval.count())});
    if (!Sim.Start()) {
        Figures.Failure = "boardsim did not start";
        return Figures;
    }
    // boardsim takes one session: with the live plot, both programs watch it through a relay.
    std::optional<TFanOut> Relay;
    if (WithLivePlot)
        Relay.emplace(Sim.Port(), 2);
    const TTestEnvironment Env;
    Env.WriteMainSettings(std::to_string(Relay ? Relay->Port(0) : Sim.Port()), Placement);
    TTerminal Terminal(X, Env);
    Terminal.Start();
    std::optional<TLivePlotProgram> Live;
    if (WithLivePlot)
        Live.emplace(LiveX, Env, Relay->Port(1));
    const bool Opened =
        QTest::qWaitFor([&] { return SessionsOpened(Sim, 1) && (!Relay || Relay->Clients() == 2); },
                        static_cast<int>(std::chrono::milliseconds(StartLimit).count()));
    if (!Opened) {
        Figures.Failure = "the programs did not open their sessions (" +
                          std::string(Terminal.Running() ? "running" : "not running") + ", " +
                          std::to_string(Sim.Lines().size()) + " lines from boardsim)";
        return Figures;
    }
    QTest::qWait(static_cast<int>(std::chrono::milliseconds(WarmUp).count()));

    const auto Sample = [&] {
        return std::tuple{TClock::now(),
                          CpuNanoseconds(Terminal.Pid()),
                          CpuNanoseconds(X.Pid()),
                          Live ? CpuNanoseconds(Live->Pid()) : 0,
                          Live ? CpuNanoseconds(LiveX.Pid()) : 0,
                          ReportLinesSent(Sim)};
    };
    const auto [Start, TerminalStart, XStart, LiveStart, LiveXStart, LinesStart] = Sample();
    QTest::qWait(static_cast<int>(std::chrono::milliseconds(Window).count()));
    const auto [End, TerminalEnd, XEnd, LiveEnd, LiveXEnd, LinesEnd] = Sample();
    if (!Terminal.Running() || (Live && !Live->Running())) {
        Figures.Failure = "a program ended during the run";
        return Figures;
    }
    const double Elapsed = std::chrono::duration<double>(End - Start).count();
    const auto Share = [&](uint64_t From, uint64_t To) {
        return static_cast<double>(To - From) / 1e9 / Elapsed * 100;
    };
    Figures.LinesPerSecond = (LinesEnd - LinesStart) / Elapsed;
    Figures.Terminal = Share(TerminalStart, TerminalEnd);
    Figures.XServer = Share(XStart, XEnd);
    Figures.LivePlot = Share(LiveStart, LiveEnd);
    Figures.LiveXServer = Share(LiveXStart, LiveXEnd);
    return Figures;
}

struct TLiveMemoryFigures {
    double Early = 0;
    double Late = 0;
    std::string Failure;
};

// The live plot alone on its X server, boardsim at its 1 ms interval, for Long: its resident
// memory at a tenth of the run and at its end.
TLiveMemoryFigures MeasureLiveMemory(std::chrono::seconds Long) {
    TLiveMemoryFigures Figures;
    TXServer X;
    if (!X.Start()) {
        Figures.Failure = "Xvfb did not start";
        return Figures;
    }
    TSimProcess Sim({QStringLiteral("--interval"), QStringLiteral("1"), QStringLiteral("--quiet")});
    if (!Sim.Start()) {
        Figures.Failure = "boardsim did not start";
        return Figures;
    }
    const TTestEnvironment Env;
    TLivePlotProgram Live(X, Env, Sim.Port());
    const auto Wait = [&](std::chrono::milliseconds Span) {
        QTest::qWait(static_cast<int>(Span.count()));
        return Live.Running();
    };
    const auto Tenth = std::chrono::duration_cast<std::chrono::milliseconds>(Long) / 10;
    if (!Wait(Tenth)) {
        Figures.Failure = "the live plot ended";
        return Figures;
    }
    Figures.Early = ResidentMegabytes(Live.Pid());
    if (!Wait(Tenth * 9)) {
        Figures.Failure = "the live plot ended";
        return Figures;
    }
    Figures.Late = ResidentMegabytes(Live.Pid());
    return Figures;
}

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

} // namespace

int main(int Argc, char** Argv) {
    QCoreApplication App(Argc, Argv);
    // Each figure shows as soon as it is measured.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const char* Usage = "bench_desktop [SECONDS [LONG]]   the measuring window per rate, the "
                        "live plot's long run, in seconds, 1 or more";
    const auto Window = std::chrono::seconds(ReadCountArgument(Argc, Argv, 10, Usage));
    const auto Long =
        std::chrono::seconds(Argc > 2 ? ReadCountArgument(Argc - 1, Argv + 1, 600, Usage) : 600);
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        std::printf("desktop: skipped, Xvfb is not installed\n");
        return 0;
    }
    int ExitCode = 0;
    const auto Fail = [&](const char* What, const std::string& Why) {
        std::printf("desktop (%s): FAILED: %s\n", What, Why.c_str());
        ExitCode = 1;
    };

    const std::pair<std::chrono::milliseconds, const char*> Rates[] = {{0ms, "idle"},
                                                                       {1000ms, "1 line/s"},
                                                                       {200ms, "5 lines/s"},
                                                                       {10ms, "100 lines/s"},
                                                                       {1ms, "1000 lines/s"}};
    for (const auto& [Interval, Name] : Rates) {
        // Idle, the window alone, as before; at each rate, the live plot beside it.
        const bool WithLivePlot = Interval.count() > 0;
        const TRateFigures Figures = MeasureRate(Interval, Window, WithLivePlot);
        if (!Figures.Failure.empty()) {
            Fail(Name, Figures.Failure);
            continue;
        }
        std::printf("desktop CPU, %-12s (%6.1f lines/s): boardterm %5.2f %%, X server %5.2f %%, "
                    "together %5.2f %% of a core\n",
                    Name, Figures.LinesPerSecond, Figures.Terminal, Figures.XServer,
                    Figures.Terminal + Figures.XServer);
        if (WithLivePlot)
            std::printf("desktop CPU, %-12s (%6.1f lines/s): boardctl plot --live %5.2f %%, its X "
                        "server %5.2f %%, together %5.2f %% of a core (boardterm and its X "
                        "server %5.2f %%, the same run)\n",
                        Name, Figures.LinesPerSecond, Figures.LivePlot, Figures.LiveXServer,
                        Figures.LivePlot + Figures.LiveXServer, Figures.Terminal + Figures.XServer);
    }

    std::vector<double> Paints;
    std::vector<double> Lines;
    for (int Run = 0; Run < StartRuns; ++Run) {
        const TStartFigures Figures = MeasureStart();
        if (!Figures.Failure.empty()) {
            Fail("start-up", Figures.Failure);
            break;
        }
        Paints.push_back(Figures.FirstPaint);
        Lines.push_back(Figures.FirstLine);
    }
    if (!Paints.empty())
        std::printf("desktop start-up: exec to first painted window median %.0f ms (%.0f to %.0f), "
                    "to first line on the wire median %.0f ms (%.0f to %.0f), %zu runs\n",
                    Median(Paints), *std::min_element(Paints.begin(), Paints.end()),
                    *std::max_element(Paints.begin(), Paints.end()), Median(Lines),
                    *std::min_element(Lines.begin(), Lines.end()),
                    *std::max_element(Lines.begin(), Lines.end()), Paints.size());

    const TMemoryFigures Memory = MeasureMemory();
    if (!Memory.Failure.empty())
        Fail("memory", Memory.Failure);
    else
        std::printf("desktop memory: resident %.1f MB after start, %.1f MB after %llu lines fed "
                    "fast, %.1f MB after %llu (%+.1f %%)\n",
                    Memory.AfterStart, Memory.AfterFirstFeed,
                    static_cast<unsigned long long>(MemoryLines), Memory.AfterSecondFeed,
                    2 * static_cast<unsigned long long>(MemoryLines),
                    (Memory.AfterSecondFeed / Memory.AfterFirstFeed - 1) * 100);

    const TLiveMemoryFigures LiveMemory = MeasureLiveMemory(Long);
    if (!LiveMemory.Failure.empty())
        Fail("live plot memory", LiveMemory.Failure);
    else
        std::printf("desktop memory: boardctl plot --live at boardsim's 1 ms interval, resident "
                    "%.2f MB after %lld s, %.2f MB after %lld s (%+.2f MB)\n",
                    LiveMemory.Early, static_cast<long long>(Long.count() / 10), LiveMemory.Late,
                    static_cast<long long>(Long.count()), LiveMemory.Late - LiveMemory.Early);
    return ExitCode;
}

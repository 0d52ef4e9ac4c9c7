// boardsim: a stand-in for the networked board, for trying the terminal without hardware and for
// tests. Reads its options (and the recording to replay), checks that it may listen where it is
// asked to, and runs the server
// until the session of --once ends or SIGINT or SIGTERM arrives (on Windows: Ctrl+C, or WM_CLOSE
// posted to its main thread, which is how a Windows program asks a console program to end).
#include "ctl/recording/RecordingReader.h"
#include "platform/console/ProgramInformation.h"
#include "sim/SimServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QNetworkInterface>
#include <QSocketNotifier>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#ifdef _WIN32
#include <QAbstractNativeEventFilter>

#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// What the console's handler thread asks the main thread to do.
std::function<void()> ConsoleStop;

BOOL WINAPI OnConsoleStop(DWORD) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), ConsoleStop, Qt::QueuedConnection);
    return TRUE;
}

class TCloseMessageFilter : public QAbstractNativeEventFilter {
public:
    explicit TCloseMessageFilter(std::function<void()> Stop) : FStop(std::move(Stop)) {}
    bool nativeEventFilter(const QByteArray&, void* Message, qintptr*) override {
        const auto* Native = static_cast<const MSG*>(Message);
        if (Native->hwnd != nullptr || Native->message != WM_CLOSE)
            return false;
        FStop();
        return true;
    }

private:
    std::function<void()> FStop;
};
#else
int SignalPipe[2] = {-1, -1};

void OnStopSignal(int) {
    const char Byte = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const auto Written = write(SignalPipe[1], &Byte, 1);
}

void InstallStopSignals() {
    if (pipe(SignalPipe) != 0)
        return;
    struct sigaction Action {};
    Action.sa_handler = OnStopSignal;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &Action, nullptr);
    sigaction(SIGTERM, &Action, nullptr);
}
#endif

[[noreturn]] void Fail(const QString& Text, int ExitCode) {
    std::fprintf(stderr, "boardsim: %s\n", qPrintable(Text));
    std::exit(ExitCode);
}

uint64_t ReadCount(const QCommandLineParser& Parser, const QString& Name, uint64_t Maximum) {
    bool Ok = false;
    const qulonglong Value = Parser.value(Name).toULongLong(&Ok);
    if (!Ok || Value > Maximum)
        Fail(QStringLiteral("--%1 takes a whole number from 0 to %2, not \"%3\"")
                 .arg(Name)
                 .arg(Maximum)
                 .arg(Parser.value(Name)),
             2);
    return Value;
}

// A numeric address (or "localhost") that belongs to this machine, so the simulator is never
// reachable from elsewhere by accident. No name is looked up.
QHostAddress ReadListenAddress(const QString& Text) {
    if (Text == QLatin1String("localhost"))
        return QHostAddress(QHostAddress::LocalHost);
    QHostAddress Address;
    if (!Address.setAddress(Text))
        Fail(QStringLiteral("--listen takes a numeric address of this machine, not \"%1\"")
                 .arg(Text),
             2);
    if (Address.isLoopback() || QNetworkInterface::allAddresses().contains(Address))
        return Address;
    Fail(QStringLiteral("%1 is not an address of this machine; boardsim listens only on loopback "
                        "or on a local interface's own address")
             .arg(Text),
         2);
}

constexpr double SlowestSpeed = 0.001;
constexpr double FastestSpeed = 1000;

double ReadSpeed(const QString& Text) {
    bool Ok = false;
    const double Speed = Text.toDouble(&Ok);
    if (!Ok || !std::isfinite(Speed) || Speed < SlowestSpeed || Speed > FastestSpeed)
        Fail(QStringLiteral("--speed takes a number from %1 to %2, not \"%3\"")
                 .arg(SlowestSpeed)
                 .arg(FastestSpeed)
                 .arg(Text),
             2);
    return Speed;
}

TReplaySchedule ReadReplay(const QString& File, std::chrono::milliseconds LineInterval) {
    TReplaySchedule Schedule;
    try {
        Schedule = ComposeReplaySchedule(ReadRecording(File.toStdU16String()), LineInterval);
    } catch (const ERecordingError& Error) {
        Fail(QStringLiteral("--replay: %1").arg(QString::fromStdString(Error.what())), 2);
    }
    if (Schedule.Lines.empty())
        Fail(QStringLiteral("--replay: %1 holds no line to send (only line and bad-report rows "
                            "are replayed)")
                 .arg(File),
             2);
    return Schedule;
}

TSimOptions ReadOptions(const QCoreApplication& App) {
    QCommandLineParser Parser;
    Parser.setApplicationDescription(QStringLiteral(
        "A board simulator for boardterm. It serves one session at a time, reports the board's "
        "state in the board's report lines and takes its pin commands. Lines received are printed "
        "after \"<- \", lines sent after \"-> \", events after \"-- \".\n\n"
        "With --replay it plays a recording to each session from its start instead of its own "
        "reports: a CSV or JSON Lines file of boardctl record, at the pace it was recorded (by "
        "elapsed_s, else by the time column), or a plain text file of lines, one every --interval "
        "milliseconds. Only the line and bad-report rows are sent: the connected and disconnected "
        "rows are not lines the board sent, though the time they took is kept. Pin commands are "
        "answered as ever."));
    const QCommandLineOption HelpOption = Parser.addHelpOption();
    const QCommandLineOption VersionOption = Parser.addVersionOption();
    Parser.addOptions({
        {QStringLiteral("port"),
         QStringLiteral("TCP port to listen on; 0 picks a free one (default 1020)."),
         QStringLiteral("N"), QStringLiteral("1020")},
        {QStringLiteral("listen"),
         QStringLiteral("Local address to listen on (default 127.0.0.1)."), QStringLiteral("ADDR"),
         QStringLiteral("127.0.0.1")},
        {QStringLiteral("interval"),
         QStringLiteral("Milliseconds between analog reports; 0 for none (default 200). With "
                        "--replay: between the lines of a plain text file."),
         QStringLiteral("MS"), QStringLiteral("200")},
        {QStringLiteral("flood"),
         QStringLiteral("Report lines to send as fast as possible when a session opens."),
         QStringLiteral("N"), QStringLiteral("0")},
        {QStringLiteral("replay"),
         QStringLiteral("Play this recording (CSV, JSON Lines or plain text) to each session."),
         QStringLiteral("FILE")},
        {QStringLiteral("speed"),
         QStringLiteral("With --replay: play X times as fast, 0.001 to 1000 (default 1)."),
         QStringLiteral("X"), QStringLiteral("1")},
        {QStringLiteral("loop"),
         QStringLiteral("With --replay: start again at the end, one mean line gap after the "
                        "last line, without end.")},
        {QStringLiteral("once"), QStringLiteral("Exit when the first session has ended.")},
        {QStringLiteral("quiet"), QStringLiteral("Do not print each line received and sent.")},
    });
    // Parsed here rather than by QCommandLineParser::process(), which on Windows shows its help
    // and its errors in a message box whenever the console has no window of its own (a console
    // that Wine gives a program started from a Unix terminal, or a hidden one).
    if (!Parser.parse(App.arguments()))
        Fail(Parser.errorText(), 2);
    if (Parser.isSet(HelpOption)) {
        ShowProgramInformation("boardsim", Parser.helpText().toStdString());
        std::exit(0);
    }
    if (Parser.isSet(VersionOption)) {
        ShowProgramInformation("boardsim",
                               "boardsim " + App.applicationVersion().toStdString() + "\n");
        std::exit(0);
    }
    if (!Parser.positionalArguments().isEmpty())
        Fail(QStringLiteral("unexpected argument \"%1\"").arg(Parser.positionalArguments().first()),
             2);

    TSimOptions Options;
    Options.ListenAddress = ReadListenAddress(Parser.value(QStringLiteral("listen")));
    Options.Port = static_cast<uint16_t>(
        ReadCount(Parser, QStringLiteral("port"), std::numeric_limits<uint16_t>::max()));
    Options.Interval = std::chrono::milliseconds{static_cast<int64_t>(
        ReadCount(Parser, QStringLiteral("interval"), std::numeric_limits<int32_t>::max()))};
    Options.FloodLines =
        ReadCount(Parser, QStringLiteral("flood"), std::numeric_limits<uint64_t>::max());
    Options.Once = Parser.isSet(QStringLiteral("once"));
    Options.Quiet = Parser.isSet(QStringLiteral("quiet"));
    if (Parser.isSet(QStringLiteral("replay"))) {
        if (Options.FloodLines > 0)
            Fail(QStringLiteral("--flood and --replay cannot go together"), 2);
        Options.ReplaySpeed = ReadSpeed(Parser.value(QStringLiteral("speed")));
        Options.ReplayEnd =
            Parser.isSet(QStringLiteral("loop")) ? TReplayEnd::Loop : TReplayEnd::Stop;
        Options.Replay = ReadReplay(Parser.value(QStringLiteral("replay")), Options.Interval);
    } else if (Parser.isSet(QStringLiteral("speed")) || Parser.isSet(QStringLiteral("loop"))) {
        Fail(QStringLiteral("--speed and --loop go with --replay"), 2);
    }
    return Options;
}

} // namespace

int main(int Argc, char** Argv) {
    QCoreApplication App(Argc, Argv);
    QCoreApplication::setApplicationName(QStringLiteral("boardsim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BOARDTERM_VERSION));
#ifndef _WIN32
    // A reader of our output that goes away must not kill the simulator mid-session.
    std::signal(SIGPIPE, SIG_IGN);
#endif

    TSimServer Server(ReadOptions(App));
    QObject::connect(&Server, &TSimServer::Finished, &App, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    if (const auto Error = Server.StartListening())
        Fail(*Error, 1);

    bool Stopping = false;
    const auto Stop = [&] {
        if (Stopping)
            return;
        Stopping = true;
        std::printf("-- stopping\n");
        std::fflush(stdout);
        Server.Stop();
    };
#ifdef _WIN32
    ConsoleStop = Stop;
    SetConsoleCtrlHandler(OnConsoleStop, TRUE);
    TCloseMessageFilter CloseMessages(Stop);
    App.installNativeEventFilter(&CloseMessages);
#else
    InstallStopSignals();
    std::optional<QSocketNotifier> StopNotifier;
    if (SignalPipe[0] >= 0) {
        StopNotifier.emplace(SignalPipe[0], QSocketNotifier::Read);
        QObject::connect(&*StopNotifier, &QSocketNotifier::activated, &Server, [&] {
            StopNotifier->setEnabled(false);
            Stop();
        });
    }
#endif
    return App.exec();
}

// boardsim: a stand-in for the networked board, for trying the terminal without hardware and for
// tests. Reads its options (and the recording to replay), checks that it may listen where it is
// asked to, and runs the server until the session of --once ends or SIGINT or SIGTERM arrives (on
// Windows: Ctrl+C, or WM_CLOSE posted to its main thread, which is how a Windows program asks a
// console program to end).
#include "platform/console/BrokenPipes.h"
#include "platform/console/ProgramInformation.h"
#include "platform/console/StopSignals.h"
#include "recording/RecordingReader.h"
#include "sim/SimServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QNetworkInterface>

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Every failure ends the program with 1: bad usage, a recording that cannot be replayed, a port it
// cannot listen on, a help or version text that cannot be written.
constexpr int FailureStatus = 1;

[[noreturn]] void Fail(const QString& Text) {
    std::fprintf(stderr, "boardsim: %s\n", qPrintable(Text));
    std::exit(FailureStatus);
}

// A usage error, with where to read the usage.
[[noreturn]] void FailUsage(const QString& Text) {
    Fail(Text + QStringLiteral(" (see: boardsim --help)"));
}

// Ends the program once Text is written: with 0, or with 1 when it could not be.
[[noreturn]] void ExitAfterWriting(const QString& Text) {
    if (!ShowProgramInformation("boardsim", Text.toStdString()))
        Fail(QStringLiteral("the text could not be written to standard output"));
    std::exit(0);
}

constexpr const char* ExitStatusHelp =
    "\n"
    "Exit status:\n"
    "  0  stopped by SIGINT or SIGTERM or, with --once, at the end of the session; or the\n"
    "     help or the version printed\n"
    "  1  bad usage (an unknown option, a value not valid, a recording that cannot be\n"
    "     replayed), a port it cannot listen on, or a help or version text that cannot be\n"
    "     written\n";

uint64_t ReadCount(const QCommandLineParser& Parser, const QString& Name, uint64_t Maximum) {
    bool Ok = false;
    const qulonglong Value = Parser.value(Name).toULongLong(&Ok);
    if (!Ok || Value > Maximum)
        FailUsage(QStringLiteral("--%1 takes a whole number from 0 to %2, not \"%3\"")
                      .arg(Name)
                      .arg(Maximum)
                      .arg(Parser.value(Name)));
    return Value;
}

// A numeric address (or "localhost") that belongs to this machine, so the simulator is never
// reachable from elsewhere by accident. No name is looked up.
QHostAddress ReadListenAddress(const QString& Text) {
    if (Text == QLatin1String("localhost"))
        return QHostAddress(QHostAddress::LocalHost);
    QHostAddress Address;
    if (!Address.setAddress(Text))
        FailUsage(QStringLiteral("--listen takes a numeric address of this machine, not \"%1\"")
                      .arg(Text));
    if (Address.isLoopback() || QNetworkInterface::allAddresses().contains(Address))
        return Address;
    FailUsage(QStringLiteral("%1 is not an address of this machine; boardsim listens only on "
                             "loopback or on a local interface's own address")
                  .arg(Text));
}

constexpr double SlowestSpeed = 0.001;
constexpr double FastestSpeed = 1000;

double ReadSpeed(const QString& Text) {
    bool Ok = false;
    const double Speed = Text.toDouble(&Ok);
    if (!Ok || !std::isfinite(Speed) || Speed < SlowestSpeed || Speed > FastestSpeed)
        FailUsage(QStringLiteral("--speed takes a number from %1 to %2, not \"%3\"")
                      .arg(SlowestSpeed)
                      .arg(FastestSpeed)
                      .arg(Text));
    return Speed;
}

TReplaySchedule ReadReplay(const QString& File, std::chrono::milliseconds LineInterval) {
    TReplaySchedule Schedule;
    try {
        Schedule = ComposeReplaySchedule(ReadRecording(File.toStdU16String()), LineInterval);
    } catch (const ERecordingError& Error) {
        Fail(QStringLiteral("--replay: %1").arg(QString::fromStdString(Error.what())));
    }
    if (Schedule.Lines.empty())
        Fail(QStringLiteral("--replay: %1 holds no line to send (only line and bad-report rows "
                            "are replayed)")
                 .arg(File));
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
    // -V as boardterm and boardctl take it, and -v, as Qt's own version option has it.
    const QCommandLineOption VersionOption(
        {QStringLiteral("V"), QStringLiteral("v"), QStringLiteral("version")},
        QStringLiteral("Displays version information."));
    Parser.addOption(VersionOption);
    Parser.addOptions({
        {QStringLiteral("port"),
         QStringLiteral("TCP port to listen on; 0 picks a free one (default 1020, the board's; "
                        "on Linux a port under 1024 takes root)."),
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
    // Parsed here rather than by the parser's own process(), which ends the program with 0 even
    // when its help or version text could not be written, and on Windows shows its help and its
    // errors in a message box whenever the console has no window of its own (a console that Wine
    // gives a program started from a Unix terminal, or a hidden one).
    if (!Parser.parse(App.arguments()))
        FailUsage(Parser.errorText());
    if (Parser.isSet(HelpOption) || Parser.isSet(QStringLiteral("help-all")))
        ExitAfterWriting(Parser.helpText() + QLatin1String(ExitStatusHelp));
    if (Parser.isSet(VersionOption))
        ExitAfterWriting(QCoreApplication::applicationName() + QLatin1Char(' ') +
                         QCoreApplication::applicationVersion() + QLatin1Char('\n'));
    if (!Parser.positionalArguments().isEmpty())
        FailUsage(
            QStringLiteral("unexpected argument \"%1\"").arg(Parser.positionalArguments().first()));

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
            FailUsage(QStringLiteral("--flood and --replay cannot go together"));
        Options.ReplaySpeed = ReadSpeed(Parser.value(QStringLiteral("speed")));
        Options.ReplayEnd =
            Parser.isSet(QStringLiteral("loop")) ? TReplayEnd::Loop : TReplayEnd::Stop;
        Options.Replay = ReadReplay(Parser.value(QStringLiteral("replay")), Options.Interval);
    } else if (Parser.isSet(QStringLiteral("speed")) || Parser.isSet(QStringLiteral("loop"))) {
        FailUsage(QStringLiteral("--speed and --loop go with --replay"));
    }
    return Options;
}

} // namespace

int main(int Argc, char** Argv) {
    QCoreApplication App(Argc, Argv);
    QCoreApplication::setApplicationName(QStringLiteral("boardsim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BOARDTERM_VERSION));
    // A reader of our output that goes away must not end the simulator mid-session.
    IgnoreBrokenPipes();

    TSimServer Server(ReadOptions(App));
    QObject::connect(&Server, &TSimServer::Finished, &App, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    if (const auto Error = Server.StartListening())
        Fail(*Error);

    bool Stopping = false;
    const auto Stop = [&] {
        if (Stopping)
            return;
        Stopping = true;
        std::printf("-- stopping\n");
        std::fflush(stdout);
        Server.Stop();
    };
    const TStopSignals Signals([&](int /*Signal*/) { Stop(); });
    return App.exec();
}

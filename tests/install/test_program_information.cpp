// What the programs say about themselves: --help and --version print and end with 0, and bad usage
// ends with 1, before any window or socket exists, even with no display to be had; Qt's own
// options still start the window, which connects as it always does. Each run has a settings file
// of its own naming a loopback listener, so a window that opens by mistake is caught connecting
// there. Also the window icon built into the program.
#include "app/ProgramIcon.h"
#include "tests/sim/SimProcess.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QHostAddress>
#include <QPixmap>
#include <QTcpServer>
#include <QTest>

#include <optional>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// BOARDTERM_VERSION must reach the compiler as a quoted string literal, since QStringLiteral works
// on literals alone. All three programs are held to this one value, so a program built with
// another version fails its rows.
const QString Version = QStringLiteral(BOARDTERM_VERSION);

// What the started program is told about a display. DISPLAY and WAYLAND_DISPLAY are removed in
// every case, so the environment alone lets a window open just with Offscreen. With the other two,
// a program that goes for a display before it has handled its arguments finds none.
enum class TDisplay { Offscreen, NoneWithXcb, NoneWithPlatformUnset };

// One run of the first table. Status and Error have defaults, so a row for a successful run can
// stop after Output and still demands an exit code of 0 and an empty stderr. A row for bad usage
// gives {} as Output, which demands that nothing at all is printed on stdout.
struct TInformationCase {
    const char* Name;
    QString Program;
    QStringList Arguments;
    TDisplay Display;
    // The whole output, or, where it ends with "...", its start.
    QString Output;
    int Status = 0;
    // The whole of what it says on stderr.
    QString Error = {};
};

// Gives each test its own settings, a listener that plays the board and one QProcess. The tests
// run their tables through that single process object, so a row's program must have ended, by
// itself or through Stop, before the next Start.
class TProgramRun : public testing::Test {
protected:
    // The listener comes first: with no port given, the system picks a free one, and only then is
    // there a number to write into the settings. A fatal failure here keeps the test body from
    // running, so no program starts without a listener to catch it.
    void SetUp() override {
        ASSERT_TRUE(FBoard.listen(QHostAddress::LocalHost));
        FEnvironment.WriteMainSettings(std::to_string(FBoard.serverPort()));
    }

    // Starts Program with a display setup of its own, whatever the tests themselves run under. The
    // ASSERT at the end leaves only this method, not the test that called it; the caller notices a
    // failed start by its own wait for the end or for a connection.
    void Start(const QString& Program, const QStringList& Arguments, TDisplay Display) {
        QProcessEnvironment Environment = GuardedEnvironment();
        // A developer's desktop session would otherwise be inherited, and the rows without a
        // display would find one.
        Environment.remove(QStringLiteral("DISPLAY"));
        Environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        switch (Display) {
        case TDisplay::Offscreen:
            Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            break;
        case TDisplay::NoneWithXcb:
            Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            break;
        case TDisplay::NoneWithPlatformUnset:
            // The variable is removed rather than left alone, because an inherited value would
            // name a platform in the one case that is about none being named.
            Environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
            break;
        }
        // QProcess uses the environment and the working directory when it starts the program, so
        // both must be set before start().
        FProcess.setProcessEnvironment(Environment);
        FProcess.setWorkingDirectory(
            QString::fromStdString(FEnvironment.WorkingDirectory().string()));
        FProcess.start(Program, Arguments);
        ASSERT_TRUE(FProcess.waitForStarted(10000));
    }

    // Tells whether a program has connected, waiting up to Milliseconds if none has yet. The
    // system completes connections to a listening socket by itself, so one made while the test was
    // busy elsewhere is still found, even with a wait of 0. The connection is not taken from the
    // queue: later calls give true again until someone removes it.
    bool BoardWasConnected(int Milliseconds) {
        return FBoard.hasPendingConnections() || FBoard.waitForNewConnection(Milliseconds);
    }

    // Ends a program that would run on, such as an open window. Killing gives it no chance to go
    // through its normal close. The wait is needed because QProcess refuses to start again while
    // its program runs. Does nothing when the program has already ended, so it can be called
    // twice.
    void Stop() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }

    // Runs after a failed ASSERT too, so a window left open by a failing row does not outlive its
    // test.
    void TearDown() override { Stop(); }

    // Members are destroyed in reverse order: the process goes first, then the listener, and the
    // environment last.
    TTestEnvironment FEnvironment;
    QTcpServer FBoard;
    QProcess FProcess;
};

// One convention for the three programs: -h/--help and -V/--version print and end with 0 (-v too,
// where the program had it), and bad usage (an unknown option or argument, a bad value) ends with
// 1 and one line on stderr naming it; all before any window or socket exists. Guards boardterm
// -V, which opened the window and connected, and boardsim's bad values, which ended with 2.
TEST_F(TProgramRun, EachProgramsCommandLineEndsAsItsTableSaysWithoutWindowOrSocket) {
    const QString Terminal = BuiltProgram(QStringLiteral("app/boardterm"));
    const QString Simulator = BuiltProgram(QStringLiteral("sim/boardsim"));
    const QString Companion = BuiltProgram(QStringLiteral("ctl/boardctl"));
    // The line end is part of the text because the comparison is exact: a missing line end or an
    // extra line fails the row.
    const QString TerminalVersion = "boardterm " + Version + "\n";
    const QString SimulatorVersion = "boardsim " + Version + "\n";
    // The rows with two arguments also fix the order of judging: "-x --help" fails on -x although
    // help is asked for after it, while "-style fusion --version" passes over the Qt option
    // together with its value. "-version" with one dash must not be taken for -v.
    const TInformationCase Cases[] = {
        {"terminal --version, where a window could open",
         Terminal,
         {"--version"},
         TDisplay::Offscreen,
         TerminalVersion},
        {"terminal -V", Terminal, {"-V"}, TDisplay::Offscreen, TerminalVersion},
        {"terminal -v", Terminal, {"-v"}, TDisplay::Offscreen, TerminalVersion},
        {"terminal --version with no display, xcb asked for",
         Terminal,
         {"--version"},
         TDisplay::NoneWithXcb,
         TerminalVersion},
        {"terminal --version with no display and no platform named",
         Terminal,
         {"--version"},
         TDisplay::NoneWithPlatformUnset,
         TerminalVersion},
        {"terminal --version after a Qt option",
         Terminal,
         {"-style", "fusion", "--version"},
         TDisplay::NoneWithXcb,
         TerminalVersion},
        {"terminal -V after Qt options written as Qt takes them",
         Terminal,
         {"--platform", "offscreen", "-style=fusion", "-reverse", "-V"},
         TDisplay::NoneWithXcb,
         TerminalVersion},
        {"terminal --help", Terminal, {"--help"}, TDisplay::Offscreen, "Usage: boardterm ..."},
        {"terminal -h with no display",
         Terminal,
         {"-h"},
         TDisplay::NoneWithXcb,
         "Usage: boardterm ..."},
        {"terminal, an option it does not know",
         Terminal,
         {"--no-such-option"},
         TDisplay::Offscreen,
         {},
         1,
         "boardterm: unknown option \"--no-such-option\" (see: boardterm --help)\n"},
        {"terminal, a mistyped version option",
         Terminal,
         {"-version"},
         TDisplay::Offscreen,
         {},
         1,
         "boardterm: unknown option \"-version\" (see: boardterm --help)\n"},
        {"terminal, an unknown option before --help",
         Terminal,
         {"-x", "--help"},
         TDisplay::Offscreen,
         {},
         1,
         "boardterm: unknown option \"-x\" (see: boardterm --help)\n"},
        {"terminal, an argument where it takes none",
         Terminal,
         {"192.0.2.1"},
         TDisplay::Offscreen,
         {},
         1,
         "boardterm: unexpected argument \"192.0.2.1\" (see: boardterm --help)\n"},
        {"terminal, a Qt option without its value",
         Terminal,
         {"-platform"},
         TDisplay::Offscreen,
         {},
         1,
         "boardterm: option -platform needs a value (see: boardterm --help)\n"},
        {"terminal, an unknown option with no display to be had",
         Terminal,
         {"--bogus"},
         TDisplay::NoneWithXcb,
         {},
         1,
         "boardterm: unknown option \"--bogus\" (see: boardterm --help)\n"},
        {"simulator --version",
         Simulator,
         {"--version"},
         TDisplay::NoneWithPlatformUnset,
         SimulatorVersion},
        {"simulator -V", Simulator, {"-V"}, TDisplay::NoneWithPlatformUnset, SimulatorVersion},
        {"simulator -v", Simulator, {"-v"}, TDisplay::NoneWithPlatformUnset, SimulatorVersion},
        {"simulator --help",
         Simulator,
         {"--help"},
         TDisplay::NoneWithPlatformUnset,
         "Usage: " + QDir::toNativeSeparators(Simulator) + " [options]..."},
        {"simulator -h", Simulator, {"-h"}, TDisplay::NoneWithPlatformUnset, "Usage: ..."},
        {"simulator, an option it does not know",
         Simulator,
         {"--no-such-option"},
         TDisplay::NoneWithPlatformUnset,
         {},
         1,
         "boardsim: Unknown option 'no-such-option'. (see: boardsim --help)\n"},
        {"simulator, a bad value",
         Simulator,
         {"--interval", "soon"},
         TDisplay::NoneWithPlatformUnset,
         {},
         1,
         "boardsim: --interval takes a whole number from 0 to 2147483647, not \"soon\" (see: "
         "boardsim --help)\n"},
        {"simulator, an argument where it takes none",
         Simulator,
         {"extra"},
         TDisplay::NoneWithPlatformUnset,
         {},
         1,
         "boardsim: unexpected argument \"extra\" (see: boardsim --help)\n"},
        {"companion --version",
         Companion,
         {"--version"},
         TDisplay::NoneWithPlatformUnset,
         "boardctl " + Version + "\n"},
        {"companion -V",
         Companion,
         {"-V"},
         TDisplay::NoneWithPlatformUnset,
         "boardctl " + Version + "\n"},
        {"companion --help",
         Companion,
         {"--help"},
         TDisplay::NoneWithPlatformUnset,
         "Usage: boardctl COMMAND ..."},
        {"companion -h", Companion, {"-h"}, TDisplay::NoneWithPlatformUnset, "Usage: ..."},
        {"companion, an option it does not know",
         Companion,
         {"--no-such-option"},
         TDisplay::NoneWithPlatformUnset,
         {},
         1,
         "boardctl: unknown command \"--no-such-option\" (see: boardctl --help)\n"},
        {"companion, a command's option it does not know",
         Companion,
         {"watch", "--no-such-option", "127.0.0.1"},
         TDisplay::NoneWithPlatformUnset,
         {},
         1,
         "boardctl: watch: Unknown option 'no-such-option'. (see: boardctl watch --help)\n"},
        {"companion, a bad value",
         Companion,
         {"send", "127.0.0.1", "x", "--timeout", "soon"},
         TDisplay::NoneWithPlatformUnset,
         {},
         1,
         "boardctl: send: --timeout takes seconds above 0 (such as 5 or 0.5), not \"soon\" (see: "
         "boardctl send --help)\n"},
    };
    for (const TInformationCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Start(Case.Program, Case.Arguments, Case.Display);
        // A program that opened its window by mistake would not end by itself. It runs into this
        // limit, the test stops at that row, and TearDown kills it.
        ASSERT_TRUE(FProcess.waitForFinished(20000));
        // Checked beside the exit code because QProcess gives a meaningful code only for a normal
        // exit; after a crash the number says nothing.
        EXPECT_EQ(FProcess.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(FProcess.exitCode(), Case.Status);
        // A Windows program's text output ends its lines with CR LF.
        const QString Output =
            QString::fromLocal8Bit(FProcess.readAllStandardOutput()).replace("\r\n", "\n");
        const QString Error =
            QString::fromLocal8Bit(FProcess.readAllStandardError()).replace("\r\n", "\n");
        // Takes off the three dots and compares the start: "Usage: boardterm ..." demands output
        // that begins with "Usage: boardterm ", and whatever follows is free to change.
        if (Case.Output.endsWith(QLatin1String("...")))
            EXPECT_TRUE(Output.startsWith(Case.Output.chopped(3))) << Output.toStdString();
        else
            EXPECT_EQ(Output, Case.Output);
        // Compared whole, also when empty: a complaint from Qt about a missing display would fail
        // a --version row even if the version was printed and the code was 0.
        EXPECT_EQ(Error, Case.Error);
        // No waiting is needed: the program has ended, so a connection it made is already queued
        // at the listener.
        EXPECT_FALSE(BoardWasConnected(0));
    }
}

// /dev/full and a closed descriptor are POSIX's; a windowed program on Windows has no output of
// its own to fail.
#ifndef _WIN32
// Guards the help and version that ended with 0 when their text went nowhere: each program ends
// as its table of exit statuses says, boardterm and boardsim with 1, boardctl with 5 (cannot write
// the output), its commands' help too.
TEST_F(TProgramRun, HelpAndVersionEndWithAFailureWhenTheirTextCannotBeWritten) {
    // Two ways for output to fail. /dev/full opens normally and refuses the data when it is
    // written, which buffered output may notice only at its flush; with Closed there is no
    // descriptor to write to at all.
    enum class TOutput { Full, Closed };
    struct TCase {
        const char* Name;
        QString Program;
        QStringList Arguments;
        TOutput Output;
        int Status;
    };
    const QString Terminal = BuiltProgram(QStringLiteral("app/boardterm"));
    const QString Simulator = BuiltProgram(QStringLiteral("sim/boardsim"));
    const QString Companion = BuiltProgram(QStringLiteral("ctl/boardctl"));
    const TCase Cases[] = {
        {"terminal --help on /dev/full", Terminal, {"--help"}, TOutput::Full, 1},
        {"terminal --version on /dev/full", Terminal, {"--version"}, TOutput::Full, 1},
        {"terminal --help, output closed", Terminal, {"--help"}, TOutput::Closed, 1},
        {"terminal --version, output closed", Terminal, {"--version"}, TOutput::Closed, 1},
        {"simulator --help on /dev/full", Simulator, {"--help"}, TOutput::Full, 1},
        {"simulator --version on /dev/full", Simulator, {"--version"}, TOutput::Full, 1},
        {"simulator --help, output closed", Simulator, {"--help"}, TOutput::Closed, 1},
        {"simulator --version, output closed", Simulator, {"--version"}, TOutput::Closed, 1},
        {"companion --help on /dev/full", Companion, {"--help"}, TOutput::Full, 5},
        {"companion --version on /dev/full", Companion, {"--version"}, TOutput::Full, 5},
        {"companion --help, output closed", Companion, {"--help"}, TOutput::Closed, 5},
        {"companion -V, output closed", Companion, {"-V"}, TOutput::Closed, 5},
        {"companion plot --help on /dev/full", Companion, {"plot", "--help"}, TOutput::Full, 5},
        {"companion watch -h, output closed", Companion, {"watch", "-h"}, TOutput::Closed, 5},
    };
    // The output file and the child modifier stay set on FProcess from row to row, and Start
    // touches neither. So each branch sets both, undoing what the row before it may have left.
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        if (Case.Output == TOutput::Full) {
            FProcess.setStandardOutputFile(QStringLiteral("/dev/full"));
            FProcess.setChildProcessModifier({});
        } else {
            FProcess.setStandardOutputFile(QString());
            // The modifier runs in the child, between fork and exec and after Qt has set up its
            // streams. It therefore closes the program's stdout, not the test's. Only calls that
            // are allowed after a fork, such as close, belong in it.
            FProcess.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
        }
        Start(Case.Program, Case.Arguments, TDisplay::NoneWithXcb);
        ASSERT_TRUE(FProcess.waitForFinished(20000));
        EXPECT_EQ(FProcess.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(FProcess.exitCode(), Case.Status);
        // One line on stderr says why.
        EXPECT_EQ(FProcess.readAllStandardError().count('\n'), 1);
        EXPECT_FALSE(BoardWasConnected(0));
    }
}
#endif

// Looks for the names alone, so the wording and layout of the help can change freely. The exit
// code is left to the table above.
TEST_F(TProgramRun, TheHelpNamesTheOptionsAndTheSettingsFile) {
    Start(BuiltProgram(QStringLiteral("app/boardterm")), {"--help"}, TDisplay::NoneWithXcb);
    ASSERT_TRUE(FProcess.waitForFinished(20000));
    const QString Output = QString::fromLocal8Bit(FProcess.readAllStandardOutput());
    for (const char* Text : {"--help", "--version", "ICS/boardterm.ini", "TrafficServer"})
        EXPECT_TRUE(Output.contains(QLatin1String(Text))) << Text;
}

// A program started on Windows reads the settings of the user's own data folder, which no
// variable steers: it cannot be pointed at this test's listener.
#ifndef _WIN32
TEST_F(TProgramRun, QtsOwnOptionsStillOpenTheWindowAndConnect) {
    struct TCase {
        const char* Name;
        QStringList Arguments;
        TDisplay Display;
    };
    // The two rows with NoneWithXcb put xcb into the environment and leave no display. Their
    // window can open only if the offscreen option on the command line reaches Qt and wins over
    // the variable.
    const TCase Cases[] = {
        {"no argument", {}, TDisplay::Offscreen},
        {"Qt's own -platform", {"-platform", "offscreen"}, TDisplay::NoneWithXcb},
        {"-platform with two dashes", {"--platform", "offscreen"}, TDisplay::NoneWithXcb},
        {"-style and its value", {"-style", "fusion"}, TDisplay::Offscreen},
        {"-style=NAME", {"-style=fusion"}, TDisplay::Offscreen},
        {"a flag of Qt's", {"-reverse"}, TDisplay::Offscreen},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Start(BuiltProgram(QStringLiteral("app/boardterm")), Case.Arguments, Case.Display);
        // An EXPECT, not an ASSERT: after a miss the program is still stopped and the remaining
        // rows still run.
        EXPECT_TRUE(BoardWasConnected(20000));
        // Stopped before the queue is emptied, so that the window cannot connect once more behind
        // the loop.
        Stop();
        // A connection left in the queue would satisfy BoardWasConnected at once in the next row,
        // which would then pass even if its program never connected.
        while (FBoard.hasPendingConnections())
            delete FBoard.nextPendingConnection();
    }
}
#endif

// Uses no fixture, as it starts no program. QPixmap does need a QGuiApplication to exist in the
// test program.
TEST(ProgramIcon, IsTheDrawingAt256PixelsWithAnOpaqueMiddle) {
    const QIcon Icon = ProgramIcon();
    ASSERT_FALSE(Icon.isNull());
    EXPECT_TRUE(Icon.availableSizes().contains(QSize(256, 256)));
    const QImage Image = Icon.pixmap(QSize(256, 256)).toImage();
    // QIcon may return a smaller picture than asked for instead of enlarging one. The size is
    // settled first, so that the pixel positions below, counted from 0 to 255, lie inside the
    // image.
    ASSERT_EQ(Image.size(), QSize(256, 256));
    // Together with the corner check this rules out both an empty picture, whose middle would be
    // transparent, and a plain filled square, whose corner would be opaque.
    EXPECT_EQ(qAlpha(Image.pixel(128, 128)), 255);
    // The corners lie outside the board's rounded outline.
    EXPECT_EQ(qAlpha(Image.pixel(0, 0)), 0);
}

} // namespace

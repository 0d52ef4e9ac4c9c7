// What the programs say about themselves: --help and --version print and end with 0 before any
// window or socket exists, even with no display to be had; any other argument still starts the
// window, which connects as it always does. Each run has a settings file of its own naming a
// loopback listener, so a window that opens by mistake is caught connecting there. Also the
// window icon built into the program.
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

const QString Version = QStringLiteral(BOARDTERM_VERSION);

enum class TDisplay { Offscreen, NoneWithXcb, NoneWithPlatformUnset };

struct TInformationCase {
    const char* Name;
    QString Program;
    QStringList Arguments;
    TDisplay Display;
    // The whole output, or, where it ends with "...", its start.
    QString Output;
};

class TProgramRun : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FBoard.listen(QHostAddress::LocalHost));
        FEnvironment.WriteMainSettings(std::to_string(FBoard.serverPort()));
    }

    void Start(const QString& Program, const QStringList& Arguments, TDisplay Display) {
        QProcessEnvironment Environment = GuardedEnvironment();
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
            Environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
            break;
        }
        FProcess.setProcessEnvironment(Environment);
        FProcess.setWorkingDirectory(
            QString::fromStdString(FEnvironment.WorkingDirectory().string()));
        FProcess.start(Program, Arguments);
        ASSERT_TRUE(FProcess.waitForStarted(10000));
    }

    bool BoardWasConnected(int Milliseconds) {
        return FBoard.hasPendingConnections() || FBoard.waitForNewConnection(Milliseconds);
    }

    void Stop() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }

    void TearDown() override { Stop(); }

    TTestEnvironment FEnvironment;
    QTcpServer FBoard;
    QProcess FProcess;
};

TEST_F(TProgramRun, HelpAndVersionPrintAndEndWithoutWindowOrSocket) {
    const QString Terminal = BuiltProgram(QStringLiteral("app/boardterm"));
    const QString Simulator = BuiltProgram(QStringLiteral("sim/boardsim"));
    const TInformationCase Cases[] = {
        {"terminal --version, where a window could open",
         Terminal,
         {"--version"},
         TDisplay::Offscreen,
         "boardterm " + Version + "\n"},
        {"terminal -v", Terminal, {"-v"}, TDisplay::Offscreen, "boardterm " + Version + "\n"},
        {"terminal --version with no display, xcb asked for",
         Terminal,
         {"--version"},
         TDisplay::NoneWithXcb,
         "boardterm " + Version + "\n"},
        {"terminal --version with no display and no platform named",
         Terminal,
         {"--version"},
         TDisplay::NoneWithPlatformUnset,
         "boardterm " + Version + "\n"},
        {"terminal --version after a Qt option",
         Terminal,
         {"-style", "fusion", "--version"},
         TDisplay::NoneWithXcb,
         "boardterm " + Version + "\n"},
        {"terminal --help", Terminal, {"--help"}, TDisplay::Offscreen, "Usage: boardterm ..."},
        {"terminal -h with no display",
         Terminal,
         {"-h"},
         TDisplay::NoneWithXcb,
         "Usage: boardterm ..."},
        {"simulator --version",
         Simulator,
         {"--version"},
         TDisplay::NoneWithPlatformUnset,
         "boardsim " + Version + "\n"},
        {"simulator --help",
         Simulator,
         {"--help"},
         TDisplay::NoneWithPlatformUnset,
         "Usage: " + QDir::toNativeSeparators(Simulator) + " [options]..."},
    };
    for (const TInformationCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Start(Case.Program, Case.Arguments, Case.Display);
        ASSERT_TRUE(FProcess.waitForFinished(20000));
        EXPECT_EQ(FProcess.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(FProcess.exitCode(), 0) << FProcess.readAllStandardError().toStdString();
        // A Windows program's text output ends its lines with CR LF.
        const QString Output =
            QString::fromLocal8Bit(FProcess.readAllStandardOutput()).replace("\r\n", "\n");
        if (Case.Output.endsWith(QLatin1String("...")))
            EXPECT_TRUE(Output.startsWith(Case.Output.chopped(3))) << Output.toStdString();
        else
            EXPECT_EQ(Output, Case.Output);
        EXPECT_FALSE(BoardWasConnected(0));
    }
}

// /dev/full and a closed descriptor are POSIX's; a windowed program on Windows has no output of
// its own to fail.
#ifndef _WIN32
// Guards the help and version that ended with 0 when their text went nowhere.
TEST_F(TProgramRun, HelpAndVersionEndWithAFailureWhenTheirTextCannotBeWritten) {
    enum class TOutput { Full, Closed };
    struct TCase {
        const char* Name;
        QString Program;
        const char* Argument;
        TOutput Output;
    };
    const QString Terminal = BuiltProgram(QStringLiteral("app/boardterm"));
    const QString Simulator = BuiltProgram(QStringLiteral("sim/boardsim"));
    const TCase Cases[] = {
        {"terminal --help on /dev/full", Terminal, "--help", TOutput::Full},
        {"terminal --version on /dev/full", Terminal, "--version", TOutput::Full},
        {"terminal --help, output closed", Terminal, "--help", TOutput::Closed},
        {"terminal --version, output closed", Terminal, "--version", TOutput::Closed},
        {"simulator --help on /dev/full", Simulator, "--help", TOutput::Full},
        {"simulator --version on /dev/full", Simulator, "--version", TOutput::Full},
        {"simulator --help, output closed", Simulator, "--help", TOutput::Closed},
        {"simulator --version, output closed", Simulator, "--version", TOutput::Closed},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        if (Case.Output == TOutput::Full) {
            FProcess.setStandardOutputFile(QStringLiteral("/dev/full"));
            FProcess.setChildProcessModifier({});
        } else {
            FProcess.setStandardOutputFile(QString());
            FProcess.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
        }
        Start(Case.Program, {QString::fromLatin1(Case.Argument)}, TDisplay::NoneWithXcb);
        ASSERT_TRUE(FProcess.waitForFinished(20000));
        EXPECT_EQ(FProcess.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(FProcess.exitCode(), 0);
        EXPECT_FALSE(BoardWasConnected(0));
    }
}
#endif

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
TEST_F(TProgramRun, AnyOtherArgumentStillOpensTheWindowAndConnects) {
    struct TCase {
        const char* Name;
        QStringList Arguments;
        TDisplay Display;
    };
    const TCase Cases[] = {
        {"an argument the program does not know", {"--no-such-option"}, TDisplay::Offscreen},
        {"Qt's own -platform", {"-platform", "offscreen"}, TDisplay::NoneWithXcb},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Start(BuiltProgram(QStringLiteral("app/boardterm")), Case.Arguments, Case.Display);
        EXPECT_TRUE(BoardWasConnected(20000));
        Stop();
        while (FBoard.hasPendingConnections())
            delete FBoard.nextPendingConnection();
    }
}
#endif

TEST(ProgramIcon, IsTheDrawingAt256PixelsWithAnOpaqueMiddle) {
    const QIcon Icon = ProgramIcon();
    ASSERT_FALSE(Icon.isNull());
    EXPECT_TRUE(Icon.availableSizes().contains(QSize(256, 256)));
    const QImage Image = Icon.pixmap(QSize(256, 256)).toImage();
    ASSERT_EQ(Image.size(), QSize(256, 256));
    EXPECT_EQ(qAlpha(Image.pixel(128, 128)), 255);
    // The corners lie outside the board's rounded outline.
    EXPECT_EQ(qAlpha(Image.pixel(0, 0)), 0);
}

} // namespace

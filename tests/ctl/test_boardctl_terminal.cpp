// The real boardctl on a terminal: script(1) runs it on a pseudo-terminal of its own, so its
// stdout and stderr are terminals. watch --state draws its live table in place, at most 10 times
// a second through a flood, and ends with Ctrl+C typed at the terminal; record shows its status
// line on stderr there.
#include "tests/ctl/BoardctlProcess.h"

#include "tests/sim/SimProcess.h"
#include "tests/support/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

class TTerminalTest : public testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
            GTEST_SKIP() << "script(1) is not installed, so no terminal can be had here";
    }

    // boardctl with Arguments on a terminal; what the terminal shows comes on stdout. script(1)
    // starts the command through $SHELL; the shell execs boardctl, so that Ctrl+C reaches
    // boardctl alone (a shell waiting for it would die of the SIGINT itself, as dash does).
    void Start(const QStringList& Arguments) {
        QStringList Quoted;
        for (const QString& Argument :
             QStringList{BuiltProgram(QStringLiteral("ctl/boardctl"))} + Arguments)
            Quoted.append(QLatin1Char('\'') + Argument + QLatin1Char('\''));
        QProcessEnvironment Environment = GuardedEnvironment();
        Environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
        Terminal.setProcessEnvironment(Environment);
        Terminal.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&Terminal, &QProcess::readyReadStandardOutput, &Terminal,
                         [this] { Shown += Terminal.readAllStandardOutput(); });
        Terminal.start(QStringLiteral("script"),
                       {"-q", "-e", "-c", "exec " + Quoted.join(' '), "/dev/null"});
        ASSERT_TRUE(Terminal.waitForStarted(10000));
    }

    // Ctrl+C typed at the terminal, and the end it brings.
    void TypeControlC() {
        Terminal.write("\x03");
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return Terminal.state() == QProcess::NotRunning; }, 10000));
        Shown += Terminal.readAllStandardOutput();
    }

    QProcess Terminal;
    QByteArray Shown;
};

TEST_F(TTerminalTest, WatchStateDrawsItsTableInPlaceAtMostTenTimesASecond) {
    TSimProcess Sim({"--flood", "3000000", "--interval", "0", "--quiet"});
    ASSERT_TRUE(Sim.Start());
    QElapsedTimer Clock;
    Clock.start();
    Start({"watch", "--state", QStringLiteral("127.0.0.1:%1").arg(Sim.Port())});
    // The full report first, then the flood's analog readings.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shown.count("\x1b[H") >= 8; }, 10000));
    TypeControlC();
    const double Seconds = static_cast<double>(Clock.elapsed()) / 1000.0;
    EXPECT_EQ(Terminal.exitCode(), 0) << Shown.toStdString();
    // Cleared once, then the cursor sent home for each redraw.
    EXPECT_EQ(Shown.count("\x1b[2J"), 1);
    const qsizetype Redraws = Shown.count("\x1b[H");
    // One redraw each 100 ms at most from the first, and the last state once more at the end.
    EXPECT_LE(static_cast<double>(Redraws), Seconds * 10 + 2) << Redraws << " in " << Seconds;
    const QByteArray Last = Shown.mid(Shown.lastIndexOf("\x1b[H"));
    EXPECT_TRUE(Last.contains("connected")) << Last.toStdString();
    EXPECT_TRUE(Last.contains("A0")) << Last.toStdString();
    // Every pin has been reported as off; no entry is left unknown but none.
    EXPECT_TRUE(Last.contains("   0   0   0   0   0   0   0   0")) << Last.toStdString();
    EXPECT_FALSE(Shown.contains("boardctl: "));
}

TEST_F(TTerminalTest, RecordShowsItsStatusLineOnATerminal) {
    TLoopbackPeer Peer;
    QTemporaryDir Folder;
    Start({"record", QStringLiteral("127.0.0.1:%1").arg(Peer.Port()), "-o",
           Folder.filePath("r.csv")});
    ASSERT_TRUE(Peer.WaitForClient());
    Peer.Send("A 0 1\r\nA 0 2\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shown.contains("2 lines"); }, 10000))
        << Shown.toStdString();
    TypeControlC();
    EXPECT_EQ(Terminal.exitCode(), 0);
    // Redrawn in place on one line: a carriage return, then the line cleared.
    EXPECT_TRUE(Shown.contains("\r\x1b[K00:00:0")) << Shown.toStdString();
    EXPECT_TRUE(Shown.contains("lines/s")) << Shown.toStdString();
}

} // namespace

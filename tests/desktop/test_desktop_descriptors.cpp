// The real program under a low limit on open files, on a desktop of its own (Xvfb with openbox).
// Fault found: with 13 to 15 descriptors the window showed, but its closing box was never painted
// and Return did not answer it: the box's shared-memory segment came as a descriptor the X
// connection could not take, which broke the connection, and the program could not be ended
// from its window (or a thread of Qt's could not start, and the program died of it). Under such a
// limit the program now says so and ends at once, before any window; with the limit just high
// enough it runs and closes as a person closes it.
#include "tests/desktop/XDesktop.h"

#include "tests/sim/SimProcess.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QTest>

#include <sys/resource.h>

namespace {

class TDescriptorLimitTest : public testing::Test {
protected:
    void SetUp() override {
        QString Failure;
        ASSERT_TRUE(Desktop.Start(Failure)) << Failure.toStdString();
        Env.WriteMainSettings(Peer.PortText());
    }

    // Starts the program with at most Limit descriptors, soft and hard, as `ulimit -n` sets.
    void Start(QProcess& Terminal, rlim_t Limit) {
        QProcessEnvironment Environment = Desktop.Environment();
        Environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           QString::fromStdString(Env.DataHome().string()));
        Terminal.setProcessEnvironment(Environment);
        Terminal.setWorkingDirectory(QString::fromStdString(Env.WorkingDirectory().string()));
        Terminal.setChildProcessModifier([Limit] {
            const rlimit Files{Limit, Limit};
            ::setrlimit(RLIMIT_NOFILE, &Files);
        });
        Terminal.start(BuiltProgram(QStringLiteral("app/boardterm")), {});
        ASSERT_TRUE(Terminal.waitForStarted(10000));
    }

    TXDesktop Desktop;
    TTestEnvironment Env;
    TLoopbackPeer Peer;
};

TEST_F(TDescriptorLimitTest, UnderALowLimitTheProgramSaysSoAndEndsBeforeAnyWindow) {
    for (const rlim_t Limit : {13, 14, 15, 16, 32}) {
        SCOPED_TRACE("at most " + std::to_string(Limit) + " descriptors");
        QProcess Terminal;
        Start(Terminal, Limit);
        bool WindowShown = false;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                WindowShown =
                    WindowShown || !Desktop.VisibleWindows(QStringLiteral("boardterm")).isEmpty();
                return Terminal.state() == QProcess::NotRunning;
            },
            20000))
            << "the program did not end";
        if (Terminal.state() != QProcess::NotRunning) {
            Terminal.kill();
            Terminal.waitForFinished(5000);
        }
        EXPECT_FALSE(WindowShown) << "a window it could not be sure to close";
        EXPECT_EQ(Terminal.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(Terminal.exitCode(), 1);
        const QString Said = QString::fromLocal8Bit(Terminal.readAllStandardError());
        EXPECT_TRUE(Said.contains(QLatin1String("ulimit -n"))) << Said.toStdString();
        EXPECT_FALSE(Peer.HasClient());
    }
}

} // namespace

// The display a desktop test claims, beside an X server of another network namespace (as another
// test run's would be). Fault found: the end-to-end test's terminal once could not connect to
// its display :0. Xvfb's own pick (-displayfd) starts from :0 and, inside a network namespace,
// sees neither the servers of other namespaces nor their lock files: it took a display another
// run's server held, and replaced that server's socket file (as any such server still may).
#include "tests/desktop/XDesktop.h"

#include "tests/sim/SimProcess.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

namespace {

TEST(DesktopDisplay, IsNoneThatAServerOfAnotherNamespaceHolds) {
    // The other run's server: in a network namespace of its own, on the display Xvfb picks, with
    // a screen of another size.
    QTemporaryDir Scratch;
    ASSERT_TRUE(Scratch.isValid());
    TChildProcess Other;
    Other->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Other->start(QStringLiteral("unshare"), {"-n", "Xvfb", "-displayfd", "1", "-screen", "0",
                                             "640x480x24", "-nolisten", "tcp"});
    if (!Other->waitForStarted(10000) ||
        !QTest::qWaitFor(
            [&] { return Other->canReadLine() || Other->state() == QProcess::NotRunning; },
            20000) ||
        !Other->canReadLine())
        GTEST_SKIP() << "no X server could be started in a network namespace of its own";
    const QString OtherDisplay =
        QStringLiteral(":") + QString::fromLatin1(Other->readLine().trimmed());

    TXDesktop Desktop;
    QString Failure;
    ASSERT_TRUE(Desktop.Start(Failure)) << Failure.toStdString();
    const QString Display = Desktop.Environment().value(QStringLiteral("DISPLAY"));
    EXPECT_NE(Display, OtherDisplay);
    // Its own server answers there while the other one stands.
    EXPECT_EQ(Desktop.RunTool(QStringLiteral("xdotool"), {"getdisplaygeometry"}).trimmed(),
              "1024 768");
    // Ended as a server is ended, so that it takes its socket file with it.
    Other->terminate();
    EXPECT_TRUE(Other->waitForFinished(10000));
}

} // namespace

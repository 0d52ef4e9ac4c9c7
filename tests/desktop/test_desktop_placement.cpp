// The window's placement on a real desktop, Xvfb with openbox framing the window: the real
// program starts again and again over one settings file and is closed each time as a person
// closes it (Alt+F4, then Return on the closing notice). Each time the window, frame included,
// stands where the file says, and the placement saved is the one it started with.
// Fault found: each run moved the window 20 pixels up and made it 25 pixels taller, because the
// frame's size was taken before the window manager had framed the window; and a saved Top=0,
// Left=0 was not applied.
#include "tests/desktop/XDesktop.h"

#include "platform/ini/IniStore.h"
#include "tests/sim/SimProcess.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QTest>

#include <functional>
#include <optional>
#include <ostream>
#include <string>

QT_BEGIN_NAMESPACE
// So that a failed comparison shows the rectangles.
inline void PrintTo(const QRect& Rectangle, std::ostream* Out) {
    *Out << "top " << Rectangle.top() << ", left " << Rectangle.left() << ", " << Rectangle.width()
         << " x " << Rectangle.height();
}
QT_END_NAMESPACE

namespace {

std::string PlacementLines(const QRect& Outer) {
    return "[Window]\r\nTop=" + std::to_string(Outer.top()) +
           "\r\nLeft=" + std::to_string(Outer.left()) +
           "\r\nWidth=" + std::to_string(Outer.width()) +
           "\r\nHeight=" + std::to_string(Outer.height()) + "\r\n";
}

class TDesktopPlacementTest : public testing::Test {
protected:
    void SetUp() override {
        QString Failure;
        ASSERT_TRUE(Desktop.Start(Failure)) << Failure.toStdString();
    }

    // The placement in the settings file, as a rectangle; nothing when a key is missing.
    std::optional<QRect> SavedPlacement() const {
        const TIniStore Store(Env.MainSettingsFile());
        const auto Value = [&](const char* Key) { return Store.ReadInteger("Window", Key); };
        if (!Value("Top") || !Value("Left") || !Value("Width") || !Value("Height"))
            return std::nullopt;
        return QRect(*Value("Left"), *Value("Top"), *Value("Width"), *Value("Height"));
    }

    // Runs the program on the settings file as it stands, waits until its window has settled
    // (at Expected, or where Settled says, when given), closes it as a person would and returns
    // where the window stood.
    std::optional<QRect> RunAndClose(std::optional<QRect> Expected,
                                     const std::function<bool(const QRect&)>& Settled = {}) {
        QProcess Terminal;
        QProcessEnvironment Environment = Desktop.Environment();
        Environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           QString::fromStdString(Env.DataHome().string()));
        Terminal.setProcessEnvironment(Environment);
        Terminal.setWorkingDirectory(QString::fromStdString(Env.WorkingDirectory().string()));
        Terminal.setProcessChannelMode(QProcess::ForwardedChannels);
        Terminal.start(BuiltProgram(QStringLiteral("app/boardterm")), {});
        EXPECT_TRUE(Terminal.waitForStarted(10000));

        QString Window;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QStringList Windows = Desktop.VisibleWindows(QStringLiteral("boardterm"));
                Window = Windows.isEmpty() ? QString() : Windows.first();
                return !Window.isEmpty();
            },
            20000))
            << "the window did not show";
        std::optional<QRect> Shown;
        if (!Window.isEmpty()) {
            // Settled: at the place expected, where Settled says, or, on a first run, the same
            // in two looks in a row.
            std::optional<QRect> Before;
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    Before = Shown;
                    Shown = Desktop.OuterRectangle(Window);
                    if (!Shown)
                        return false;
                    if (Expected)
                        return Shown == Expected;
                    return Settled ? Settled(*Shown) : Shown == Before;
                },
                20000))
                << "the window did not settle";
            EXPECT_TRUE(Peer.WaitForClient(10000));
            CloseAsAPersonWould(Window);
        }
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return Terminal.state() == QProcess::NotRunning; }, 20000))
            << "the program did not end";
        if (Terminal.state() != QProcess::NotRunning) {
            Terminal.kill();
            Terminal.waitForFinished(5000);
        }
        EXPECT_EQ(Terminal.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(Terminal.exitCode(), 0);
        Peer.WaitForClientGone();
        return Shown;
    }

    // Alt+F4, then Return on the closing notice, a second window of the program.
    void CloseAsAPersonWould(const QString& Window) {
        const QString Program = QStringLiteral("boardterm");
        const QString Notice = Desktop.RequestClose(Window, Program);
        ASSERT_FALSE(Notice.isEmpty()) << "the closing notice did not show";
        EXPECT_TRUE(Desktop.AnswerBox(Notice, Program)) << "the closing notice did not go";
    }

    TXDesktop Desktop;
    TTestEnvironment Env;
    TLoopbackPeer Peer;
};

TEST_F(TDesktopPlacementTest, ASavedPlacementIsWhereTheWindowStandsAndWhatItSavesRunAfterRun) {
    const QRect Placement(220, 57, 584, 624);
    Env.WriteMainSettings(Peer.PortText(), PlacementLines(Placement));
    for (int Run = 1; Run <= 3; ++Run) {
        SCOPED_TRACE("run " + std::to_string(Run));
        EXPECT_EQ(RunAndClose(Placement), Placement) << "where the window stood, frame included";
        EXPECT_EQ(SavedPlacement(), Placement);
    }
}

// A position outside every screen is applied as it stands too (an offscreen window test shows
// it), but openbox pulls such a window back onto the screen, so it is not tried here.
TEST_F(TDesktopPlacementTest, TopAndLeftOfZeroAreAppliedAsTheyStand) {
    const QRect Placement(0, 0, 600, 590);
    Env.WriteMainSettings(Peer.PortText(), PlacementLines(Placement));
    for (int Run = 1; Run <= 2; ++Run) {
        SCOPED_TRACE("run " + std::to_string(Run));
        EXPECT_EQ(RunAndClose(Placement), Placement) << "where the window stood, frame included";
        EXPECT_EQ(SavedPlacement(), Placement);
    }
}

// Guards the placement that crashed the program before its window showed (SIGSEGV): the size is
// held to the desktop's, and the program shows its window and ends as it always does.
TEST_F(TDesktopPlacementTest, APlacementAtTheEdgesOfTheIntegersIsHeldToTheDesktop) {
    Env.WriteMainSettings(Peer.PortText(), "[Window]\r\nTop=-2147483648\r\nLeft=-2147483648"
                                           "\r\nWidth=2147483647\r\nHeight=2147483647\r\n");
    // The window is placed again inside its frame once it has one: waited for, not looked at once.
    const auto FitsTheDesktop = [](const QRect& Outer) {
        return Outer.width() <= 1024 && Outer.height() <= 768;
    };
    const std::optional<QRect> Shown = RunAndClose(std::nullopt, FitsTheDesktop);
    ASSERT_TRUE(Shown);
    EXPECT_TRUE(FitsTheDesktop(*Shown));
    const std::optional<QRect> Saved = SavedPlacement();
    ASSERT_TRUE(Saved);
    EXPECT_LE(Saved->width(), 1024);
    EXPECT_LE(Saved->height(), 768);
}

TEST_F(TDesktopPlacementTest,
       AFirstRunKeepsTheManagersPlaceAtTheDesignSizeAndTheNextRunStartsThere) {
    Env.WriteMainSettings(Peer.PortText());
    const std::optional<QRect> First = RunAndClose(std::nullopt);
    ASSERT_TRUE(First);
    EXPECT_EQ(SavedPlacement(), First);
    const std::optional<QRect> Second = RunAndClose(First);
    EXPECT_EQ(Second, First);
    EXPECT_EQ(SavedPlacement(), First);
}

} // namespace

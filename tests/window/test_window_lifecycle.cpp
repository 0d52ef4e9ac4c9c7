// Start and end of the program: the settings loaded at the first show and saved at close, the
// local port read at every show, and the close sequence with its closing command and notice.
#include "tests/window/WindowFixture.h"

#include "platform/ini/IniStore.h"
#include "platform/widgets/Wine.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <cstdint>

namespace {

std::string PlacementLines(const QRect& Frame) {
    return "[Window]\r\nTop=" + std::to_string(Frame.top()) +
           "\r\nLeft=" + std::to_string(Frame.left()) +
           "\r\nWidth=" + std::to_string(Frame.width()) +
           "\r\nHeight=" + std::to_string(Frame.height()) + "\r\n";
}

TEST_F(TWindowTest, CloseSavesTheSettingsThenSendsTheClosingCommandThenEnds) {
    TForm1& Window = ShowConnectedForm();
    TypeCommand("last command");
    std::string FileWhileTheNoticeIsUp;
    std::string WireWhileTheNoticeIsUp;
    Boxes.WhileShown = [&](QMessageBox&) {
        FileWhileTheNoticeIsUp = TTestEnvironment::ReadFile(Env.MainSettingsFile());
        Peer.WaitForReceived(15);
        WireWhileTheNoticeIsUp = Received();
    };
    QTimer::singleShot(0, &Window, [&] { QTest::mouseClick(Window.CloseProgram, Qt::LeftButton); });
    const QRect Frame = Window.frameGeometry();
    EXPECT_EQ(QApplication::exec(), 0);

    ASSERT_EQ(Boxes.Boxes().size(), 1u);
    EXPECT_EQ(Boxes.Boxes()[0].Text, "Session with chat Server was closed normally");
    EXPECT_EQ(WireWhileTheNoticeIsUp, "CLOSE_SESSION\r\n");
    // The file existed with a [Data] section; [Window] is added behind it, and the command saved
    // is the one that stood before the closing command replaced it.
    EXPECT_EQ(FileWhileTheNoticeIsUp, "[Data]\r\nServer=127.0.0.1\r\nPort=" + Peer.PortText() +
                                          "\r\nCommand=last command\r\n\r\n" +
                                          PlacementLines(Frame) + "\r\n");
    EXPECT_FALSE(Window.isVisible());
}

TEST_F(TWindowTest, CloseWithNoSessionStillShowsTheNoticeAndTheClosingCommandOpensOne) {
    TForm1& Window = ShowConnectedForm();
    QTest::mouseClick(Window.DisconectButtonClientSocket, Qt::LeftButton);
    ASSERT_TRUE(Peer.WaitForClientGone());
    Peer.ClearReceived();
    // The box's own loop runs the connect, and the new session's first line is the closing command.
    Boxes.WhileShown = [&](QMessageBox&) { Peer.WaitForReceived(15); };
    Window.close();
    ASSERT_EQ(Boxes.Boxes().size(), 1u);
    EXPECT_EQ(Boxes.Boxes()[0].Text, "Session with chat Server was closed normally");
    EXPECT_EQ(Received(), "CLOSE_SESSION\r\n");
    EXPECT_FALSE(Window.isVisible());
}

// Guards the box that said "closed normally" when, with no session at close, the connect that
// was to carry CLOSE_SESSION failed and nothing reached the board.
TEST_F(TWindowTest, CloseWithNoSessionWhoseConnectFailsSaysTheClosingCommandDidNotGetThrough) {
    TForm1& Window = ShowConnectedForm();
    QTest::mouseClick(Window.DisconectButtonClientSocket, Qt::LeftButton);
    ASSERT_TRUE(Peer.WaitForClientGone());
    Peer.StopListening();
    Window.close();
    ASSERT_EQ(Boxes.Boxes().size(), 1u);
    EXPECT_EQ(Boxes.Boxes()[0].Text, CloseSessionFailedNotice);
    EXPECT_EQ(Boxes.Boxes()[0].Icon, QMessageBox::Warning);
    EXPECT_EQ(TForm1TestAccess::Log(Window).Lines().back(), "Disconnected");
    EXPECT_FALSE(Window.isVisible());
}

TEST_F(TWindowTest, ACloseThatTheSocketRefusesIsAbandonedAndALaterCloseRunsItAgain) {
    TForm1& Window = ShowConnectedForm();
    QTest::mouseClick(Window.DisconectButtonClientSocket, Qt::LeftButton);
    ASSERT_TRUE(Peer.WaitForClientGone());
    Window.ServerEdit->clear();
    Window.close();
    ASSERT_EQ(Boxes.Boxes().size(), 1u);
    EXPECT_EQ(Boxes.Boxes()[0].Icon, QMessageBox::Critical);
    EXPECT_TRUE(Window.isVisible());
    // The settings were saved before the refusal.
    EXPECT_NE(TTestEnvironment::ReadFile(Env.MainSettingsFile()).find("Server=\r\n"),
              std::string::npos);

    Window.ServerEdit->setText("127.0.0.1");
    Peer.ClearReceived();
    Boxes.WhileShown = [&](QMessageBox&) { Peer.WaitForReceived(15); };
    Window.close();
    ASSERT_EQ(Boxes.Boxes().size(), 2u);
    EXPECT_EQ(Boxes.Boxes()[1].Text, "Session with chat Server was closed normally");
    EXPECT_EQ(Received(), "CLOSE_SESSION\r\n");
    EXPECT_FALSE(Window.isVisible());
    EXPECT_NE(TTestEnvironment::ReadFile(Env.MainSettingsFile()).find("Server=127.0.0.1\r\n"),
              std::string::npos);
}

TEST_F(TWindowTest, AFailedSaveIsReportedAndTheCloseGoesOn) {
    TForm1& Window = ShowConnectedForm();
    // A folder where the file should be: it can be neither read nor replaced.
    std::filesystem::remove(Env.MainSettingsFile());
    std::filesystem::create_directory(Env.MainSettingsFile());
    Window.close();
    ASSERT_EQ(Boxes.Boxes().size(), 2u);
    EXPECT_EQ(Boxes.Boxes()[0].Icon, QMessageBox::Warning);
    EXPECT_TRUE(
        Boxes.Boxes()[0].Text.contains(QString::fromStdString(Env.MainSettingsFile().string())));
    EXPECT_EQ(Boxes.Boxes()[1].Text, "Session with chat Server was closed normally");
    EXPECT_TRUE(WaitForReceived("CLOSE_SESSION\r\n"));
    EXPECT_FALSE(Window.isVisible());
}

TEST_F(TWindowTest, FirstShowAppliesTheSavedPlacementAndConnectionSettings) {
    Env.WriteMainSettings(Peer.PortText(),
                          "[Window]\r\nTop=40\r\nLeft=30\r\nWidth=600\r\nHeight=560\r\n");
    TForm1& Window = ShowFormWithSettingsAsTheyAre();
    EXPECT_EQ(Window.frameGeometry(), QRect(30, 40, 600, 560));
    EXPECT_EQ(Window.ServerEdit->text(), "127.0.0.1");
    EXPECT_EQ(Window.PortEditSockCLient->text(), QString::fromStdString(Peer.PortText()));
    EXPECT_EQ(TForm1TestAccess::IniFileName(Window), Env.MainSettingsFile());
    // The saved command is not read back.
    EXPECT_EQ(Window.SendEdit->text(), DesignSendText);
}

// Guards the placement applied without bounds: a saved size of 32,768 or more took resident
// memory past a gigabyte within seconds (65,536 squared: 13 GB), one of 1 x 1 or below left the
// window never mapped, and Top and Left of -2^31 with Width and Height of 2^31 - 1 crashed the
// program before the window showed. The size is held between the window's smallest usable size
// and the whole virtual desktop's; the position is applied as it stands.
TEST_F(TWindowTest, ASavedSizeIsHeldBetweenTheSmallestUsableAndTheDesktopsWhileThePositionStands) {
    const QSize Desktop = QGuiApplication::primaryScreen()->virtualSize();
    const QSize Smallest = TForm1::SmallestPlacementSize;
    const QSize Design(TForm1::ClientWidth, TForm1::ClientHeight);
    const struct {
        const char* Left;
        const char* Top;
        const char* Width;
        const char* Height;
        QRect Outer;
    } Cases[] = {
        {"30", "40", "0", "0", QRect(QPoint(30, 40), Smallest)},
        {"30", "40", "1", "1", QRect(QPoint(30, 40), Smallest)},
        {"30", "40", "-600", "-560", QRect(QPoint(30, 40), Smallest)},
        {"30", "40", "32768", "32768", QRect(QPoint(30, 40), Desktop)},
        {"30", "40", "65536", "65536", QRect(QPoint(30, 40), Desktop)},
        {"30", "40", "2147483647", "2147483647", QRect(QPoint(30, 40), Desktop)},
        // No integer: the window keeps its design size, whatever frame it has.
        {"30", "40", "wide", "tall", QRect(QPoint(30, 40), QSize())},
        {"-2147483648", "-2147483648", "2147483647", "2147483647",
         QRect(QPoint(INT32_MIN, INT32_MIN), Desktop)},
        // Held just far enough in for its bottom edge, frame included, to stay a 32-bit integer.
        {"-2147483648", "2147483647", "600", "560",
         QRect(INT32_MIN, INT32_MAX - 560 - 65536, 600, 560)},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Left) + ", " + Case.Top + ", " + Case.Width + " x " +
                     Case.Height);
        if (Form) {
            Form.reset();
            ASSERT_TRUE(Peer.WaitForClientGone());
        }
        Env.WriteMainSettings(Peer.PortText(),
                              std::string("[Window]\r\nTop=") + Case.Top + "\r\nLeft=" + Case.Left +
                                  "\r\nWidth=" + Case.Width + "\r\nHeight=" + Case.Height + "\r\n");
        TForm1& Window = ShowFormWithSettingsAsTheyAre();
        // Under Wine a position beyond the 16 bits of a Windows message's coordinates comes back
        // moved; what matters there, that the program shows its window and holds the size, holds.
        const auto BeyondSixteenBits = [](int Coordinate) {
            return Coordinate < INT16_MIN || Coordinate > INT16_MAX;
        };
        if (!RunningUnderWine() ||
            !(BeyondSixteenBits(Case.Outer.left()) || BeyondSixteenBits(Case.Outer.top()))) {
            EXPECT_EQ(Window.frameGeometry().topLeft(), Case.Outer.topLeft());
        }
        const QSize Outer =
            Case.Outer.size().isValid() ? Case.Outer.size() : Window.frameGeometry().size();
        if (Case.Outer.size().isValid())
            EXPECT_EQ(Window.frameGeometry().size(), Outer);
        else
            EXPECT_EQ(Window.size(), Design);
        ASSERT_TRUE(Peer.WaitForClient());
        Window.close();
        const TIniStore Saved(Env.MainSettingsFile());
        EXPECT_EQ(QSize(Saved.ReadInteger("Window", "Width", -1),
                        Saved.ReadInteger("Window", "Height", -1)),
                  Outer)
            << "the size saved is the one held, so a bad one does not come back";
    }
}

// On Qt's offscreen platform, with no window manager, as on a desktop with one (tests/desktop):
// every key present is applied as it stands, 0 and places outside every screen included, and a
// close with nobody moving the window saves the same four numbers.
TEST_F(TWindowTest, ASavedPlacementIsAppliedAsItStandsAndSavedBackUnchanged) {
    const struct {
        const char* Name;
        QRect Outer;
    } Cases[] = {
        {"on the screen", QRect(30, 40, 600, 560)},
        {"top and left of 0", QRect(0, 0, 610, 570)},
        {"outside every screen", QRect(-3000, 5000, 590, 580)},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        if (Form) {
            Form.reset();
            ASSERT_TRUE(Peer.WaitForClientGone());
        }
        Env.WriteMainSettings(Peer.PortText(), PlacementLines(Case.Outer));
        TForm1& Window = ShowFormWithSettingsAsTheyAre();
        EXPECT_EQ(Window.frameGeometry(), Case.Outer);
        ASSERT_TRUE(Peer.WaitForClient());
        Window.close();
        EXPECT_FALSE(Window.isVisible());
        const TIniStore Saved(Env.MainSettingsFile());
        EXPECT_EQ(QRect(Saved.ReadInteger("Window", "Left", -1),
                        Saved.ReadInteger("Window", "Top", -1),
                        Saved.ReadInteger("Window", "Width", -1),
                        Saved.ReadInteger("Window", "Height", -1)),
                  Case.Outer);
    }
}

TEST_F(TWindowTest, TheLocalPortIsReadAtEveryShowAndTheFirstShowWorkIsDoneOnce) {
    TForm1& Window = ShowConnectedForm();
    EXPECT_EQ(Window.PortSocketServerEdit->text(), "33");
    TTestEnvironment::WriteFile(Env.WorkingDirectory() / "TrafficServer", "[Data]\r\nPort=44\r\n");
    Window.hide();
    Window.show();
    EXPECT_EQ(Window.PortSocketServerEdit->text(), "44");
    QTest::qWait(50);
    EXPECT_EQ(Peer.SessionCount(), 1);
    EXPECT_EQ(Window.SendEdit->text(), DesignSendText);
    // Nothing is written for the local port.
    EXPECT_EQ(TTestEnvironment::ReadFile(Env.WorkingDirectory() / "TrafficServer"),
              "[Data]\r\nPort=44\r\n");
}

} // namespace

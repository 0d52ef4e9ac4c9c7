// The board failing around a session, against the real window and loopback boards: refusing a
// reconnect, resetting mid-session and mid-line, and ending the session while the close box is
// up; and a saved address that holds a NUL byte. Each case checks the log, that nothing the board
// sent before an orderly end is lost, and that the window goes on working.
#include "tests/faults/FaultFixture.h"

#include "platform/widgets/Wine.h"

#include <filesystem>
#include <functional>

namespace {

TEST_F(TFaultTest, ABoardThatStopsListeningRefusesTheReconnectAndAnotherIsReached) {
    TForm1& Window = ShowConnectedForm();
    Peer.Send("D 2 1\r\n");
    Peer.CloseOrderly();
    Peer.StopListening();
    ASSERT_TRUE(WaitForLastLogLine("Disconnected"));
    TypeCommand("are you there");
    QTest::mouseClick(Window.SendButtonForClientSocket, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return LogLines().size() == 4; }, 5000));
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"D 2 1", "Disconnected", "Can't connect, error #10061",
                                        "Disconnected"}));
    EXPECT_EQ(Board().Pins[2], 1);
    EXPECT_TRUE(Window.SendButtonForClientSocket->isEnabled());
    EXPECT_FALSE(Window.DisconectButtonClientSocket->isEnabled());
    EXPECT_EQ(Window.SendEdit->text(), "are you there");

    // The board comes back on another port: the line that was refused is the new first line.
    TLoopbackPeer Back;
    Window.PortEditSockCLient->setText(QString::fromStdString(Back.PortText()));
    QTest::mouseClick(Window.SendButtonForClientSocket, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Back.Received() == "are you there\r\n"; }, 5000));
    ExpectTheWindowStillWorks(Back);
    EXPECT_TRUE(Boxes.Boxes().empty());
}

// Guards the fault where a NUL byte in the saved Server value shortened the address silently, so
// that the window connected to the text in front of it.
TEST_F(TFaultTest, ANulByteInTheSavedAddressIsRefusedWithTheSocketsError) {
    using namespace std::string_literals;
    std::filesystem::create_directories(Env.MainSettingsFile().parent_path());
    TTestEnvironment::WriteFile(Env.MainSettingsFile(), "[Data]\r\nServer=127.0.0.1\0.9\r\nPort="s +
                                                            Peer.PortText() + "\r\n");
    TForm1& Window = ShowFormWithSettingsAsTheyAre();
    ASSERT_TRUE(Boxes.WaitForBoxes(1));
    EXPECT_EQ(Boxes.Boxes()[0].Icon, QMessageBox::Critical);
    EXPECT_TRUE(Boxes.Boxes()[0].Text.contains("the address holds a NUL byte"))
        << Boxes.Boxes()[0].Text.toStdString();
    QTest::qWait(200);
    EXPECT_EQ(Peer.SessionCount(), 0);
    EXPECT_EQ(Window.CliSocket->State(), TSocketState::wsClosed);
    EXPECT_TRUE(LogLines().empty());
}

struct TResetRow {
    const char* Name;
    // What the board sends before it resets; everything up to the last line end is logged.
    QByteArray Sent;
    // The window's queue is full when the reset comes.
    bool QueueFull;
};

TEST_F(TFaultTest, ABoardResetIsLoggedAfterEveryWholeLineThatCameBeforeIt) {
    // Wine reports a board's reset to the window as an orderly end (recv gives 0, not
    // WSAECONNRESET), where Windows gives the error; Windows runs the test.
    if (RunningUnderWine())
        GTEST_SKIP() << "Wine reports a reset as an orderly end";
    const TResetRow Rows[] = {
        {"mid-session, between lines", "D 3 1\r\nA 1 9\r\n", false},
        {"mid-line: the rest without its line end goes with the session", "D 3 1\r\nA 1 9\r\nD 4",
         false},
        {"with megabytes queued for the board", "D 3 1\r\nA 1 9\r\n", true},
    };
    ShowConnectedForm();
    for (const TResetRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        ClearLog();
        Board().Pins[3] = 0;
        Board().Analog[1] = 0;
        if (Row.QueueFull) {
            Peer.StopReading();
            SendThroughTheWindow(8u << 20);
            ASSERT_GT(Form->CliSocket->QueuedBytes(), 0u);
        }
        Peer.Send(Row.Sent);
        ASSERT_TRUE(WaitForLastLogLine("A 1 9"));
        Peer.Reset();
        ASSERT_TRUE(WaitForLastLogLine("Disconnected, error #10054"));
        EXPECT_EQ(LogLines(),
                  (std::vector<std::string>{"D 3 1", "A 1 9", "Disconnected, error #10054"}));
        EXPECT_EQ(Board().Pins[3], 1);
        EXPECT_EQ(Board().Analog[1], 9);
        EXPECT_EQ(Board().Pins[4], 0);
        EXPECT_EQ(Form->CliSocket->State(), TSocketState::wsClosed);
        EXPECT_EQ(Form->CliSocket->QueuedBytes(), 0u);
        EXPECT_FALSE(Form->DisconectButtonClientSocket->isEnabled());
        ExpectTheWindowStillWorks();
    }
    EXPECT_TRUE(Boxes.Boxes().empty());
}

struct TEndUnderTheBoxRow {
    const char* Name;
    std::function<void(TLoopbackPeer&)> End;
    std::vector<std::string> Log;
};

TEST_F(TFaultTest, TheBoardEndingTheSessionWhileTheCloseBoxIsUpIsLoggedAndTheCloseGoesOn) {
    const TEndUnderTheBoxRow Rows[] = {
        {"orderly, with a last line and a rest without line end",
         [](TLoopbackPeer& Board) {
             Board.Send("BYE\r\nlast words");
             Board.CloseOrderly();
         },
         {"BYE", "last words", "Disconnected"}},
        {"reset", [](TLoopbackPeer& Board) { Board.Reset(); }, {"Disconnected, error #10054"}},
    };
    for (const TEndUnderTheBoxRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        // Wine reports a board's reset to the window as an orderly end (recv gives 0, not
        // WSAECONNRESET), where Windows gives the error; Windows runs the row.
        if (RunningUnderWine() && Row.Log.back() != "Disconnected")
            continue;
        if (Form) {
            Form.reset();
            ASSERT_TRUE(Peer.WaitForClientGone());
            Peer.ClearReceived();
        }
        ShowConnectedForm();
        std::string WireUnderTheBox;
        bool LoggedUnderTheBox = false;
        Boxes.WhileShown = [&](QMessageBox&) {
            Peer.WaitForReceived(15);
            WireUnderTheBox = Received();
            Row.End(Peer);
            LoggedUnderTheBox = WaitForLastLogLine(Row.Log.back());
        };
        const size_t BoxesBefore = Boxes.Boxes().size();
        Form->close();
        Boxes.WhileShown = nullptr;

        ASSERT_EQ(Boxes.Boxes().size(), BoxesBefore + 1);
        EXPECT_EQ(Boxes.Boxes().back().Text, CloseSessionNotice);
        EXPECT_EQ(WireUnderTheBox, "CLOSE_SESSION\r\n");
        EXPECT_TRUE(LoggedUnderTheBox);
        EXPECT_EQ(LogLines(), Row.Log);
        EXPECT_FALSE(Form->isVisible());
        EXPECT_EQ(Form->CliSocket->State(), TSocketState::wsClosed);
        EXPECT_FALSE(Form->DisconectButtonClientSocket->isEnabled());

        // The program runs on: shown again, the window opens a new session.
        Form->show();
        Peer.ClearReceived();
        ExpectTheWindowStillWorks();
    }
    for (const auto& Box : Boxes.Boxes())
        EXPECT_EQ(Box.Text, CloseSessionNotice);
}

} // namespace

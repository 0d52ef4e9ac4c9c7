// What Disconnect and the close wait for: not only until the queue has gone to the system, but
// until the board's system has acknowledged every byte, so that nothing the window's system still
// held is lost when the socket closes. And a closing command that the socket did not take is
// never reported as sent.
#include "tests/faults/FaultFixture.h"

#include <QWindow>

namespace {

// What has reached the board's system: read by the board, or waiting there to be read.
qsizetype ArrivedAtTheBoard(const TLoopbackPeer& Peer) {
    return Peer.Received().size() + Peer.ArrivedUnread();
}

class TAcknowledgedTest : public TFaultTest {
protected:
    // A board that reads 256 KiB every 10 ms from a quarter of a second on: the window's system
    // holds megabytes for it most of the time.
    void ReadSlowlySoon() {
        QObject::connect(&FSlowReading, &QTimer::timeout, &Peer,
                         [this] { Peer.ReadAtMost(256 * 1024); });
        QTimer::singleShot(250, &Peer, [this] { FSlowReading.start(10); });
    }

private:
    QTimer FSlowReading;
};

// Guards a Disconnect that closed as soon as the queue had gone to the system: the board had then
// not received megabytes that the closed socket still held.
TEST_F(TAcknowledgedTest, DisconnectReturnsOnceTheBoardsSystemHasEveryByte) {
    TForm1& Window = ShowConnectedForm();
    Peer.StopReading();
    const std::string Wire = SendThroughTheWindow(size_t{8} << 20);
    ReadSlowlySoon();
    QTest::mouseClick(Window.DisconectButtonClientSocket, Qt::LeftButton);
    EXPECT_EQ(ArrivedAtTheBoard(Peer), static_cast<qsizetype>(Wire.size()));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Disconnected"}));
}

// Guards a close whose box came while the window's system still held the end of the queue and
// the closing command: taken for sending, not yet acknowledged.
TEST_F(TAcknowledgedTest, TheClosingBoxComesOnceTheBoardsSystemHasTheClosingCommand) {
    TForm1& Window = ShowConnectedForm();
    Peer.StopReading();
    const std::string Wire = SendThroughTheWindow(size_t{8} << 20) + "CLOSE_SESSION\r\n";
    ReadSlowlySoon();
    qsizetype ArrivedUnderTheBox = 0;
    Boxes.WhileShown = [&](QMessageBox&) { ArrivedUnderTheBox = ArrivedAtTheBoard(Peer); };
    Window.windowHandle()->close();
    Boxes.WhileShown = nullptr;
    ASSERT_EQ(Boxes.Boxes().size(), 1u);
    EXPECT_EQ(Boxes.Boxes()[0].Text, CloseSessionNotice);
    EXPECT_EQ(ArrivedUnderTheBox, static_cast<qsizetype>(Wire.size()));
}

// Guards a close that counted the closing command as sent when the socket had taken nothing: the
// board had reset the session, and the window had not yet heard of it.
TEST_F(TAcknowledgedTest, AClosingCommandTheSocketDidNotTakeIsReportedAsLost) {
    TForm1& Window = ShowConnectedForm();
    Peer.Reset();
    // The reset has arrived, but no event loop has run since: the window still takes the session
    // for open, and its closing command meets the broken connection.
    ASSERT_EQ(Window.CliSocket->State(), TSocketState::wsConnected);
    Window.close();
    ASSERT_EQ(Boxes.Boxes().size(), 1u);
    EXPECT_EQ(Boxes.Boxes()[0].Text, CloseSessionFailedNotice);
    EXPECT_EQ(Boxes.Boxes()[0].Icon, QMessageBox::Warning);
}

} // namespace

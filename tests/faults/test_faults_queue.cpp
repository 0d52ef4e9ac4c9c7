// Eight megabytes sent through the window to a board that does not read: the socket's queue
// holds them, the window keeps handling clicks, and once the board reads, every byte arrives in
// order, the pin command queued behind them last. A reset while Disconnect waits on such a queue
// ends the session once, with its error.
#include "tests/faults/FaultFixture.h"

namespace {

constexpr size_t EightMegabytes = size_t{8} << 20;

TEST_F(TFaultTest, EightMegabytesForABoardThatDoesNotReadWaitInTheQueueAndAllArrive) {
    TForm1& Window = ShowConnectedForm();
    ChooseSinglePinMode();
    Peer.StopReading();
    const std::string Wire = SendThroughTheWindow(EightMegabytes);
    // The board's buffers are full; the rest waits in the window's queue.
    ASSERT_GT(Window.CliSocket->QueuedBytes(), 0u);
    {
        TResponsivenessProbe Probe;
        QTest::qWait(300);
        Press(Window.RVOfficeRadioGroup1, 5);
        EXPECT_EQ(Board().Pins[5], 1);
        EXPECT_EQ(Window.SendEdit->text(), "S D 5 1");
        QTest::qWait(300);
        ExpectResponsive(Probe);
    }
    EXPECT_EQ(Window.CliSocket->State(), TSocketState::wsConnected);
    EXPECT_TRUE(LogLines().empty());

    Peer.ResumeReading();
    const std::string Expected = Wire + "S D 5 1\r\n";
    ASSERT_TRUE(Peer.WaitForReceived(static_cast<qsizetype>(Expected.size()), 30000))
        << Peer.Received().size() << " of " << Expected.size() << " bytes arrived";
    QTest::qWait(50);
    ASSERT_EQ(Received().size(), Expected.size());
    EXPECT_TRUE(Received() == Expected)
        << "first difference at byte " << FirstDifference(Received(), Expected);
    EXPECT_EQ(Window.CliSocket->QueuedBytes(), 0u);
    EXPECT_TRUE(Boxes.Boxes().empty());
    ExpectTheWindowStillWorks();
}

TEST_F(TFaultTest, AResetWhileDisconnectFlushesEndsTheSessionOnceWithItsError) {
    TForm1& Window = ShowConnectedForm();
    Peer.StopReading();
    SendThroughTheWindow(EightMegabytes);
    ASSERT_GT(Window.CliSocket->QueuedBytes(), 0u);

    // A board that takes nothing holds the flush for seconds: the reset comes inside it.
    bool Flushing = false;
    bool ResetInsideTheFlush = false;
    QTimer::singleShot(100, &Window, [&] {
        ResetInsideTheFlush = Flushing && Window.CliSocket->State() == TSocketState::wsConnected;
        Peer.Reset();
    });
    Flushing = true;
    QTest::mouseClick(Window.DisconectButtonClientSocket, Qt::LeftButton);
    Flushing = false;

    EXPECT_TRUE(ResetInsideTheFlush);
    // The close after the flush finds no socket and adds nothing.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Disconnected, error #10054"}));
    QTest::qWait(100);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Disconnected, error #10054"}));
    EXPECT_EQ(Window.CliSocket->State(), TSocketState::wsClosed);
    EXPECT_FALSE(Window.DisconectButtonClientSocket->isEnabled());
    EXPECT_EQ(Window.CliSocket->QueuedBytes(), 0u);
    EXPECT_TRUE(Boxes.Boxes().empty());
    ExpectTheWindowStillWorks();
}

} // namespace

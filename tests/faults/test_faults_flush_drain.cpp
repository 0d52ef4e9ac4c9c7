// Disconnect on a board that drains its megabytes slowly: the flush waits as long as bytes keep
// going out, longer in all than the five seconds without progress after which it gives up, and
// every byte reaches the board before the session ends.
#include "tests/faults/FaultFixture.h"

namespace {

TEST_F(TFaultTest, DisconnectWaitsWhileASlowBoardDrainsTheQueue) {
    TForm1& Window = ShowConnectedForm();
    Peer.StopReading();
    const std::string Wire = SendThroughTheWindow(size_t{8} << 20);
    ASSERT_GT(Window.CliSocket->QueuedBytes(), 0u);

    // The board reads until some of the queue has gone out, waits, then reads the rest: each
    // wait is well inside the stall limit, both together well beyond it.
    const auto Pause = std::chrono::duration_cast<std::chrono::milliseconds>(
        TLineSocket::FlushStallLimit * 7 / 10);
    bool Flushing = false;
    bool BiteInsideTheFlush = false;
    bool BiteTookSome = false;
    bool RestInsideTheFlush = false;
    QTimer::singleShot(Pause, &Window, [&] {
        BiteInsideTheFlush = Flushing;
        const size_t Before = Window.CliSocket->QueuedBytes();
        BiteTookSome = QTest::qWaitFor(
            [&] {
                Peer.ReadAtMost(64 * 1024);
                return Window.CliSocket->QueuedBytes() < Before;
            },
            5000);
    });
    QTimer::singleShot(2 * Pause, &Window, [&] {
        RestInsideTheFlush = Flushing && Window.CliSocket->QueuedBytes() > 0;
        Peer.ResumeReading();
    });
    Flushing = true;
    QTest::mouseClick(Window.DisconectButtonClientSocket, Qt::LeftButton);
    Flushing = false;

    EXPECT_TRUE(BiteInsideTheFlush);
    EXPECT_TRUE(BiteTookSome);
    EXPECT_TRUE(RestInsideTheFlush);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Disconnected"}));
    EXPECT_EQ(Window.CliSocket->State(), TSocketState::wsClosed);
    EXPECT_TRUE(Peer.WaitForClientGone(10000));
    ASSERT_EQ(Received().size(), Wire.size());
    EXPECT_TRUE(Received() == Wire)
        << "first difference at byte " << FirstDifference(Received(), Wire);
    EXPECT_TRUE(Boxes.Boxes().empty());
    ExpectTheWindowStillWorks();
}

} // namespace

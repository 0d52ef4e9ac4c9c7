// Disconnect on a board that reads nothing while megabytes wait for it: the flush gives up once
// five seconds pass with no byte taken, and the session ends. A flush that waited forever would
// leave the operator no way to end a stuck session. The window stays responsive meanwhile, and
// what the board's buffers had taken still reaches it, unchanged.
#include "tests/faults/FaultFixture.h"

namespace {

TEST_F(TFaultTest, DisconnectOnABoardThatNeverReadsGivesUpAndEndsTheSession) {
    TForm1& Window = ShowConnectedForm();
    ChooseSinglePinMode();
    Peer.StopReading();
    const std::string Wire = SendThroughTheWindow(size_t{8} << 20);
    ASSERT_GT(Window.CliSocket->QueuedBytes(), 0u);

    TResponsivenessProbe Probe;
    bool ToggledDuringTheFlush = false;
    QTimer::singleShot(200, &Window, [&] {
        Press(Window.RVOfficeRadioGroup1, 6);
        ToggledDuringTheFlush = Board().Pins[6] == 1;
    });
    QTest::mouseClick(Window.DisconectButtonClientSocket, Qt::LeftButton);

    EXPECT_TRUE(ToggledDuringTheFlush);
    ExpectResponsive(Probe);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Disconnected"}));
    EXPECT_EQ(Window.CliSocket->State(), TSocketState::wsClosed);
    EXPECT_FALSE(Window.DisconectButtonClientSocket->isEnabled());
    EXPECT_EQ(Window.CliSocket->QueuedBytes(), 0u);
    EXPECT_TRUE(Boxes.Boxes().empty());

    EXPECT_NE(Peer.ReadToTheEnd(10000), TLoopbackPeer::TStreamEnd::NotEnded);
    Peer.ResumeReading();
    EXPECT_LT(Received().size(), Wire.size());
    EXPECT_TRUE(Wire.starts_with(Received()))
        << "first difference at byte " << FirstDifference(Received(), Wire);
    ExpectTheWindowStillWorks();
}

} // namespace

// A connect attempt that the system gives up on: run by connect_timeout.sh inside a network
// namespace made for it, where SYNs to one loopback port are dropped and SYN retries are lowered,
// so the attempt times out within seconds. The window takes typing while it waits, logs the
// time-out, and the typed line opens the next session.
#include "tests/faults/FaultFixture.h"

#include <cstdlib>

namespace {

TEST_F(TFaultTest, AConnectThatTimesOutIsLoggedAndTheWindowWorksMeanwhileAndAfter) {
    const char* SilentPort = std::getenv("BOARDTERM_SILENT_PORT");
    if (SilentPort == nullptr)
        GTEST_SKIP() << "runs under connect_timeout.sh, in a namespace that drops SYNs to a port";
    Env.WriteMainSettings(SilentPort);
    TForm1& Window = ShowFormWithSettingsAsTheyAre();
    ASSERT_EQ(Window.ServerEdit->text(), "127.0.0.1");
    ASSERT_EQ(Window.CliSocket->State(), TSocketState::wsConnecting);

    TResponsivenessProbe Probe;
    Window.SendEdit->setFocus();
    Window.SendEdit->clear();
    QTest::keyClicks(Window.SendEdit, "typed while waiting");
    EXPECT_EQ(Window.SendEdit->text(), "typed while waiting");
    EXPECT_EQ(Window.CliSocket->State(), TSocketState::wsConnecting);
    EXPECT_TRUE(LogLines().empty());

    ASSERT_TRUE(QTest::qWaitFor([&] { return LogLines().size() >= 2; }, 20000));
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"Can't connect, error #10060", "Disconnected"}));
    ExpectResponsive(Probe);
    EXPECT_TRUE(Window.SendButtonForClientSocket->isEnabled());
    EXPECT_FALSE(Window.DisconectButtonClientSocket->isEnabled());
    EXPECT_EQ(Window.CliSocket->State(), TSocketState::wsClosed);
    EXPECT_TRUE(Boxes.Boxes().empty());

    Window.PortEditSockCLient->setText(QString::fromStdString(Peer.PortText()));
    QTest::mouseClick(Window.SendButtonForClientSocket, Qt::LeftButton);
    EXPECT_TRUE(WaitForReceived("typed while waiting\r\n"));
    ExpectTheWindowStillWorks();
}

} // namespace

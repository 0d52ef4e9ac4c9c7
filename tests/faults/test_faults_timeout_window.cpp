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
    TForm1& Form = ShowFormWithSettingsAsTheyAre();
    ASSERT_EQ(Form.ServerEdit->text(), "127.0.0.1");
    ASSERT_EQ(Form.CliSocket->State(), TSocketState::wsConnecting);

    TResponsivenessProbe Probe;
    Form.SendEdit->setFocus();
    Form.SendEdit->clear();
    QTest::keyClicks(Form.SendEdit, "typed while waiting");
    EXPECT_EQ(Form.SendEdit->text(), "typed while waiting");
    EXPECT_EQ(Form.CliSocket->State(), TSocketState::wsConnecting);
    EXPECT_TRUE(LogLines().empty());

    ASSERT_TRUE(QTest::qWaitFor([&] { return LogLines().size() >= 2; }, 20000));
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"Can't connect, error #10060", "Disconnected"}));
    ExpectResponsive(Probe);
    EXPECT_TRUE(Form.SendButtonForClientSocket->isEnabled());
    EXPECT_FALSE(Form.DisconectButtonClientSocket->isEnabled());
    EXPECT_EQ(Form.CliSocket->State(), TSocketState::wsClosed);
    EXPECT_TRUE(Boxes.Boxes().empty());

    Form.PortEditSockCLient->setText(QString::fromStdString(Peer.PortText()));
    QTest::mouseClick(Form.SendButtonForClientSocket, Qt::LeftButton);
    EXPECT_TRUE(WaitForReceived("typed while waiting\r\n"));
    ExpectTheWindowStillWorks();
}

} // namespace

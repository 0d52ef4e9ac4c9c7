// The bridge against a second MQTT 3.1.1 broker that a lab may run already: RabbitMQ with its
// MQTT plugin, a node of the test's own (tests/mqtt/RabbitNode.h). What the tests against
// mosquitto show, shown here too: the board's retained state, its commands, the will when the
// bridge is killed, the broker's restart, and discovery; and where RabbitMQ differs, what the
// bridge's users meet: a retained message reaches only a subscription to its exact topic.
// Slow to start (a node boots in seconds), so it carries the ctest label "rabbitmq", which
// ./test.sh runs apart where rabbitmq-server is installed.
#include "ctl/mqtt/Bridge.h"
#include "tests/mqtt/BrokerProcess.h"
#include "tests/mqtt/RabbitNode.h"
#include "tests/sim/SimProcess.h"
#include "tests/support/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

class BridgeRabbit : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Epmd = new TEpmdProcess;
        ASSERT_TRUE(Epmd->Start());
        Node = new TRabbitNode(*Epmd, "boardterm-test", "boardterm-test-cookie");
        ASSERT_TRUE(Node->Start());
        std::printf("RabbitMQ node %s took %lld ms to start\n", qPrintable(Node->NodeName()),
                    static_cast<long long>(Node->LastStartMilliseconds()));
    }
    static void TearDownTestSuite() {
        delete Node;
        Node = nullptr;
        delete Epmd;
        Epmd = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(Node != nullptr && Node->Running()); }

    std::unique_ptr<TBridge> StartBridge(const std::string& Name, uint16_t BoardPort) {
        TBridgeSettings Settings;
        Settings.Boards.push_back({Name, TBoardAddress{"127.0.0.1", std::to_string(BoardPort)}});
        Settings.Broker.Brokers = {{"127.0.0.1", Node->MqttPort()}};
        Settings.Broker.ClientId = "test-" + Name;
        auto Bridge = std::make_unique<TBridge>(std::move(Settings));
        Bridge->OnLog = [this](const std::string& Text) { Log.push_back(Text); };
        Bridge->Start();
        return Bridge;
    }

    // A subscriber that has seen its own probe come back: its subscriptions hold.
    static std::unique_ptr<TSubscriber> Subscribe(const QString& Filter, const QString& Probe) {
        auto Subscriber = std::make_unique<TSubscriber>(Node->MqttPort(), Filter);
        EXPECT_TRUE(Subscriber->Start(Probe));
        return Subscriber;
    }

    static QByteArray RetainedOn(const QString& Topic) {
        return ::RetainedOn(Node->MqttPort(), Topic);
    }

    static TEpmdProcess* Epmd;
    static TRabbitNode* Node;
    std::vector<std::string> Log;
};

TEpmdProcess* BridgeRabbit::Epmd = nullptr;
TRabbitNode* BridgeRabbit::Node = nullptr;

TEST_F(BridgeRabbit, PublishesTheBoardRetainedAndTakesItsCommands) {
    TSimProcess Sim({"--interval", "0"});
    ASSERT_TRUE(Sim.Start());
    // A command kept by the broker from before the bridge: mosquitto hands it to the bridge's
    // subscription, which refuses it; RabbitMQ hands a retained message to no subscription with
    // a wildcard. Either way it switches nothing.
    ASSERT_TRUE(PublishMessage(Node->MqttPort(), "boardterm/r1/digital/4/set", "1", {},
                               TKeptByBroker::Yes));
    const std::unique_ptr<TSubscriber> Live = Subscribe("boardterm/r1/#", "probe/r1");
    const std::unique_ptr<TBridge> Bridge = StartBridge("r1", Sim.Port());
    ASSERT_TRUE(Live->WaitFor("boardterm/r1/status", "online"));
    ASSERT_TRUE(Live->WaitFor("boardterm/r1/digital/3", "0"));
    EXPECT_TRUE(Live->WaitFor("boardterm/r1/line", "R 0 0 R 1 0"));

    ASSERT_TRUE(PublishMessage(Node->MqttPort(), "boardterm/r1/digital/3/set", "on"));
    EXPECT_TRUE(Sim.WaitForLine("<- S D 3 1"));
    EXPECT_TRUE(Live->WaitFor("boardterm/r1/digital/3", "1"));
    ASSERT_TRUE(PublishMessage(Node->MqttPort(), "boardterm/r1/expander/5/set", "toggle"));
    EXPECT_TRUE(Sim.WaitForLine("<- S P 5 1"));
    ASSERT_TRUE(PublishMessage(Node->MqttPort(), "boardterm/r1/digital/99/set", "1"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Live->Last("boardterm/r1/error").contains("no such pin"); }, 15000));
    ASSERT_TRUE(PublishMessage(Node->MqttPort(), "boardterm/r1/send", "MARK"));
    ASSERT_TRUE(Sim.WaitForLine("<- MARK"));
    EXPECT_FALSE(Sim.HasLine("<- S D 4 1"));

    // Kept for whoever subscribes later, to that topic.
    EXPECT_EQ(RetainedOn("boardterm/r1/status"), "online");
    EXPECT_EQ(RetainedOn("boardterm/r1/digital/3"), "1");
    EXPECT_TRUE(RetainedOn("boardterm/r1/state").startsWith("{\"A\":["));
    // Not to a subscription with a wildcard: there RabbitMQ differs from mosquitto.
    const std::unique_ptr<TSubscriber> Wild = Subscribe("boardterm/r1/#", "probe/wild");
    EXPECT_EQ(Wild->CountOn("boardterm/r1/status"), 0U);
}

TEST_F(BridgeRabbit, KilledItLeavesTheBoardOfflineByTheLastWill) {
    TLoopbackPeer Peer;
    const std::unique_ptr<TSubscriber> Live = Subscribe("boardterm/+/status", "probe/will");
    TChildProcess Bridge;
    Bridge->setProcessEnvironment(GuardedEnvironment());
    Bridge->start(BuiltProgram("ctl/boardctl"),
                  {"bridge", "--broker", "127.0.0.1:" + Node->MqttPortText(), "--client-id", "w",
                   "w1=127.0.0.1:" + QString::fromStdString(Peer.PortText())});
    ASSERT_TRUE(Live->WaitFor("boardterm/w1/status", "online"));
    const size_t Mark = Live->Messages().size();
    ::kill(static_cast<pid_t>(Bridge->processId()), SIGKILL);
    EXPECT_TRUE(Live->WaitFor("boardterm/w1/status", "offline", Mark));
    EXPECT_EQ(RetainedOn("boardterm/w1/status"), "offline");
}

TEST_F(BridgeRabbit, ANodeStartedAgainHoldsTheBoardsPresentState) {
    TLoopbackPeer Peer;
    const std::unique_ptr<TBridge> Bridge = StartBridge("s1", Peer.Port());
    ASSERT_TRUE(Peer.WaitForClient());
    Peer.Send("A 0 100 D 3 1\r\n");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return RetainedOn("boardterm/s1/analog/0") == "100"; }, 15000));

    // Kept by RabbitMQ itself, not by the bridge: this shows what its retained store keeps.
    ASSERT_TRUE(
        PublishMessage(Node->MqttPort(), "kept/by/broker", "before", {}, TKeptByBroker::Yes));
    Node->Stop();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(Log.begin(), Log.end(), [](const std::string& Line) {
                return Line.find("broker: lost the broker") != std::string::npos;
            });
        },
        30000));
    // The board reports while the broker is away.
    Peer.Send("A 0 777 P 5 1\r\n");
    ASSERT_TRUE(Node->Start());
    std::printf("RabbitMQ node %s took %lld ms to start again\n", qPrintable(Node->NodeName()),
                static_cast<long long>(Node->LastStartMilliseconds()));
    // Its retained store is on disk and outlives a restart, old readings included: the bridge's
    // republishing on reconnect is what brings the new one.
    EXPECT_EQ(RetainedOn("kept/by/broker"), "before");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return RetainedOn("boardterm/s1/analog/0") == "777"; }, 60000));
    EXPECT_EQ(RetainedOn("boardterm/s1/expander/5"), "1");
    EXPECT_EQ(RetainedOn("boardterm/s1/digital/3"), "1");
    EXPECT_EQ(RetainedOn("boardterm/s1/status"), "online");
}

TEST_F(BridgeRabbit, DiscoveryIsPublishedRetainedAndRemoved) {
    TLoopbackPeer Peer;
    const QString Switch = "homeassistant/switch/boardterm_d1/digital_13/config";
    const QStringList Broker = {"bridge", "--broker", "127.0.0.1:" + Node->MqttPortText(),
                                "--client-id", "d"};
    {
        TChildProcess Bridge;
        Bridge->setProcessEnvironment(GuardedEnvironment());
        Bridge->start(BuiltProgram("ctl/boardctl"),
                      Broker +
                          QStringList{"--discovery", "homeassistant",
                                      "d1=127.0.0.1:" + QString::fromStdString(Peer.PortText())});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !RetainedOn(Switch).isEmpty(); }, 30000));
        const QJsonObject Config = QJsonDocument::fromJson(RetainedOn(Switch)).object();
        EXPECT_EQ(Config["command_topic"].toString(), "boardterm/d1/digital/13/set");
        EXPECT_EQ(Config["availability_topic"].toString(), "boardterm/d1/status");
        Bridge->terminate();
        ASSERT_TRUE(Bridge->waitForFinished(15000));
    }
    QProcess Undiscover;
    Undiscover.setProcessEnvironment(GuardedEnvironment());
    Undiscover.start(BuiltProgram("ctl/boardctl"),
                     Broker + QStringList{"--undiscover", "d1=127.0.0.1:1"});
    ASSERT_TRUE(Undiscover.waitForFinished(30000));
    EXPECT_EQ(Undiscover.exitCode(), 0);
    EXPECT_EQ(RetainedOn(Switch), "");
}

} // namespace

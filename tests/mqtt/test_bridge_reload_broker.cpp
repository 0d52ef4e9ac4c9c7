// A bridge reloaded while it runs, against a real mosquitto broker with loopback boards of the
// test's own: boards added, removed, moved and kept, a broker option that changes, and the
// bridge's own status and stats topics.
#include "ctl/mqtt/Bridge.h"
#include "tests/mqtt/BrokerProcess.h"
#include "tests/support/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

class BridgeReload : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Broker.Start());
        Subscriber = std::make_unique<TSubscriber>(Broker.Port(), "#");
        ASSERT_TRUE(Subscriber->Start("probe/reload"));
    }

    void TearDown() override {
        if (!Bridge)
            return;
        bool Done = false;
        Bridge->Finish([&] { Done = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return Done; }, 15000));
    }

    TBridgeSettings Settings(const std::map<std::string, const TLoopbackPeer*>& Boards) const {
        TBridgeSettings Made;
        for (const auto& [Name, Peer] : Boards)
            Made.Boards.push_back({Name, TBoardAddress{"127.0.0.1", Peer->PortText()}});
        Made.Broker.Brokers = {{"127.0.0.1", Broker.Port()}};
        Made.Broker.ClientId = "reload";
        Made.StatsInterval = 200ms;
        return Made;
    }

    void StartBridge(TBridgeSettings Made) {
        Bridge = std::make_unique<TBridge>(std::move(Made));
        Bridge->OnLog = [this](const std::string& Text) { Log.push_back(Text); };
        Bridge->Start();
    }

    // Every retained message a new subscriber to Filter is handed, once its probe has gone round.
    std::vector<TMqttMessage> RetainedNow(const QString& Filter) const {
        TSubscriber Fresh(Broker.Port(), Filter);
        EXPECT_TRUE(Fresh.Start("probe/fresh"));
        std::vector<TMqttMessage> Retained;
        for (const TMqttMessage& Message : Fresh.Messages())
            if (!Message.Topic.startsWith("probe/"))
                Retained.push_back(Message);
        return Retained;
    }

    size_t Mark() const { return Subscriber->Messages().size(); }

    TBrokerProcess Broker;
    std::unique_ptr<TSubscriber> Subscriber;
    std::unique_ptr<TBridge> Bridge;
    std::vector<std::string> Log;
};

TEST_F(BridgeReload, BoardsAddedComeOnlineRemovedLeaveNothingAndKeptAreUntouched) {
    TLoopbackPeer Kept, Gone, OldPlace, NewPlace, Added;
    StartBridge(Settings({{"kept", &Kept}, {"gone", &Gone}, {"moved", &OldPlace}}));
    for (TLoopbackPeer* Peer : {&Kept, &Gone, &OldPlace})
        ASSERT_TRUE(Peer->WaitForClient());
    Gone.Send("A 0 11 D 3 1\r\n");
    OldPlace.Send("A 0 22\r\n");
    Kept.Send("A 0 33\r\n");
    ASSERT_TRUE(Subscriber->WaitFor("boardterm/gone/digital/3", "1"));
    ASSERT_TRUE(Subscriber->WaitFor("boardterm/moved/analog/0", "22"));
    ASSERT_TRUE(Subscriber->WaitFor("boardterm/kept/analog/0", "33"));
    ASSERT_TRUE(Subscriber->WaitFor("boardterm/kept/status", "online"));

    const size_t Before = Mark();
    const TReloadPlan Plan =
        Bridge->Reload(Settings({{"kept", &Kept}, {"moved", &NewPlace}, {"added", &Added}}));
    EXPECT_EQ(DescribeReload(Plan, "f"),
              "reloaded f: 1 board added, 1 removed, 1 moved to a new address, 1 kept");

    // Removed: offline for whoever listens, then every retained topic cleared.
    ASSERT_TRUE(Subscriber->WaitFor("boardterm/gone/status", "", Before));
    const long Offline = Subscriber->Find("boardterm/gone/status", "offline", Before);
    EXPECT_GE(Offline, 0);
    EXPECT_LT(Offline, Subscriber->Find("boardterm/gone/status", "", Before));
    EXPECT_TRUE(Subscriber->WaitFor("boardterm/gone/digital/3", "", Before));
    EXPECT_TRUE(Subscriber->WaitFor("boardterm/gone/state", "", Before));
    EXPECT_TRUE(Gone.WaitForClientGone());
    // Moved: the old board's readings go with it, and the board at the new address comes.
    EXPECT_TRUE(Subscriber->WaitFor("boardterm/moved/analog/0", "", Before));
    EXPECT_TRUE(NewPlace.WaitForClient());
    EXPECT_TRUE(OldPlace.WaitForClientGone());
    EXPECT_TRUE(Subscriber->WaitFor("boardterm/moved/status", "online", Before));
    // Added, and taking commands.
    ASSERT_TRUE(Added.WaitForClient());
    ASSERT_TRUE(Subscriber->WaitFor("boardterm/added/status", "online", Before));
    ASSERT_TRUE(PublishMessage(Broker.Port(), "boardterm/added/send", "HELLO"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Added.Received().contains("HELLO\r\n"); }, 15000));
    // Kept: the one session it had, going on, and its status never offline.
    Kept.Send("A 0 34\r\n");
    ASSERT_TRUE(Subscriber->WaitFor("boardterm/kept/analog/0", "34", Before));
    EXPECT_EQ(Kept.SessionCount(), 1);
    EXPECT_EQ(Subscriber->Find("boardterm/kept/status", "offline", Before), -1);
    EXPECT_EQ(Subscriber->Find("boardterm/kept/status", "", Before), -1);

    // Nothing of the removed board stays at the broker: nor the will of its will connection,
    // which said goodbye once the clearing had gone through.
    QTest::qWait(300);
    for (const TMqttMessage& Message : RetainedNow("boardterm/#")) {
        EXPECT_FALSE(Message.Topic.startsWith("boardterm/gone/")) << Message.Topic.toStdString();
        EXPECT_NE(Message.Topic, "boardterm/moved/analog/0") << Message.Payload.toStdString();
    }
    // A command for the board removed is no longer taken, nor refused: it is nobody's.
    ASSERT_TRUE(PublishMessage(Broker.Port(), "boardterm/gone/send", "X"));
    ASSERT_TRUE(PublishMessage(Broker.Port(), "boardterm/kept/send", "MARK"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Kept.Received().contains("MARK\r\n"); }, 15000));
    EXPECT_EQ(Subscriber->CountOn("boardterm/gone/error"), 0U);
}

TEST_F(BridgeReload, ANewPrefixClearsTheOldNamesAndRepublishesEverythingWithoutTheBoardsAgain) {
    TLoopbackPeer Peer;
    StartBridge(Settings({{"peer", &Peer}}));
    ASSERT_TRUE(Peer.WaitForClient());
    Peer.Send("A 0 7 D 2 1\r\n");
    ASSERT_TRUE(Subscriber->WaitFor("boardterm/peer/analog/0", "7"));
    ASSERT_TRUE(Subscriber->WaitFor("boardterm/peer/status", "online"));
    ASSERT_TRUE(Subscriber->WaitFor("boardterm/_bridge/reload/status", "online"));

    const size_t Before = Mark();
    TBridgeSettings Moved = Settings({{"peer", &Peer}});
    Moved.Prefix = "lab2";
    const TReloadPlan Plan = Bridge->Reload(Moved);
    EXPECT_EQ(Plan.BrokerChanges, (std::vector<std::string_view>{"prefix"}));
    // What the board reported before, under the new prefix, without a line from it since.
    EXPECT_TRUE(Subscriber->WaitFor("lab2/peer/analog/0", "7", Before));
    EXPECT_TRUE(Subscriber->WaitFor("lab2/peer/digital/2", "1", Before));
    EXPECT_TRUE(Subscriber->WaitFor("lab2/peer/status", "online", Before));
    EXPECT_TRUE(Subscriber->WaitFor("lab2/_bridge/reload/status", "online", Before));
    EXPECT_TRUE(Subscriber->WaitFor("boardterm/peer/status", "offline", Before));
    EXPECT_TRUE(Subscriber->WaitFor("boardterm/peer/analog/0", "", Before));
    EXPECT_TRUE(Subscriber->WaitFor("boardterm/_bridge/reload/status", "", Before));
    EXPECT_EQ(Peer.SessionCount(), 1);
    // The commands are taken under the new prefix.
    ASSERT_TRUE(PublishMessage(Broker.Port(), "lab2/peer/send", "MARK"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Peer.Received().contains("MARK\r\n"); }, 15000));
    QTest::qWait(300);
    for (const TMqttMessage& Message : RetainedNow("boardterm/#"))
        ADD_FAILURE() << "left under the old prefix: " << Message.Topic.toStdString();

    // A QoS of its own reconnects too, and nothing goes offline for it.
    const size_t Again = Mark();
    TBridgeSettings Qos0 = Moved;
    Qos0.Broker.Qos = 0;
    EXPECT_EQ(Bridge->Reload(Qos0).BoardTopics, TOldTopics::Kept);
    EXPECT_TRUE(Subscriber->WaitFor("lab2/peer/analog/0", "7", Again));
    EXPECT_TRUE(Subscriber->WaitFor("lab2/peer/status", "online", Again));
    Peer.Send("A 0 8\r\n");
    EXPECT_TRUE(Subscriber->WaitFor("lab2/peer/analog/0", "8", Again));
    EXPECT_EQ(Subscriber->Find("lab2/peer/status", "offline", Again), -1);
    EXPECT_EQ(Subscriber->Find("lab2/_bridge/reload/status", "offline", Again), -1);
    EXPECT_EQ(Peer.SessionCount(), 1);
}

// At QoS 0 an orderly end waited for acknowledgements that never come, the limit ran out and the
// end was not in order: each will connection was dropped, and the broker published every board
// offline in the middle of a reload that only changed the QoS.
TEST_F(BridgeReload, AtQos0TheEndIsInOrderSoAReconnectPublishesNoOffline) {
    TLoopbackPeer Peer;
    TBridgeSettings Qos0 = Settings({{"peer", &Peer}});
    Qos0.Broker.Qos = 0;
    StartBridge(Qos0);
    ASSERT_TRUE(Peer.WaitForClient());
    Peer.Send("A 0 5\r\n");
    ASSERT_TRUE(Subscriber->WaitFor("boardterm/peer/analog/0", "5"));
    ASSERT_TRUE(Subscriber->WaitFor("boardterm/peer/status", "online"));
    const size_t Before = Mark();
    EXPECT_TRUE(Bridge->Reload(Settings({{"peer", &Peer}})).Reconnects());
    ASSERT_TRUE(Subscriber->WaitFor("boardterm/peer/analog/0", "5", Before));
    Peer.Send("A 0 6\r\n");
    ASSERT_TRUE(Subscriber->WaitFor("boardterm/peer/analog/0", "6", Before));
    ASSERT_TRUE(Subscriber->WaitFor("boardterm/peer/status", "online", Before));
    EXPECT_EQ(Subscriber->Find("boardterm/peer/status", "offline", Before), -1);
    EXPECT_EQ(Subscriber->Find("boardterm/_bridge/reload/status", "offline", Before), -1);
}

// A reload that comes while the broker connections are made again is carried out once they are.
TEST_F(BridgeReload, AReloadDuringAReconnectIsCarriedOutAfterIt) {
    TLoopbackPeer First, Second;
    StartBridge(Settings({{"first", &First}}));
    ASSERT_TRUE(Subscriber->WaitFor("boardterm/first/status", "online"));
    TBridgeSettings Moved = Settings({{"first", &First}});
    Moved.Prefix = "lab2";
    Bridge->Reload(Moved);
    TBridgeSettings More = Settings({{"first", &First}, {"second", &Second}});
    More.Prefix = "lab2";
    const TReloadPlan Plan = Bridge->Reload(More);
    EXPECT_FALSE(Plan.Reconnects());
    ASSERT_EQ(Plan.Added.size(), 1U);
    EXPECT_TRUE(Subscriber->WaitFor("lab2/second/status", "online"));
    EXPECT_TRUE(Subscriber->WaitFor("lab2/first/status", "online"));
    EXPECT_EQ(Subscriber->CountOn("boardterm/second/status"), 0U);
}

// A board removed waits for its topics to be cleared before its will connection says goodbye;
// a reconnect may come meanwhile, and has that connection to end as well.
TEST_F(BridgeReload, AReconnectRightAfterARemovalStillComesBack) {
    TLoopbackPeer Kept, Gone;
    StartBridge(Settings({{"kept", &Kept}, {"gone", &Gone}}));
    ASSERT_TRUE(Subscriber->WaitFor("boardterm/gone/status", "online"));
    ASSERT_TRUE(Subscriber->WaitFor("boardterm/kept/status", "online"));
    Bridge->Reload(Settings({{"kept", &Kept}}));
    TBridgeSettings Qos0 = Settings({{"kept", &Kept}});
    Qos0.Broker.Qos = 0;
    const size_t Before = Mark();
    Bridge->Reload(Qos0);
    EXPECT_TRUE(Subscriber->WaitFor("boardterm/_bridge/reload/status", "online", Before));
    EXPECT_TRUE(Subscriber->WaitFor("boardterm/gone/status", ""));
    Kept.Send("A 0 1\r\n");
    EXPECT_TRUE(Subscriber->WaitFor("boardterm/kept/analog/0", "1", Before));
    QTest::qWait(300);
    for (const TMqttMessage& Message : RetainedNow("boardterm/gone/#"))
        ADD_FAILURE() << "left of the board removed: " << Message.Topic.toStdString();
}

TEST_F(BridgeReload, ARemovedBoardsDiscoveryConfigurationsAreRemovedToo) {
    TLoopbackPeer Kept, Gone;
    TBridgeSettings Made = Settings({{"kept", &Kept}, {"gone", &Gone}});
    Made.Discovery = TDiscovery::HomeAssistant;
    StartBridge(Made);
    const QString Switch = "homeassistant/switch/boardterm_gone/digital_13/config";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Subscriber->Last(Switch).isEmpty(); }, 15000));
    TBridgeSettings Less = Settings({{"kept", &Kept}});
    Less.Discovery = TDiscovery::HomeAssistant;
    Bridge->Reload(Less);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Subscriber->Last(Switch) == ""; }, 15000));
    size_t KeptConfigs = 0;
    for (const TMqttMessage& Message : RetainedNow("homeassistant/#")) {
        EXPECT_FALSE(Message.Topic.contains("boardterm_gone")) << Message.Topic.toStdString();
        KeptConfigs += Message.Topic.contains("boardterm_kept") ? 1 : 0;
    }
    EXPECT_EQ(KeptConfigs, 28U);
}

TEST_F(BridgeReload, TheBridgePublishesItsStatusAndItsStats) {
    TLoopbackPeer Peer;
    TLoopbackPeer Absent;
    Absent.StopListening();
    StartBridge(Settings({{"peer", &Peer}, {"absent", &Absent}}));
    ASSERT_TRUE(Subscriber->WaitFor("boardterm/_bridge/reload/status", "online"));
    ASSERT_TRUE(Peer.WaitForClient());
    const QString Stats = "boardterm/_bridge/reload/stats";
    const auto LastStats = [&] {
        return QJsonDocument::fromJson(Subscriber->Last(Stats)).object();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return LastStats().value("online").toInt() == 1; }, 15000));
    const QJsonObject First = LastStats();
    for (const char* Field : {"boards", "online", "lines_in", "messages_out", "dropped",
                              "broker_reconnects", "uptime_s"})
        EXPECT_TRUE(First.value(Field).isDouble()) << Field;
    EXPECT_EQ(First.value("boards").toInt(), 2);
    EXPECT_EQ(First.value("dropped").toInt(), 0);
    EXPECT_EQ(First.value("broker_reconnects").toInt(), 0);
    const int LinesBefore = First.value("lines_in").toInt();
    for (int I = 0; I < 5; ++I)
        Peer.Send("A 0 " + QByteArray::number(I) + "\r\n");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return LastStats().value("lines_in").toInt() == LinesBefore + 5; }, 15000));
    EXPECT_GT(LastStats().value("messages_out").toInt(), First.value("messages_out").toInt());

    // Published again after the broker is back, as every retained topic is.
    Subscriber.reset();
    Broker.Stop();
    ASSERT_TRUE(Broker.Start());
    TSubscriber Fresh(Broker.Port(), "boardterm/_bridge/#");
    ASSERT_TRUE(Fresh.Start("probe/fresh"));
    EXPECT_TRUE(Fresh.WaitFor("boardterm/_bridge/reload/status", "online"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return QJsonDocument::fromJson(Fresh.Last(Stats))
                       .object()
                       .value("broker_reconnects")
                       .toInt() == 1;
        },
        15000));

    bool Done = false;
    Bridge->Finish([&] { Done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return Done; }, 15000));
    Bridge.reset();
    EXPECT_TRUE(Fresh.WaitFor("boardterm/_bridge/reload/status", "offline"));
}

} // namespace

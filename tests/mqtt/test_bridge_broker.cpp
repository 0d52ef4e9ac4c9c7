// The bridge against a real mosquitto broker, with boardsim boards and loopback boards of the
// test's own: what a subscriber receives, what the boards receive, and what survives the broker
// going away or freezing and boards that reset, never answer or flood.
#include "ctl/mqtt/Bridge.h"
#include "tests/mqtt/BrokerProcess.h"
#include "tests/sim/SimProcess.h"
#include "tests/support/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// What StartBridge needs of a board: the name becomes part of its topics, and the port is taken on
// 127.0.0.1.
struct TBoardAt {
    std::string Name;
    uint16_t Port = 0;
};

class BridgeBroker : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Broker.Start());
        // The probe topic lies outside the boards' topics, so probes do not disturb counts on
        // those.
        Subscriber = std::make_unique<TSubscriber>(Broker.Port(), "boardterm/#");
        ASSERT_TRUE(Subscriber->Start("probe/bridge"));
    }

    void StartBridge(const std::vector<TBoardAt>& Boards, int Qos = 1,
                     std::vector<TBrokerAddress> Brokers = {}) {
        TBridgeSettings Settings;
        for (const TBoardAt& Board : Boards)
            Settings.Boards.push_back(
                {Board.Name, TBoardAddress{"127.0.0.1", std::to_string(Board.Port)}});
        Settings.Broker.Brokers = Brokers.empty()
                                      ? std::vector<TBrokerAddress>{{"127.0.0.1", Broker.Port()}}
                                      : std::move(Brokers);
        Settings.Broker.ClientId = "test-bridge";
        Settings.Broker.Qos = Qos;
        Bridge = std::make_unique<TBridge>(std::move(Settings));
        Bridge->OnLog = [this](const std::string& Text) { Log.push_back(Text); };
        Bridge->Start();
    }

    // Pass From when the board has had this status before; otherwise the older message satisfies
    // the wait at once.
    bool WaitForStatus(TSubscriber& Sub, const std::string& Name, const QByteArray& Status,
                       size_t From = 0) {
        return Sub.WaitFor(QString::fromStdString("boardterm/" + Name + "/status"), Status, From);
    }

    static QString Topic(const std::string& Name, const char* Suffix) {
        return QString::fromStdString("boardterm/" + Name + "/") + Suffix;
    }

    bool Logged(const std::string& Piece) const {
        return std::any_of(Log.begin(), Log.end(), [&](const std::string& Line) {
            return Line.find(Piece) != std::string::npos;
        });
    }

    TBrokerProcess Broker;
    std::unique_ptr<TSubscriber> Subscriber;
    std::unique_ptr<TBridge> Bridge;
    std::vector<std::string> Log;
};

TEST_F(BridgeBroker, PublishesTheBoardAndTakesItsCommands) {
    TSimProcess Sim({"--interval", "0"});
    ASSERT_TRUE(Sim.Start());
    StartBridge({{"b1", Sim.Port()}});
    ASSERT_TRUE(WaitForStatus(*Subscriber, "b1", "online"));
    ASSERT_TRUE(Subscriber->WaitFor(Topic("b1", "digital/3"), "0"));
    ASSERT_TRUE(Subscriber->WaitFor(Topic("b1", "expander/7"), "0"));
    EXPECT_TRUE(Subscriber->WaitFor(Topic("b1", "line"), "R 0 0 R 1 0"));

    ASSERT_TRUE(PublishMessage(Broker.Port(), Topic("b1", "digital/3/set"), "ON"));
    EXPECT_TRUE(Sim.WaitForLine("<- S D 3 1"));
    // The board's answer, not the command, sets the topic.
    EXPECT_TRUE(Subscriber->WaitFor(Topic("b1", "digital/3"), "1"));
    // The state follows the pin's topic, and may reach the subscriber a moment after it.
    const auto State = [&] { return Subscriber->Last(Topic("b1", "state")); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return State().contains("\"D\":[0,0,0,1,0"); }, 15000))
        << State().toStdString();

    ASSERT_TRUE(PublishMessage(Broker.Port(), Topic("b1", "digital/3/set"), "toggle"));
    EXPECT_TRUE(Sim.WaitForLine("<- S D 3 0"));
    ASSERT_TRUE(PublishMessage(Broker.Port(), Topic("b1", "expander/5/set"), "1"));
    EXPECT_TRUE(Sim.WaitForLine("<- S P 5 1"));
    EXPECT_TRUE(Subscriber->WaitFor(Topic("b1", "expander/5"), "1"));
    ASSERT_TRUE(PublishMessage(Broker.Port(), Topic("b1", "send"), "HELLO \xC3\xA9"));
    EXPECT_TRUE(Sim.WaitForLine("<- HELLO \\xE9"));
}

// Uses a loopback peer in place of the simulator, so the test decides exactly which lines the
// board sends and when.
TEST_F(BridgeBroker, ReadingsThatRepeatPublishNothingButTheLine) {
    TLoopbackPeer Peer;
    StartBridge({{"b1", Peer.Port()}});
    ASSERT_TRUE(Peer.WaitForClient());
    ASSERT_TRUE(WaitForStatus(*Subscriber, "b1", "online"));
    Peer.Send("A 0 512 D 13 1\r\n");
    ASSERT_TRUE(Subscriber->WaitFor(Topic("b1", "analog/0"), "512"));
    const size_t Mark = Subscriber->Messages().size();
    Peer.Send("A 0 512 D 13 1\r\n");
    Peer.Send("A 0 513\r\n");
    ASSERT_TRUE(Subscriber->WaitFor(Topic("b1", "analog/0"), "513", Mark));
    std::vector<QString> Topics;
    for (size_t I = Mark; I < Subscriber->Messages().size(); ++I)
        Topics.push_back(Subscriber->Messages()[I].Topic);
    // The repeated report leaves nothing but its line. The next one moves analog 0 from 512 to 513
    // and adds the reading and then the state behind its line. Comparing the whole list checks the
    // order as well, and that nothing came for digital 13.
    EXPECT_EQ(Topics, (std::vector<QString>{Topic("b1", "line"), Topic("b1", "line"),
                                            Topic("b1", "analog/0"), Topic("b1", "state")}));
    EXPECT_EQ(Subscriber->Messages()[Mark].Payload, "A 0 512 D 13 1");
}

TEST_F(BridgeBroker, RefusesBadCommandsAndCommandsForAnOfflineBoardSendingNothing) {
    TSimProcess Sim({"--interval", "0"});
    ASSERT_TRUE(Sim.Start());
    // Kept by the broker from before the bridge: handed over at the subscription, and refused.
    ASSERT_TRUE(
        PublishMessage(Broker.Port(), Topic("b1", "digital/4/set"), "1", {}, TKeptByBroker::Yes));
    // Nothing accepts connections on the second board's port, so it stays offline for the whole
    // test.
    StartBridge({{"b1", Sim.Port()}, {"gone", RefusedLoopbackPort()}});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Subscriber->Last(Topic("b1", "error")).contains("retained"); }, 15000));
    ASSERT_TRUE(WaitForStatus(*Subscriber, "b1", "online"));
    ASSERT_TRUE(WaitForStatus(*Subscriber, "gone", "offline"));
    ASSERT_TRUE(Subscriber->WaitFor(Topic("b1", "digital/3"), "0"));

    struct TCase {
        const char* Name;
        const char* Suffix;
        QByteArray Payload;
    };
    // The pin rows sit one past the last valid number, as digital pins end at 13 and expander pins
    // at 7; 4,097 bytes is likewise one over the limit.
    const TCase Cases[] = {
        {"a word that is no state", "digital/3/set", "maybe"},
        {"no digital pin 14", "digital/14/set", "1"},
        {"no expander pin 8", "expander/8/set", "1"},
        {"send with CR LF inside", "send", "S D 3 1\r\nS D 4 1"},
        {"send with a line end", "send", "S D 3 1\n"},
        {"send over 4,096 bytes", "send", QByteArray(4097, 'x')},
    };
    // Starts at 1 for the retained command refused above. Each row raises the expected count by
    // one and waits for it, so a command that draws no error fails under its own name.
    size_t Refused = 1;
    for (const TCase& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        ASSERT_TRUE(PublishMessage(Broker.Port(), Topic("b1", Row.Suffix), Row.Payload));
        ++Refused;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return Subscriber->CountOn(Topic("b1", "error")) == Refused; }, 15000));
    }
    // Refused at the offline board, with no session to send on and nothing kept for later.
    ASSERT_TRUE(PublishMessage(Broker.Port(), Topic("gone", "digital/3/set"), "1"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return Subscriber->CountOn(Topic("gone", "error")) == 1; }, 15000));
    EXPECT_TRUE(Subscriber->Last(Topic("gone", "error")).contains("offline"));

    // Commands are taken in order: once this one arrives, every refused one would have too.
    ASSERT_TRUE(PublishMessage(Broker.Port(), Topic("b1", "send"), "MARK"));
    ASSERT_TRUE(Sim.WaitForLine("<- MARK"));
    // Lines with this prefix are what the simulator received. MARK must be the only one, which
    // also covers the retained command for pin 4.
    const QStringList Received = Sim.Lines().filter(QRegularExpression("^<- "));
    EXPECT_EQ(Received, QStringList{"<- MARK"});
    // Six rows and the retained command make 7. Checked again at the end, this shows that no
    // command drew a second error.
    EXPECT_EQ(Subscriber->CountOn(Topic("b1", "error")), std::size(Cases) + 1);
}

TEST_F(BridgeBroker, ABrokerStartedAgainHoldsEveryBoardsPresentState) {
    TSimProcess Sim({"--interval", "100"});
    ASSERT_TRUE(Sim.Start());
    TLoopbackPeer Peer;
    StartBridge({{"sim", Sim.Port()}, {"peer", Peer.Port()}});
    ASSERT_TRUE(Peer.WaitForClient());
    Peer.Send("A 0 100 D 3 1 P 5 0\r\n");
    ASSERT_TRUE(Subscriber->WaitFor(Topic("peer", "analog/0"), "100"));
    ASSERT_TRUE(Subscriber->WaitFor(Topic("sim", "expander/7"), "0"));

    Subscriber.reset();
    Broker.Stop();
    // The board reports while the broker is away.
    Peer.Send("A 0 777 P 5 1\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Logged("broker: lost the broker"); }, 15000));
    ASSERT_TRUE(Broker.Start());

    TSubscriber Fresh(Broker.Port(), "boardterm/#");
    ASSERT_TRUE(Fresh.Start("probe/bridge"));
    ASSERT_TRUE(Fresh.WaitFor(Topic("peer", "analog/0"), "777"));
    EXPECT_TRUE(Fresh.WaitFor(Topic("peer", "expander/5"), "1"));
    EXPECT_TRUE(Fresh.WaitFor(Topic("peer", "digital/3"), "1"));
    EXPECT_TRUE(WaitForStatus(Fresh, "peer", "online"));
    EXPECT_TRUE(WaitForStatus(Fresh, "sim", "online"));
    EXPECT_TRUE(Fresh.Last(Topic("peer", "state"))
                    .startsWith("{\"A\":[777,null,null,null,null,null],\"D\":[null,null,null,1,"));
    // Every reading of the simulated board is there again, each retained. One wait for them all:
    // with the republish gone, this fails in its 15 s, not in a wait for each.
    QStringList Readings;
    for (const QString Kind : {"analog/%1", "digital/%1", "expander/%1"}) {
        const int Count = Kind.startsWith("analog") ? 6 : Kind.startsWith("digital") ? 14 : 8;
        for (int N = 0; N < Count; ++N)
            Readings.append("boardterm/sim/" + Kind.arg(N));
    }
    const auto Missing = [&] {
        QStringList Absent;
        for (const QString& Reading : Readings)
            if (Fresh.CountOn(Reading) == 0)
                Absent.append(Reading);
        return Absent;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return Missing().isEmpty(); }, 15000))
        << Missing().join(' ').toStdString();
}

// A board that is never there is logged once, not at every retry: a mutation that logged each
// failure again (5 lines in 16 s) once passed every test.
TEST_F(BridgeBroker, AnAbsentBoardIsLoggedOnceNotAtEveryRetry) {
    TLoopbackPeer Present;
    StartBridge({{"present", Present.Port()}, {"absent", RefusedLoopbackPort()}});
    ASSERT_TRUE(WaitForStatus(*Subscriber, "present", "online"));
    // The attempts at 0 s and 1 s and, under load, perhaps the one at 3 s.
    QTest::qWait(2500);
    EXPECT_EQ(
        std::count_if(Log.begin(), Log.end(),
                      [](const std::string& Line) { return Line.starts_with("absent: offline"); }),
        1)
        << ::testing::PrintToString(Log);
}

// The lines a subscriber received more than once, each named once.
std::vector<QByteArray> LinesTwice(const TSubscriber& Sub) {
    std::map<std::pair<QString, QByteArray>, int> Seen;
    std::vector<QByteArray> Twice;
    for (const TMqttMessage& Message : Sub.Messages())
        if (Message.Topic.endsWith("/line") && ++Seen[{Message.Topic, Message.Payload}] == 2)
            Twice.push_back(Message.Topic.toUtf8() + " " + Message.Payload);
    return Twice;
}

TEST_F(BridgeBroker, ABrokerKilledWhileBoardsFloodLeavesTheBridgeOnTheNextWithTheStateWhole) {
    TBrokerProcess Second;
    ASSERT_TRUE(Second.Start());
    TSubscriber OnSecond(Second.Port(), "boardterm/#");
    ASSERT_TRUE(OnSecond.Start("probe/second"));
    constexpr int Boards = 4;
    std::vector<std::unique_ptr<TLoopbackPeer>> Peers;
    std::vector<TBoardAt> At;
    for (int I = 0; I < Boards; ++I) {
        Peers.push_back(std::make_unique<TLoopbackPeer>());
        At.push_back({"b" + std::to_string(I), Peers.back()->Port()});
    }
    StartBridge(At, 1, {{"127.0.0.1", Broker.Port()}, {"127.0.0.1", Second.Port()}});
    for (int I = 0; I < Boards; ++I) {
        ASSERT_TRUE(Peers[static_cast<size_t>(I)]->WaitForClient());
        ASSERT_TRUE(WaitForStatus(*Subscriber, "b" + std::to_string(I), "online"));
    }
    // Each board floods numbered lines, every one different, 10 at each turn of the test.
    int Sent = 0;
    QTimer Flood;
    Flood.setInterval(1);
    QObject::connect(&Flood, &QTimer::timeout, [&] {
        for (int Burst = 0; Burst < 10; ++Burst, ++Sent)
            for (const auto& Peer : Peers)
                Peer->Send("A 0 " + QByteArray::number(Sent) + "\r\n");
    });
    Flood.start();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Subscriber->CountOn(Topic("b0", "line")) > 500; }, 15000));
    Broker.Kill();
    for (int I = 0; I < Boards; ++I)
        ASSERT_TRUE(WaitForStatus(OnSecond, "b" + std::to_string(I), "online"));
    EXPECT_EQ(Bridge->BrokerIndex(), 1u);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return OnSecond.CountOn(Topic("b0", "line")) > 500; }, 15000));
    Flood.stop();
    const QByteArray Last = "A 0 " + QByteArray::number(Sent - 1);
    for (int I = 0; I < Boards; ++I) {
        SCOPED_TRACE(I);
        const std::string Name = "b" + std::to_string(I);
        ASSERT_TRUE(OnSecond.WaitFor(Topic(Name, "line"), Last))
            << Bridge->DroppedMessages() << " lines dropped";
        // Whoever looks at the second broker now finds each board as it stands.
        TSubscriber Fresh(Second.Port(), QString::fromStdString("boardterm/" + Name + "/#"));
        ASSERT_TRUE(Fresh.Start(QString::fromStdString("boardterm/" + Name + "/probe")));
        EXPECT_TRUE(Fresh.WaitFor(Topic(Name, "status"), "online"));
        EXPECT_TRUE(Fresh.WaitFor(Topic(Name, "analog/0"), QByteArray::number(Sent - 1)));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return Fresh.CountOn(Topic(Name, "state")) > 0; }, 15000));
        EXPECT_TRUE(Fresh.Last(Topic(Name, "state"))
                        .startsWith("{\"A\":[" + QByteArray::number(Sent - 1) + ","))
            << Fresh.Last(Topic(Name, "state")).toStdString();
    }
    EXPECT_EQ(LinesTwice(*Subscriber), std::vector<QByteArray>{});
    EXPECT_EQ(LinesTwice(OnSecond), std::vector<QByteArray>{});
    EXPECT_TRUE(Logged("broker: lost the broker 127.0.0.1:" + std::to_string(Broker.Port())));
    EXPECT_TRUE(
        Logged("broker: connected to the broker 127.0.0.1:" + std::to_string(Second.Port())));
}

TEST_F(BridgeBroker, ABoardThatResetsGoesOfflineAndBackOthersSilentOrAbsentUnharmed) {
    TLoopbackPeer Resetting;
    TLoopbackPeer Steady;
    // One takes the session and never says a word; one is not there at all.
    TLoopbackPeer Silent;
    StartBridge({{"resetting", Resetting.Port()},
                 {"steady", Steady.Port()},
                 {"silent", Silent.Port()},
                 {"absent", RefusedLoopbackPort()}});
    ASSERT_TRUE(Resetting.WaitForClient());
    ASSERT_TRUE(Steady.WaitForClient());
    ASSERT_TRUE(Silent.WaitForClient());
    ASSERT_TRUE(WaitForStatus(*Subscriber, "resetting", "online"));
    // An open connection is enough for "online"; this peer has sent nothing.
    ASSERT_TRUE(WaitForStatus(*Subscriber, "silent", "online"));
    ASSERT_TRUE(WaitForStatus(*Subscriber, "absent", "offline"));
    // "online" for the resetting board is already in the list. Waiting from this mark on makes
    // sure that the later "offline" and "online" belong to the reset.
    const size_t Mark = Subscriber->Messages().size();
    Resetting.Reset();
    ASSERT_TRUE(WaitForStatus(*Subscriber, "resetting", "offline", Mark));
    Steady.Send("A 2 42\r\n");
    EXPECT_TRUE(Subscriber->WaitFor(Topic("steady", "analog/2"), "42", Mark));
    // It comes back on its own, with its state.
    ASSERT_TRUE(Resetting.WaitForClient(15000));
    EXPECT_TRUE(WaitForStatus(*Subscriber, "resetting", "online", Mark));
    Resetting.Send("D 1 1\r\n");
    EXPECT_TRUE(Subscriber->WaitFor(Topic("resetting", "digital/1"), "1", Mark));
    // Searches the whole list from the start, so even a brief "online" for the absent board would
    // be found.
    EXPECT_EQ(Subscriber->Find(Topic("absent", "status"), "online"), -1);
    // Nothing reported, nothing to publish but its status.
    for (const TMqttMessage& Message : Subscriber->Messages()) {
        if (Message.Topic.startsWith("boardterm/silent/")) {
            EXPECT_EQ(Message.Topic, Topic("silent", "status"));
        }
    }
}

TEST_F(BridgeBroker, OtherBoardsLinesKeepArrivingWhileOneFloods) {
    TSimProcess Flood({"--interval", "0", "--flood", "3000000", "--quiet"});
    ASSERT_TRUE(Flood.Start());
    TLoopbackPeer Steady;
    // The steady board's lines are watched by a subscriber of their own: one that takes the flood
    // as well falls behind it, and the broker drops what it cannot queue for that subscriber.
    TSubscriber SteadyOnly(Broker.Port(), "boardterm/steady/#");
    ASSERT_TRUE(SteadyOnly.Start("boardterm/steady/probe"));
    StartBridge({{"flood", Flood.Port()}, {"steady", Steady.Port()}}, 0);
    ASSERT_TRUE(Steady.WaitForClient());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Subscriber->CountOn(Topic("flood", "line")) > 1000; }, 15000));
    // Each of the steady board's lines arrives while the flood goes on around it.
    for (int I = 0; I < 5; ++I) {
        SCOPED_TRACE(I);
        const QByteArray Line = "A 1 " + QByteArray::number(I);
        const size_t FloodBefore = Subscriber->CountOn(Topic("flood", "line"));
        Steady.Send(Line + "\r\n");
        ASSERT_TRUE(SteadyOnly.WaitFor(Topic("steady", "line"), Line));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return Subscriber->CountOn(Topic("flood", "line")) > FloodBefore; }, 15000));
    }
}

TEST_F(BridgeBroker, AFrozenBrokerCostsBoundedMemoryAndTheDropsAreCountedAndLogged) {
    TSimProcess Flood({"--interval", "0", "--flood", "100000000", "--quiet"});
    ASSERT_TRUE(Flood.Start());
    StartBridge({{"flood", Flood.Port()}});
    // Lines must be flowing through the broker first, so that what follows is the effect of the
    // freeze.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Subscriber->CountOn(Topic("flood", "line")) > 100; }, 15000));
    // Freezing leaves the connection open, so the bridge sees no disconnect; the broker just stops
    // reading, and messages pile up on the bridge's side.
    Broker.Freeze();
    size_t MostWaiting = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Sampled each time the condition is polled, so this is the highest value seen and not
            // just the one at the end.
            MostWaiting = std::max(MostWaiting, Bridge->WaitingBytes());
            // Waiting for over 20,000 drops keeps the flood pressing on a full queue for a while,
            // so growth beyond the limit would have time to show.
            return Bridge->DroppedMessages() > 20000;
        },
        60000));
    // The bound is the client's own limit with 16,384 bytes of allowance on top.
    EXPECT_LE(MostWaiting, TMqttClient::MaxWaitingEventBytes + 16384);
    EXPECT_TRUE(Logged("flood: broker: the broker takes no more messages"));
    Broker.Thaw();
    // With the broker reading again and the source of the flood gone, the backlog can drain while
    // the test waits for the log to report the drops.
    Flood.Process().kill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Logged(" not retained were dropped"); }, 30000));
}

// A message libmosquitto refuses ends the connection, and the client says why. The reason was
// once cleared before it was logged and handed over, when the refusal came from a publish: both
// said nothing.
TEST_F(BridgeBroker, AClientWhoseConnectionEndsSaysWhy) {
    TMqttSettings Settings;
    Settings.Brokers = {{"127.0.0.1", Broker.Port()}};
    Settings.ClientId = "test-client";
    TMqttClient Client(Settings);
    bool Connected = false;
    std::vector<std::string> Reasons;
    std::vector<std::string> ClientLog;
    Client.OnConnected = [&] { Connected = true; };
    Client.OnConnectionLost = [&](const std::string& Reason) { Reasons.push_back(Reason); };
    Client.OnLog = [&](const std::string& Text) { ClientLog.push_back(Text); };
    Client.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Connected; }, 5000));
    // A wildcard is no topic to publish on.
    Client.Publish("boardterm/#", "x", TRetain::No);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Reasons.empty(); }, 5000));
    EXPECT_NE(Reasons.front(), "");
    ASSERT_FALSE(ClientLog.empty());
    EXPECT_EQ(ClientLog.front(), "lost the broker: " + Reasons.front() + "; retrying");
}

} // namespace

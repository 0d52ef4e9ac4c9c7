// The bridge on a RabbitMQ cluster of two nodes of the test's own (tests/mqtt/RabbitNode.h),
// joined as an operator joins them, with `boardctl bridge --broker A,B`: what the bridge
// publishes to A reaches a subscriber on B, and when A stops the bridge moves to B and brings the
// board's state and its will there. A node keeps retained messages of its own, which the other
// does not hand out: B knows the board's state only because the bridge republishes it on
// reconnect.
// Label "rabbitmq", like the bridge's tests against one node.
#include "tests/mqtt/BrokerProcess.h"
#include "tests/mqtt/RabbitNode.h"
#include "tests/sim/SimProcess.h"
#include "tests/support/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <csignal>
#include <cstdio>

namespace {

QStringList RunningNodes(const TRabbitNode& Node) {
    QByteArray Status;
    if (!Node.Ctl({"cluster_status", "--formatter", "json"}, &Status))
        return {};
    QStringList Names;
    for (const QJsonValue& Name :
         QJsonDocument::fromJson(Status).object()["running_nodes"].toArray())
        Names << Name.toString();
    Names.sort();
    return Names;
}

TEST(BridgeRabbitCluster, LinesPublishedToOneNodeReachTheOtherWhichTakesOverWithTheState) {
    TEpmdProcess Epmd;
    ASSERT_TRUE(Epmd.Start());
    TRabbitNode A(Epmd, "boardterm-a", "boardterm-cluster-cookie");
    TRabbitNode B(Epmd, "boardterm-b", "boardterm-cluster-cookie");
    ASSERT_TRUE(A.Launch());
    ASSERT_TRUE(B.Launch());
    ASSERT_TRUE(A.WaitUntilUp());
    ASSERT_TRUE(B.WaitUntilUp());
    QElapsedTimer Joining;
    Joining.start();
    ASSERT_TRUE(B.JoinCluster(A));
    std::printf("RabbitMQ nodes took %lld and %lld ms to start, %lld ms to join\n",
                static_cast<long long>(A.LastStartMilliseconds()),
                static_cast<long long>(B.LastStartMilliseconds()),
                static_cast<long long>(Joining.elapsed()));
    ASSERT_EQ(RunningNodes(A), (QStringList{A.NodeName(), B.NodeName()}));

    TSubscriber OnB(B.MqttPort(), "boardterm/c1/#");
    ASSERT_TRUE(OnB.Start("probe/on-b"));
    TLoopbackPeer Board;
    TChildProcess Bridge;
    Bridge->setProcessEnvironment(GuardedEnvironment());
    Bridge->setProcessChannelMode(QProcess::MergedChannels);
    Bridge->start(
        BuiltProgram("ctl/boardctl"),
        {"bridge", "--broker", "127.0.0.1:" + A.MqttPortText() + ",127.0.0.1:" + B.MqttPortText(),
         "--client-id", "cluster", "c1=127.0.0.1:" + QString::fromStdString(Board.PortText())});
    ASSERT_TRUE(Board.WaitForClient(15000));
    Board.Send("A 0 100 D 3 1\r\n");
    // Published to A, delivered by B.
    ASSERT_TRUE(OnB.WaitFor("boardterm/c1/line", "A 0 100 D 3 1"));
    EXPECT_TRUE(OnB.WaitFor("boardterm/c1/analog/0", "100"));
    EXPECT_EQ(RetainedOn(A.MqttPort(), "boardterm/c1/analog/0"), "100");
    EXPECT_EQ(RetainedOn(B.MqttPort(), "boardterm/c1/analog/0"), "");

    A.Stop();
    ASSERT_FALSE(A.Running());
    // The board reports while the bridge moves.
    Board.Send("A 0 555\r\n");
    const bool Moved = OnB.WaitFor("boardterm/c1/line", "A 0 555", 0, 60000);
    const QByteArray Said = Bridge->readAll();
    ASSERT_TRUE(Moved) << Said.toStdString();
    EXPECT_TRUE(Said.contains("lost the broker 127.0.0.1:" + A.MqttPortText().toUtf8()))
        << Said.toStdString();
    // Whoever subscribes to B now finds the board as it stands.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return RetainedOn(B.MqttPort(), "boardterm/c1/analog/0") == "555"; }, 15000));
    EXPECT_EQ(RetainedOn(B.MqttPort(), "boardterm/c1/digital/3"), "1");
    EXPECT_EQ(RetainedOn(B.MqttPort(), "boardterm/c1/status"), "online");
    EXPECT_TRUE(RetainedOn(B.MqttPort(), "boardterm/c1/state").startsWith("{\"A\":[555,"));

    // The board's will moved with the bridge: B itself sets it offline when the bridge dies.
    const size_t Mark = OnB.Messages().size();
    ::kill(static_cast<pid_t>(Bridge->processId()), SIGKILL);
    EXPECT_TRUE(OnB.WaitFor("boardterm/c1/status", "offline", Mark, 60000));
}

} // namespace

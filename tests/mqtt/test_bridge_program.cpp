// The real `boardctl bridge` against a real mosquitto broker: its last will when it is killed,
// its orderly end, what it refuses at start, and the Home Assistant discovery it publishes and
// removes.
#include "tests/mqtt/BrokerProcess.h"
#include "tests/sim/SimProcess.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <memory>

namespace {

// Boards for a rack: one loopback server that takes every session and keeps it, each board a
// NAME=127.0.0.1:PORT of its own name.
class TRack {
public:
    TRack() {
        FServer.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&FServer, &QTcpServer::newConnection, &FServer, [this] {
            while (QTcpSocket* Session = FServer.nextPendingConnection())
                Session->setParent(&FServer);
        });
    }
    QStringList Boards(int Count) const {
        QStringList Pairs;
        for (int I = 0; I < Count; ++I)
            Pairs.append(QStringLiteral("r%1=127.0.0.1:%2").arg(I).arg(FServer.serverPort()));
        return Pairs;
    }

private:
    QTcpServer FServer;
};

// Gives each test a running broker, a watcher subscribed to every topic and a bridge process that
// is prepared but not started. A test sets the bridge's arguments and starts it, or leaves it
// alone and uses RunToEnd for runs that should finish by themselves.
class BridgeProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Broker.Start());
        // Subscribed before any bridge runs, so the watcher sees each message as it is published
        // and can also show that nothing was. A failed ASSERT in SetUp keeps the test body from
        // running.
        Watcher = std::make_unique<TSubscriber>(Broker.Port(), "#");
        ASSERT_TRUE(Watcher->Start("probe/bridge"));
        Bridge->setProgram(BuiltProgram("ctl/boardctl"));
        Bridge->setProcessEnvironment(GuardedEnvironment());
    }

    QStringList BrokerArguments() const {
        return {"bridge", "--broker", "127.0.0.1:" + Broker.PortText(), "--client-id", "t"};
    }

    // Runs boardctl to its end; its exit code, or -1 when it did not end in time.
    int RunToEnd(const QStringList& Arguments, QByteArray* Errors = nullptr) {
        QProcess Program;
        Program.setProcessEnvironment(GuardedEnvironment());
        Program.start(BuiltProgram("ctl/boardctl"), Arguments);
        // Also false when the program could not be started, so that case gives -1 too. On a
        // timeout, the destructor of the QProcess kills the program.
        if (!Program.waitForFinished(30000))
            return -1;
        if (Errors != nullptr)
            *Errors = Program.readAllStandardError();
        // The exit code means nothing after a crash, so a crash is reported as -1 and cannot pass
        // for an expected 1 or 2.
        return Program.exitStatus() == QProcess::NormalExit ? Program.exitCode() : -1;
    }

    // Members are destroyed in reverse order, so the bridge goes first and the broker last, after
    // both of its clients.
    TBrokerProcess Broker;
    std::unique_ptr<TSubscriber> Watcher;
    TChildProcess Bridge;
};

// Each board's will is on a connection of its own, beside the one data connection: every one of
// them goes offline.
TEST_F(BridgeProgram, KilledItLeavesEveryBoardOfflineByTheLastWill) {
    TSimProcess Sim({"--interval", "200"});
    ASSERT_TRUE(Sim.Start());
    TLoopbackPeer Peer;
    TRack Rack;
    constexpr int RackBoards = 60;
    Bridge->setArguments(BrokerArguments() +
                         QStringList{"sim=127.0.0.1:" + QString::number(Sim.Port()),
                                     "peer=127.0.0.1:" + QString::fromStdString(Peer.PortText())} +
                         Rack.Boards(RackBoards));
    Bridge->start();
    QStringList Names{"sim", "peer"};
    for (int I = 0; I < RackBoards; ++I)
        Names.append(QStringLiteral("r%1").arg(I));
    for (const QString& Name : Names)
        ASSERT_TRUE(Watcher->WaitFor("boardterm/" + Name + "/status", "online"))
            << Name.toStdString();
    ASSERT_TRUE(Watcher->WaitFor("boardterm/_bridge/t/status", "online"));
    const size_t Mark = Watcher->Messages().size();
    ::kill(static_cast<pid_t>(Bridge->processId()), SIGKILL);
    // The bridge's own status, by the data connection's will.
    EXPECT_TRUE(Watcher->WaitFor("boardterm/_bridge/t/status", "offline", Mark));
    for (const QString& Name : Names)
        EXPECT_TRUE(Watcher->WaitFor("boardterm/" + Name + "/status", "offline", Mark))
            << Name.toStdString();
    // And so it stays for whoever looks later.
    TSubscriber Later(Broker.Port(), "boardterm/+/status");
    ASSERT_TRUE(Later.Start("probe/later"));
    for (const QString& Name : Names)
        EXPECT_TRUE(Later.WaitFor("boardterm/" + Name + "/status", "offline"))
            << Name.toStdString();
    TSubscriber Own(Broker.Port(), "boardterm/_bridge/+/status");
    ASSERT_TRUE(Own.Start("probe/own"));
    EXPECT_TRUE(Own.WaitFor("boardterm/_bridge/t/status", "offline"));
}

// Each board holds four descriptors (its socket, its will connection's and the socket pair
// libmosquitto makes for it): at 300 boards under the usual 1,024, 182 never came up, each with
// only "error #10024". The soft limit is raised as far as the hard one goes, and a count that
// cannot be served is refused at once in one line.
TEST_F(BridgeProgram, TheFileLimitIsRaisedForTheBoardsOrTheCountIsRefused) {
    TRack Rack;
    constexpr int Boards = 100;
    const auto Limited = [](rlim_t Soft, rlim_t Hard) {
        return [Soft, Hard] {
            const rlimit Files{Soft, Hard};
            ::setrlimit(RLIMIT_NOFILE, &Files);
        };
    };
    QProcess Refused;
    Refused.setProcessEnvironment(GuardedEnvironment());
    Refused.setChildProcessModifier(Limited(150, 200));
    Refused.start(BuiltProgram("ctl/boardctl"), BrokerArguments() + Rack.Boards(Boards));
    ASSERT_TRUE(Refused.waitForFinished(30000));
    EXPECT_EQ(Refused.exitCode(), 1);
    const QByteArray Errors = Refused.readAllStandardError();
    EXPECT_EQ(Errors.count('\n'), 1) << Errors.toStdString();
    EXPECT_TRUE(Errors.contains("100 boards need 464 open files and at most 200 may be open"))
        << Errors.toStdString();
    EXPECT_TRUE(Errors.contains("LimitNOFILE=")) << Errors.toStdString();

    // A soft limit of 64 alone would leave most boards without a socket.
    Bridge->setChildProcessModifier(Limited(64, 4096));
    Bridge->setArguments(BrokerArguments() + Rack.Boards(Boards));
    Bridge->start();
    for (int I = 0; I < Boards; ++I)
        ASSERT_TRUE(Watcher->WaitFor(QStringLiteral("boardterm/r%1/status").arg(I), "online")) << I;
    Bridge->terminate();
    ASSERT_TRUE(Bridge->waitForFinished(15000));
    EXPECT_EQ(Bridge->exitCode(), 0);
}

TEST_F(BridgeProgram, SigtermEndsItInOrderWithEveryBoardOffline) {
    TLoopbackPeer Peer;
    Bridge->setArguments(BrokerArguments() +
                         QStringList{"peer=127.0.0.1:" + QString::fromStdString(Peer.PortText())});
    Bridge->start();
    ASSERT_TRUE(Watcher->WaitFor("boardterm/peer/status", "online"));
    const size_t Mark = Watcher->Messages().size();
    Bridge->terminate();
    ASSERT_TRUE(Bridge->waitForFinished(15000));
    EXPECT_EQ(Bridge->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Bridge->exitCode(), 0);
    EXPECT_TRUE(Watcher->WaitFor("boardterm/peer/status", "offline", Mark));
    EXPECT_TRUE(Watcher->WaitFor("boardterm/_bridge/t/status", "offline", Mark));
}

TEST_F(BridgeProgram, RefusesBadNamesAndOptionsAtStartPublishingNothing) {
    QTemporaryDir Dir;
    const QString BoardsFile = Dir.filePath("rack.txt");
    TTestEnvironment::WriteFile(BoardsFile.toStdString(),
                                "# the rack\nok=127.0.0.1:4000\n\nrack#2=127.0.0.1:4001\n");
    const QString UnderscoreFile = Dir.filePath("under.txt");
    TTestEnvironment::WriteFile(UnderscoreFile.toStdString(), "_lab=127.0.0.1:4000\n");
    struct TCase {
        const char* Name;
        QStringList Arguments;
        QByteArray Named;
    };
    const TCase Cases[] = {
        {"a slash in a name", {"a/b=127.0.0.1:4000"}, "\"a/b\""},
        {"a hash in a name in the boards file", {"--boards", BoardsFile}, "rack.txt:4: "},
        {"a plus as a name", {"+=127.0.0.1:4000"}, "\"+\""},
        {"a name beginning with '_', as the bridge's own topics do",
         {"_bridge=127.0.0.1:4000"},
         "\"_bridge\" begins with '_'"},
        {"a leading '_' in the boards file", {"--boards", UnderscoreFile}, "under.txt:1: "},
        {"a client id that cannot be a topic level",
         {"--client-id", "a#b", "a=127.0.0.1"},
         "--client-id \"a#b\" holds"},
        {"a name given twice", {"a=127.0.0.1:4000", "a=127.0.0.1:4001"}, "\"a\" is given twice"},
        {"a bad board", {"a=127.0.0.1:99999"}, "127.0.0.1:99999"},
        {"no boards", {}, "no boards"},
        {"a wildcard in the prefix", {"--prefix", "lab/#", "a=127.0.0.1"}, "lab/#"},
        {"QoS 2", {"--qos", "2", "a=127.0.0.1"}, "--qos"},
    };
    for (const TCase& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        QByteArray Errors;
        EXPECT_EQ(RunToEnd(BrokerArguments() + Row.Arguments, &Errors), 1);
        EXPECT_TRUE(Errors.startsWith("boardctl: bridge: ")) << Errors.toStdString();
        EXPECT_TRUE(Errors.contains(Row.Named)) << Errors.toStdString();
    }
    QByteArray Errors;
    EXPECT_EQ(RunToEnd({"bridge", "a=127.0.0.1"}, &Errors), 1);
    EXPECT_TRUE(Errors.contains("--broker")) << Errors.toStdString();
    // Once a fresh subscription's probe has gone round, the broker has seen nothing but probes.
    TSubscriber Fresh(Broker.Port(), "#");
    ASSERT_TRUE(Fresh.Start("probe/fresh"));
    for (const TMqttMessage& Message : Watcher->Messages())
        EXPECT_TRUE(Message.Topic.startsWith("probe/")) << Message.Topic.toStdString();
}

// What the bridge logs of a broker and a board that go away reads as sentences, in the words of
// boardctl's other commands. Once "Connection refused: Connection refused; retrying", "The
// connection was lost.; retrying" and "session lost, error #0".
TEST_F(BridgeProgram, LogsLostPeersInPlainSentences) {
    const QString Refused = QString::number(RefusedLoopbackPort());
    QProcess Alone;
    Alone.setProcessEnvironment(GuardedEnvironment());
    Alone.start(BuiltProgram("ctl/boardctl"),
                {"bridge", "--broker", "127.0.0.1:" + Refused, "b1=127.0.0.1:" + Refused});
    QByteArray Errors;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            Errors += Alone.readAllStandardError();
            return Errors.count('\n') >= 2;
        },
        10000));
    Alone.terminate();
    ASSERT_TRUE(Alone.waitForFinished(10000));
    QList<QByteArray> Lines = Errors.split('\n');
    Lines.removeAll(QByteArray());
    std::sort(Lines.begin(), Lines.end());
    const std::string At = "127.0.0.1:" + Refused.toStdString();
    EXPECT_EQ(Lines.value(0).toStdString(),
              "boardctl: bridge: b1: offline: cannot connect to " + At + ": error #10061");
    EXPECT_EQ(Lines.value(1).toStdString(), "boardctl: bridge: broker: cannot connect to " + At +
                                                ": connection refused; retrying");

    TLoopbackPeer Peer;
    const QByteArray Board = "127.0.0.1:" + QByteArray::fromStdString(Peer.PortText());
    Bridge->setArguments(BrokerArguments() + QStringList{"b2=" + QString::fromLatin1(Board)});
    Bridge->setProcessChannelMode(QProcess::SeparateChannels);
    Bridge->start();
    ASSERT_TRUE(Watcher->WaitFor("boardterm/b2/status", "online"));
    Peer.CloseOrderly();
    Broker.Stop();
    QByteArray Said;
    const auto Saw = [&](const QByteArray& Line) {
        return QTest::qWaitFor(
            [&] {
                Said += Bridge->readAllStandardError();
                return Said.contains(Line + "\n");
            },
            10000);
    };
    EXPECT_TRUE(
        Saw("boardctl: bridge: b2: offline: connection to " + Board + " closed by the board"))
        << Said.toStdString();
    EXPECT_TRUE(Saw("boardctl: bridge: broker: lost the broker; retrying")) << Said.toStdString();
}

TEST_F(BridgeProgram, APasswordGoesOnlyFromAFileOrTheEnvironmentAndNotInTheClearBeyondLoopback) {
    QTemporaryDir Dir;
    const QString PasswordFile = Dir.filePath("password");
    TTestEnvironment::WriteFile(PasswordFile.toStdString(), "s3cret\n");
    QByteArray Errors;
    // No address beyond loopback is ever connected to: the refusal comes before any connect.
    EXPECT_EQ(RunToEnd({"bridge", "--broker", "192.0.2.1", "--username", "u", "--password-file",
                        PasswordFile, "a=127.0.0.1"},
                       &Errors),
              1);
    // The broker here is not on loopback, and neither TLS nor the permission for a plain password
    // is given, so the rule of CheckPasswordTransport applies.
    EXPECT_TRUE(Errors.contains("without TLS")) << Errors.toStdString();
    EXPECT_EQ(RunToEnd({"bridge", "--broker", "127.0.0.1", "--password-file", PasswordFile,
                        "a=127.0.0.1"},
                       &Errors),
              1);
    // On loopback the transport is fine, so what is left to refuse is a password without a user
    // name.
    EXPECT_TRUE(Errors.contains("--username")) << Errors.toStdString();
    // There is no option that takes the password itself.
    EXPECT_EQ(
        RunToEnd({"bridge", "--broker", "127.0.0.1", "--password", "x", "a=127.0.0.1"}, &Errors),
        1);
}

TEST_F(BridgeProgram, DiscoveryIsPublishedRetainedAndRemoved) {
    TLoopbackPeer Peer;
    Bridge->setArguments(BrokerArguments() +
                         QStringList{"--discovery", "homeassistant",
                                     "b1=127.0.0.1:" + QString::fromStdString(Peer.PortText())});
    Bridge->start();
    const QString Switch = "homeassistant/switch/boardterm_b1/digital_13/config";
    // Waits while running the event loop, which lets the watcher take in messages; a plain sleep
    // would not.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Watcher->Last(Switch).isEmpty(); }, 15000));
    const QJsonObject Config = QJsonDocument::fromJson(Watcher->Last(Switch)).object();
    EXPECT_EQ(Config["command_topic"].toString(), "boardterm/b1/digital/13/set");
    EXPECT_EQ(Config["availability_topic"].toString(), "boardterm/b1/status");
    Bridge->terminate();
    ASSERT_TRUE(Bridge->waitForFinished(15000));

    // Started after the bridge has ended, so whatever it receives besides its own probe was
    // retained by the broker.
    TSubscriber Before(Broker.Port(), "homeassistant/#");
    ASSERT_TRUE(Before.Start("probe/before"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return Before.Messages().size() >= 29; // 28 configurations and the probe
        },
        15000));
    // The board's address differs from the one used for publishing, so removal goes by prefix and
    // board name. The run ends by itself with 0, without a signal.
    EXPECT_EQ(RunToEnd(BrokerArguments() + QStringList{"--undiscover", "b1=127.0.0.1:1"}), 0);
    TSubscriber After(Broker.Port(), "homeassistant/#");
    ASSERT_TRUE(After.Start("probe/after"));
    // A new subscriber gets every retained message under its filter, so seeing nothing but probes
    // means all 28 configurations are gone.
    for (const TMqttMessage& Message : After.Messages())
        EXPECT_TRUE(Message.Topic.startsWith("probe/")) << Message.Topic.toStdString();
    // Nothing accepts connections on this port: failing to reach the broker ends the run with 2,
    // not with the 1 of bad arguments.
    EXPECT_EQ(RunToEnd({"bridge", "--broker", "127.0.0.1:" + QString::number(RefusedLoopbackPort()),
                        "--undiscover", "b1=127.0.0.1:1"}),
              2);
}

} // namespace

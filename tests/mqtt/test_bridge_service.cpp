// The real `boardctl bridge` as a service runs it, against a real mosquitto: configured by a file
// with the command line winning over it, its refusals naming the file's line, readiness, the
// watchdog and the stop told to the service manager's socket, and SIGHUP reloading the file:
// boards added and removed, the others untouched, a broken file changing nothing.
#include "tests/mqtt/BrokerProcess.h"
#include "tests/sim/SimProcess.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The service manager's end of NOTIFY_SOCKET: a datagram socket bound to a path of the test's.
class TNotifySocket {
public:
    // Binding creates the socket file, so an object of this class has to exist before the bridge
    // that is given its path is started. A constructor cannot return the outcome of bind, so it is
    // kept for Bound(), which each test asserts first. SOCK_NONBLOCK lets Messages() empty the
    // queue without waiting for more.
    explicit TNotifySocket(const QString& Path) : FPath(Path) {
        FSocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un Address{};
        // Zeroed first, so that the bytes after the copied path are null and end the name; bind
        // below is given the size of the whole structure.
        Address.sun_family = AF_UNIX;
        const QByteArray Name = Path.toLocal8Bit();
        std::copy(Name.begin(), Name.end(), Address.sun_path);
        FBound = ::bind(FSocket, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) == 0;
    }
    // Closes the descriptor only. The socket file stays on disk and goes with the fixture's
    // temporary directory, where both tests put it.
    ~TNotifySocket() { ::close(FSocket); }
    // The object owns its descriptor, and a copy would close it a second time.
    TNotifySocket(const TNotifySocket&) = delete;
    TNotifySocket& operator=(const TNotifySocket&) = delete;

    bool Bound() const { return FBound; }
    const QString& Path() const { return FPath; }
    // Every datagram so far, in order.
    const QStringList& Messages() {
        char Buffer[4096];
        // One recv takes one datagram, so an entry of the list is one whole message even where it
        // holds several lines, as READY=1 and STATUS= do. The loop ends when recv returns -1
        // because the queue is empty.
        for (ssize_t Size; (Size = ::recv(FSocket, Buffer, sizeof Buffer, 0)) > 0;)
            FMessages.append(QString::fromUtf8(Buffer, static_cast<qsizetype>(Size)));
        return FMessages;
    }
    // Looks through the whole list each time, so a message that arrived before the call satisfies
    // it at once. qWaitFor keeps Qt's events going between looks.
    bool WaitFor(const QString& Piece, int Milliseconds = 15000) {
        return QTest::qWaitFor(
            [&] {
                const QStringList& All = Messages();
                return std::any_of(All.begin(), All.end(),
                                   [&](const QString& M) { return M.contains(Piece); });
            },
            Milliseconds);
    }
    // Counts messages that contain Piece, not occurrences of it, after taking in whatever has
    // arrived by now.
    qsizetype Count(const QString& Piece) {
        const QStringList& All = Messages();
        return std::count_if(All.begin(), All.end(),
                             [&](const QString& M) { return M.contains(Piece); });
    }

private:
    QString FPath;
    int FSocket = -1;
    bool FBound = false;
    // Only ever appended to: a datagram can be received once, so what one call has read must stay
    // here for the later ones.
    QStringList FMessages;
};

// Each test has its own directory, broker and subscriber, and starts the bridge itself because
// arguments and environment differ. Members are destroyed in reverse order: the process and the
// subscriber go before the broker, and the directory last.
class BridgeService : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(Broker.Start());
        // Subscribed to everything before any bridge runs, so messages that are not retained are
        // seen too. Its own probe arrives as well, under probe/.
        Watcher = std::make_unique<TSubscriber>(Broker.Port(), "#");
        ASSERT_TRUE(Watcher->Start("probe/service"));
    }

    // A second call with the default name returns the same path, which is how a test changes the
    // configuration of a running bridge before it sends SIGHUP.
    QString WriteConfig(const std::string& Text, const QString& Name = "bridge.conf") {
        QString Path = Dir.filePath(Name);
        TTestEnvironment::WriteFile(Path.toStdString(), Text);
        return Path;
    }

    // No newline at the end: callers add it, or first put a trailing comment on the line. The port
    // is known only once the broker runs.
    std::string BrokerLine() const { return "broker = 127.0.0.1:" + std::to_string(Broker.Port()); }

    // Starts boardctl with Arguments; stderr collected apart.
    void StartBridge(const QStringList& Arguments, const QProcessEnvironment& Environment) {
        Bridge.setProcessEnvironment(Environment);
        Bridge.start(BuiltProgram("ctl/boardctl"), QStringList{"bridge"} + Arguments);
        // Says only that the process exists. That it bridges is learned from READY=1 or from a
        // status topic.
        ASSERT_TRUE(Bridge.waitForStarted(10000));
    }

    bool WaitForLog(const QByteArray& Piece, int Milliseconds = 15000) {
        return QTest::qWaitFor(
            [&] {
                // Reading takes the bytes out of QProcess, so they are gathered in Log. A piece
                // split over two reads is still found, and a test can look again at text that came
                // along with what it waited for. Text logged earlier also matches, so each wait
                // needs a piece not logged before.
                Log += Bridge.readAllStandardError();
                return Log.contains(Piece);
            },
            Milliseconds);
    }

    // Runs boardctl bridge to its end; its exit code, or -1 when it did not end in time.
    int RunToEnd(const QStringList& Arguments, QByteArray* Errors) {
        // A process of its own, so Bridge and Log stay untouched and TearDown has nothing to end
        // for it.
        QProcess Program;
        Program.setProcessEnvironment(GuardedEnvironment());
        Program.start(BuiltProgram("ctl/boardctl"), QStringList{"bridge"} + Arguments);
        // On a timeout *Errors is left as it was, and the destructor of QProcess kills the
        // program.
        if (!Program.waitForFinished(30000))
            return -1;
        *Errors = Program.readAllStandardError();
        // The exit code means nothing after a death by signal, so a crash gives -1 too and cannot
        // pass for the expected 1.
        return Program.exitStatus() == QProcess::NormalExit ? Program.exitCode() : -1;
    }

    void TearDown() override {
        // Still running when an assertion ended the test early or the test never stopped it. It is
        // killed and waited for here, while the broker is still up.
        if (Bridge.state() != QProcess::NotRunning) {
            Bridge.kill();
            Bridge.waitForFinished(5000);
        }
    }

    QTemporaryDir Dir;
    TBrokerProcess Broker;
    std::unique_ptr<TSubscriber> Watcher;
    QProcess Bridge;
    QByteArray Log;
};

TEST_F(BridgeService, RunsFromItsFileTellsTheServiceManagerAndRereadsOnSighup) {
    TLoopbackPeer Peer;
    TLoopbackPeer Second;
    // Opens the [boards] section, so it has to follow the options. A further board line can simply
    // be appended, as is done with third below.
    const std::string Boards = "[boards]\npeer = 127.0.0.1:" + Peer.PortText() +
                               "\nsecond = 127.0.0.1:" + Second.PortText() + "\n";
    const QString Config = WriteConfig("# the lab\n" + BrokerLine() +
                                       "\nprefix = fromfile\nclient-id = svc\n" + Boards);
    // Bound before the bridge starts, or its READY=1 would have nowhere to go.
    TNotifySocket Notify(Dir.filePath("notify"));
    ASSERT_TRUE(Notify.Bound());
    QProcessEnvironment Environment = GuardedEnvironment();
    Environment.insert("NOTIFY_SOCKET", Notify.Path());
    // In microseconds: 200000 is 200 ms, so a message every half interval comes about each 100 ms.
    Environment.insert("WATCHDOG_USEC", "200000");
    // The command line's prefix wins over the file's.
    StartBridge({"--config", Config, "--prefix", "lab"}, Environment);

    ASSERT_TRUE(Notify.WaitFor("READY=1"));
    // Readiness and status are expected in one datagram. front() has an element because the wait
    // above succeeded.
    EXPECT_TRUE(Notify.Messages().filter("READY=1").front().contains(
        "STATUS=bridging 2 boards to 127.0.0.1:" + Broker.PortText()));
    ASSERT_TRUE(Watcher->WaitFor("lab/peer/status", "online"));
    ASSERT_TRUE(Watcher->WaitFor("lab/second/status", "online"));
    // Checked once both boards are online under lab, so the file's prefix had its chance to show.
    EXPECT_EQ(Watcher->CountOn("fromfile/peer/status"), 0U);
    // Twice in each 200 ms, from the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Notify.Count("WATCHDOG=1") >= 5; }, 5000));

    // The same options and boards on other lines read as unchanged.
    WriteConfig("\n\n" + BrokerLine() + "   # moved\nclient-id = svc\nprefix = fromfile\n\n" +
                Boards);
    ::kill(static_cast<pid_t>(Bridge.processId()), SIGHUP);
    // Also the sign that the signal has been handled: the file must not be written again before
    // the bridge has read it.
    ASSERT_TRUE(WaitForLog("bridge.conf: nothing changed, 2 boards kept"));

    // A broken file is refused whole with its line, and the bridge goes on exactly as it was:
    // the board the file would add is not there.
    TLoopbackPeer Third;
    WriteConfig(BrokerLine() + "\nqos = 2\n" + Boards + "third = 127.0.0.1:" + Third.PortText() +
                "\n");
    // Taken before the signal, so that the searches from Mark on see only what came after it.
    const size_t Mark = Watcher->Messages().size();
    ::kill(static_cast<pid_t>(Bridge.processId()), SIGHUP);
    ASSERT_TRUE(WaitForLog("bridge.conf read again and refused, going on as before: "));
    EXPECT_TRUE(Log.contains("bridge.conf:2: qos takes 0 or 1, not \"2\"")) << Log.toStdString();
    // A fresh value that has to travel from board to broker shows the bridge still working. The
    // checks that something is absent come after it, when a reload wrongly carried out could have
    // shown.
    Peer.Send("A 0 321\r\n");
    EXPECT_TRUE(Watcher->WaitFor("lab/peer/analog/0", "321", Mark));
    EXPECT_EQ(Watcher->Find("lab/peer/status", "offline", Mark), -1);
    EXPECT_EQ(Bridge.state(), QProcess::Running);
    EXPECT_EQ(Third.SessionCount(), 0);
    EXPECT_EQ(Watcher->CountOn("lab/third/status"), 0U);

    // SIGTERM is the orderly stop, so a normal exit with code 0 is expected, unlike the end by
    // SIGHUP in the test without a file.
    Bridge.terminate();
    ASSERT_TRUE(Bridge.waitForFinished(15000));
    EXPECT_EQ(Bridge.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Bridge.exitCode(), 0);
    // The datagram waits in the socket's queue and can be read after its sender is gone.
    EXPECT_TRUE(Notify.WaitFor("STOPPING=1"));
    EXPECT_TRUE(Watcher->WaitFor("lab/peer/status", "offline", Mark));
}

// systemctl reload: the file read again is what the bridge runs with, the command line still
// winning over it, and the service manager's status follows.
TEST_F(BridgeService, SighupReloadsTheFileAddingRemovingAndKeepingBoards) {
    TLoopbackPeer Kept, Gone, Added;
    const auto Board = [](const char* Name, const TLoopbackPeer& Peer) {
        return std::string(Name) + " = 127.0.0.1:" + Peer.PortText() + "\n";
    };
    const std::string Options = BrokerLine() + "\nclient-id = svc\nprefix = fromfile\n";
    const QString Config =
        WriteConfig(Options + "[boards]\n" + Board("kept", Kept) + Board("gone", Gone));
    TNotifySocket Notify(Dir.filePath("notify"));
    ASSERT_TRUE(Notify.Bound());
    QProcessEnvironment Environment = GuardedEnvironment();
    Environment.insert("NOTIFY_SOCKET", Notify.Path());
    StartBridge({"--config", Config, "--prefix", "lab"}, Environment);
    ASSERT_TRUE(Watcher->WaitFor("lab/kept/status", "online"));
    ASSERT_TRUE(Watcher->WaitFor("lab/gone/status", "online"));
    ASSERT_TRUE(Watcher->WaitFor("lab/_bridge/svc/status", "online"));
    ASSERT_TRUE(Gone.WaitForClient());
    // Gives the board a retained reading, which its removal then has to clear. The wait that
    // follows makes sure the broker has it before the file changes.
    Gone.Send("A 0 9\r\n");
    ASSERT_TRUE(Watcher->WaitFor("lab/gone/analog/0", "9"));

    // The file's new prefix loses to the command line's, as at the start.
    const size_t Mark = Watcher->Messages().size();
    // gone is left out, added is new and kept changes its line, which gives the 1, 1 and 1 of the
    // log line.
    WriteConfig(BrokerLine() + "\nclient-id = svc\nprefix = other\n[boards]\n" +
                Board("added", Added) + Board("kept", Kept));
    ::kill(static_cast<pid_t>(Bridge.processId()), SIGHUP);
    // The newline in the piece matters: had the file's new prefix counted, the line would go on
    // with a reconnect, as it does for qos below.
    ASSERT_TRUE(WaitForLog("bridge.conf: 1 board added, 1 removed, 1 kept\n")) << Log.toStdString();
    EXPECT_TRUE(Watcher->WaitFor("lab/added/status", "online", Mark));
    EXPECT_TRUE(Watcher->WaitFor("lab/gone/status", "offline", Mark));
    // An empty payload is how MQTT removes a retained message.
    EXPECT_TRUE(Watcher->WaitFor("lab/gone/analog/0", "", Mark));
    EXPECT_TRUE(Notify.WaitFor("STATUS=bridging 2 boards to 127.0.0.1:" + Broker.PortText()));
    EXPECT_EQ(Watcher->Find("lab/kept/status", "offline", Mark), -1);
    EXPECT_EQ(Kept.SessionCount(), 1);
    EXPECT_EQ(Watcher->CountOn("other/added/status"), 0U);

    // A broker option of the file's own: the connections are made again, the boards kept.
    const size_t Again = Watcher->Messages().size();
    // The prefix is gone from the file, but the command line still gives lab, so qos is the only
    // change the log names. Both boards run since the last reload, hence 2 kept.
    WriteConfig(BrokerLine() + "\nclient-id = svc\nqos = 0\n[boards]\n" + Board("added", Added) +
                Board("kept", Kept));
    ::kill(static_cast<pid_t>(Bridge.processId()), SIGHUP);
    ASSERT_TRUE(
        WaitForLog("bridge.conf: 0 boards added, 0 removed, 2 kept; connecting to the broker "
                   "again for the new qos"))
        << Log.toStdString();
    EXPECT_TRUE(Watcher->WaitFor("lab/_bridge/svc/status", "online", Again));
    Kept.Send("A 0 4\r\n");
    EXPECT_TRUE(Watcher->WaitFor("lab/kept/analog/0", "4", Again));
    EXPECT_EQ(Watcher->Find("lab/kept/status", "offline", Again), -1);
    // Still the first session: only the broker connections were made anew, not those to the
    // boards.
    EXPECT_EQ(Kept.SessionCount(), 1);
    EXPECT_EQ(Added.SessionCount(), 1);
}

// Without a file nothing changes: SIGHUP ends the bridge as it ends a program whose terminal
// closed, and no service manager is told anything it did not ask for.
TEST_F(BridgeService, WithoutAFileSighupEndsItAsBefore) {
    TLoopbackPeer Peer;
    // Broker, client id and board all come from the command line, and the environment has no
    // NOTIFY_SOCKET added.
    StartBridge({"--broker", "127.0.0.1:" + Broker.PortText(), "--client-id", "t",
                 "peer=127.0.0.1:" + QString::fromStdString(Peer.PortText())},
                GuardedEnvironment());
    ASSERT_TRUE(Watcher->WaitFor("boardterm/peer/status", "online"));
    ::kill(static_cast<pid_t>(Bridge.processId()), SIGHUP);
    ASSERT_TRUE(Bridge.waitForFinished(15000));
    // QProcess reports an end by a signal as CrashExit.
    EXPECT_EQ(Bridge.exitStatus(), QProcess::CrashExit);
    // The sudden end must still turn the status, or subscribers would go on seeing online from a
    // bridge that is gone.
    EXPECT_TRUE(Watcher->WaitFor("boardterm/peer/status", "offline"));
}

TEST_F(BridgeService, EveryRefusalAtStartNamesTheFileAndLineAndPublishesNothing) {
    const QString PasswordFile = Dir.filePath("password");
    TTestEnvironment::WriteFile(PasswordFile.toStdString(), "s3cret\n");
    // Nothing has to listen on port 4000, since each row is refused at the start.
    const std::string Board = "[boards]\na = 127.0.0.1:4000\n";
    // Arguments follow --config FILE, and Message is a piece of the expected error, not all of it.
    struct TCase {
        const char* Name;
        std::string Text;
        QStringList Arguments;
        QByteArray Message;
    };
    const TCase Cases[] = {
        {"a password in the file",
         BrokerLine() + "\nusername = u\npassword = s3cret\n" + Board,
         {},
         "bridge.conf:3: a password is not kept in this file"},
        {"QoS 2 in the file", BrokerLine() + "\nqos = 2\n" + Board, {}, "bridge.conf:2: qos"},
        {"a certificate without its authority",
         BrokerLine() + "\ncert = c.pem\nkey = c.key\n" + Board,
         {},
         "bridge.conf:2: cert and key need cafile"},
        {"a password file without a user",
         BrokerLine() + "\npassword-file = " + PasswordFile.toStdString() + "\n" + Board,
         {},
         "bridge.conf:2: a password needs username"},
        {"a password in the clear beyond loopback",
         "broker = 192.0.2.1\nusername = u\npassword-file = " + PasswordFile.toStdString() + "\n" +
             Board,
         {},
         "bridge.conf:1: a password would go to \"192.0.2.1\" without TLS"},
        {"a password file that is not there",
         BrokerLine() + "\nusername = u\npassword-file = /nonexistent/pw\n" + Board,
         {},
         "bridge.conf:3: cannot read the password file /nonexistent/pw"},
        {"no broker anywhere",
         Board,
         {},
         "--broker HOST[:PORT] is needed, or broker = HOST[:PORT]"},
        {"no boards anywhere", BrokerLine() + "\n", {}, "no boards"},
        {"a board in the file and on the command line",
         BrokerLine() + "\n" + Board,
         {"a=127.0.0.1:4001"},
         "bridge.conf:3: board a is given on the command line too"},
        // The command line's value is checked as the command line's, whatever the file says.
        {"a bad QoS on the command line over a good one",
         BrokerLine() + "\nqos = 1\n" + Board,
         {"--qos", "2"},
         "--qos takes 0 or 1, not \"2\""},
    };
    for (const TCase& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        const QString Config = WriteConfig(Row.Text);
        // New for each row, so a run that timed out cannot be judged by the errors of the row
        // before.
        QByteArray Errors;
        EXPECT_EQ(RunToEnd(QStringList{"--config", Config} + Row.Arguments, &Errors), 1);
        // The refusal has to be the first thing written, with no other output ahead of it.
        EXPECT_TRUE(Errors.startsWith("boardctl: bridge: ")) << Errors.toStdString();
        EXPECT_TRUE(Errors.contains(Row.Message)) << Errors.toStdString();
        // No refusal may repeat the password, whether it stood in the configuration or in its own
        // file.
        EXPECT_FALSE(Errors.contains("s3cret")) << Errors.toStdString();
    }
    QByteArray Errors;
    EXPECT_EQ(RunToEnd({"--config", Dir.filePath("missing.conf")}, &Errors), 1);
    EXPECT_TRUE(Errors.contains("cannot read the configuration file")) << Errors.toStdString();
    // 1 << 20 is 1048576 bytes, so this is the smallest file over the limit. It is a single
    // comment line, so no option in it can be what is refused.
    const QString Huge = WriteConfig(std::string((1 << 20) + 1, '#'), "huge.conf");
    EXPECT_EQ(RunToEnd({"--config", Huge}, &Errors), 1);
    EXPECT_TRUE(Errors.contains("is over 1 MiB")) << Errors.toStdString();

    // Its probe goes through the broker after the last run has ended, which gives anything
    // published earlier time to arrive before the list is read.
    TSubscriber Fresh(Broker.Port(), "#");
    ASSERT_TRUE(Fresh.Start("probe/fresh"));
    // Watcher has listened since before the first run, so it would also hold messages that were
    // not retained. The topics under probe/ are the subscribers' own.
    for (const TMqttMessage& Message : Watcher->Messages())
        EXPECT_TRUE(Message.Topic.startsWith("probe/")) << Message.Topic.toStdString();
}

} // namespace

// The real boardctl watch, send and pin against the real boardsim and against loopback peers:
// what watch prints in each form and how it ends (Ctrl+C, a loss without reconnecting); the
// bytes send puts on the wire with each option, its orderly end, --expect matched, timed out or
// cut off; the single-pin commands and toggle, answered or not; --timeout as the bound of the
// whole command, against a board that reads nothing and one that never takes the connection.
#include "tests/ctl/BoardctlProcess.h"

#include "tests/sim/SimProcess.h"
#include "tests/support/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <vector>

namespace {

// Each test gets a new peer. Tests that loop over cases keep one peer throughout, so they must
// wait for a client to go, or clear what was received, between cases.
class TSessionTest : public testing::Test {
protected:
    QString PeerBoard() const { return QStringLiteral("127.0.0.1:%1").arg(Peer.Port()); }

    TLoopbackPeer Peer;
};

TEST_F(TSessionTest, WatchPrintsEachLineWithItsLocalTime) {
    // --state falls back to lines when stdout is no terminal, as it is here.
    for (const char* Form : {"plain", "--state"}) {
        SCOPED_TRACE(Form);
        QStringList Arguments{"watch", PeerBoard()};
        if (QLatin1String(Form) != QLatin1String("plain"))
            Arguments.append(QLatin1String(Form));
        TBoardctl Watch(Arguments);
        ASSERT_TRUE(Watch.Start());
        ASSERT_TRUE(Peer.WaitForClient());
        Peer.Send("A 0 512 D 13 1\r\ncaf\xe9\r\n");
        // Both lines must be out before the signal, or the stop could come ahead of the second
        // one.
        ASSERT_TRUE(Watch.WaitForOutputLines(2));
        Watch.SendSignal(SIGINT);
        ASSERT_TRUE(Watch.WaitForExit());
        EXPECT_EQ(Watch.ExitCode(), 0);
        const QStringList Lines = QString::fromUtf8(Watch.Output()).split('\n');
        // Two lines, each ended by a line feed, split into three parts, the last one empty.
        ASSERT_EQ(Lines.size(), 3);
        // The time takes 12 characters, as in "14:03:05.123", and two blanks follow, so the
        // board's text starts at offset 14, where mid(14) picks it up.
        static const QRegularExpression Led(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  "));
        EXPECT_TRUE(Led.match(Lines[0]).hasMatch()) << Lines[0].toStdString();
        EXPECT_EQ(Lines[0].mid(14), "A 0 512 D 13 1");
        EXPECT_EQ(Lines[1].mid(14), QString::fromUtf8("caf\xc3\xa9"));
        ASSERT_TRUE(Peer.WaitForClientGone());
    }
}

TEST_F(TSessionTest, WatchJsonGivesOneObjectALineWithNullsForWhatIsNotReported) {
    TBoardctl Watch({"watch", "--json", PeerBoard()});
    ASSERT_TRUE(Watch.Start());
    ASSERT_TRUE(Peer.WaitForClient());
    // The second line breaks at "x": "R 1 1" before it still counts, and A1 gets no record.
    Peer.Send("A 0 512 D 13 1\r\nR 1 1 A 1 x\r\n");
    ASSERT_TRUE(Watch.WaitForOutputLines(2));
    Watch.SendSignal(SIGTERM);
    ASSERT_TRUE(Watch.WaitForExit());
    EXPECT_EQ(Watch.ExitCode(), 0);
    const QList<QByteArray> Lines = Watch.Output().split('\n');
    ASSERT_EQ(Lines.size(), 3);
    const QJsonObject First = QJsonDocument::fromJson(Lines[0]).object();
    // QJsonObject returns its keys sorted, so this checks which keys there are and not the order
    // they are printed in.
    EXPECT_EQ(First.keys(), (QStringList{"line", "records", "state", "time"}));
    // The trailing Z marks UTC with the date, unlike the plain form, which prints the local time
    // of day.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"))
            .match(First["time"].toString())
            .hasMatch());
    EXPECT_EQ(First["line"].toString(), "A 0 512 D 13 1");
    EXPECT_EQ(QJsonDocument(First["records"].toArray()).toJson(QJsonDocument::Compact),
              "[[\"A\",0,512],[\"D\",13,1]]");
    // The state has a place for every input and pin, 6 A, 14 D, 8 P and 2 R, whatever the line
    // reported; A1 has not been heard of and is null, not 0.
    const QJsonObject State = First["state"].toObject();
    EXPECT_EQ(State["A"].toArray().size(), 6);
    EXPECT_EQ(State["A"].toArray()[0].toInt(), 512);
    EXPECT_TRUE(State["A"].toArray()[1].isNull());
    EXPECT_EQ(State["D"].toArray().size(), 14);
    EXPECT_EQ(State["D"].toArray()[13].toInt(), 1);
    EXPECT_EQ(State["P"].toArray().size(), 8);
    EXPECT_EQ(State["R"].toArray().size(), 2);
    // A bad report: its records before the bad token, and a note of it on stderr.
    const QJsonObject Second = QJsonDocument::fromJson(Lines[1]).object();
    EXPECT_EQ(QJsonDocument(Second["records"].toArray()).toJson(QJsonDocument::Compact),
              "[[\"R\",1,1]]");
    EXPECT_TRUE(Watch.Error().contains("bad report"));
}

TEST_F(TSessionTest, WatchWithoutReconnectingEndsWithStatus3) {
    TBoardctl Watch({"watch", "--no-reconnect", PeerBoard()});
    ASSERT_TRUE(Watch.Start());
    ASSERT_TRUE(Peer.WaitForClient());
    // A reset, not an orderly close, so the message must say the connection was lost and give the
    // error number.
    Peer.Reset();
    ASSERT_TRUE(Watch.WaitForExit());
    EXPECT_EQ(Watch.ExitCode(), 3);
    EXPECT_EQ(Watch.Error(),
              "boardctl: watch: connection to " + PeerBoard().toLatin1() + " lost: error #10054\n");
}

TEST_F(TSessionTest, SendPutsTheWindowsBytesOnTheWireAndEndsInOrder) {
    struct TCase {
        const char* Name;
        QStringList Arguments;
        QByteArray Wire;
    };
    // With --binary, "$41$42" decodes to "AB", and "x$0D" to x and a CR, to which the usual CR LF
    // is added: x, CR, CR, LF. CLOSE_SESSION goes out after the lines even though its option comes
    // first.
    const std::vector<TCase> Cases = {
        {"CR LF after each line", {"S D 3 1", "hello"}, "S D 3 1\r\nhello\r\n"},
        {"--no-crlf", {"--no-crlf", "ab", "cd"}, "abcd"},
        {"--binary decodes escapes", {"--binary", "$41$42", "x$0D"}, "AB\r\nx\r\r\n"},
        {"escapes as typed without --binary", {"$41"}, "$41\r\n"},
        {"--close-session last", {"--close-session", "bye"}, "bye\r\nCLOSE_SESSION\r\n"},
        {"a line after --", {"--", "--not-an-option"}, "--not-an-option\r\n"},
        {"an empty line", {""}, "\r\n"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // The peer keeps its bytes from case to case; without this the next comparison would
        // include the previous case's.
        Peer.ClearReceived();
        TBoardctl Send(QStringList{"send", PeerBoard()} + Case.Arguments);
        ASSERT_TRUE(Send.Start());
        ASSERT_TRUE(Send.WaitForExit());
        EXPECT_EQ(Send.ExitCode(), 0) << Send.Error().toStdString();
        ASSERT_TRUE(Peer.WaitForReceived(Case.Wire.size()));
        // Closed in order once everything arrived: the peer sees its end, and nothing more.
        ASSERT_TRUE(Peer.WaitForClientGone());
        // Compared only after the client has gone: waiting for the size alone would miss surplus
        // bytes that arrive later.
        EXPECT_EQ(Peer.Received(), Case.Wire);
        EXPECT_TRUE(Send.Output().isEmpty());
    }
}

TEST_F(TSessionTest, SendDeliversAMegabyteWholeBeforeItCloses) {
    // Ten lines of 100,000 bytes: each within what one argument of a program may hold.
    QStringList Arguments{"send", PeerBoard()};
    QByteArray Wire;
    // Each line has its own letter, a to j, so a lost or swapped line shows up. With line ends the
    // total is 10 x 100,002 = 1,000,020 bytes.
    for (char Fill = 'a'; Fill < 'a' + 10; ++Fill) {
        const QByteArray Line(100000, Fill);
        Arguments.append(QString::fromLatin1(Line));
        Wire += Line + "\r\n";
    }
    TBoardctl Send(Arguments);
    ASSERT_TRUE(Send.Start());
    ASSERT_TRUE(Send.WaitForExit());
    EXPECT_EQ(Send.ExitCode(), 0);
    // The program may have ended while its last bytes are still on their way to the peer, so the
    // comparison waits for the full count.
    ASSERT_TRUE(Peer.WaitForReceived(Wire.size()));
    EXPECT_EQ(Peer.Received(), Wire);
}

TEST_F(TSessionTest, SendExpectPrintsTheMatchOrTimesOutOrLosesTheConnection) {
    TSimProcess Sim({"--interval", "0"});
    ASSERT_TRUE(Sim.Start());
    const QString SimBoard = QStringLiteral("127.0.0.1:%1").arg(Sim.Port());
    {
        SCOPED_TRACE("the simulator answers the pin command");
        // The anchors make the pattern cover the whole line, and only that line, without a time in
        // front, may appear on stdout.
        TBoardctl Send({"send", SimBoard, "S D 4 1", "--expect", "^D 4 \\d$"});
        ASSERT_TRUE(Send.Start());
        ASSERT_TRUE(Send.WaitForExit());
        EXPECT_EQ(Send.ExitCode(), 0) << Send.Error().toStdString();
        EXPECT_EQ(Send.Output(), "D 4 1\n");
    }
    {
        SCOPED_TRACE("a line that never comes");
        // The simulator is there, but its lines cannot match, so it is the 0.3 s limit that ends
        // the wait, with status 4 and not the 3 of a lost connection.
        TBoardctl Send({"send", SimBoard, "S D 4 0", "--expect", "^never$", "--timeout", "0.3"});
        ASSERT_TRUE(Send.Start());
        ASSERT_TRUE(Send.WaitForExit());
        EXPECT_EQ(Send.ExitCode(), 4);
        EXPECT_EQ(Send.Error(), "boardctl: send: no line matched \"^never$\" within 0.3 s\n");
        EXPECT_TRUE(Send.Output().isEmpty());
    }
    {
        SCOPED_TRACE("the board goes away while it waits");
        TBoardctl Send({"send", PeerBoard(), "hello", "--expect", "reply"});
        ASSERT_TRUE(Send.Start());
        // "hello" and its CR LF are 7 bytes. Resetting only after they arrive puts the loss in the
        // wait for the reply and not in the sending.
        ASSERT_TRUE(Peer.WaitForReceived(7));
        Peer.Reset();
        ASSERT_TRUE(Send.WaitForExit());
        EXPECT_EQ(Send.ExitCode(), 3);
        EXPECT_EQ(Send.Error(), "boardctl: send: connection to " + PeerBoard().toLatin1() +
                                    " lost: error #10054\n");
    }
}

TEST_F(TSessionTest, PinSendsTheWindowsSinglePinCommand) {
    TSimProcess Sim({"--interval", "0"});
    ASSERT_TRUE(Sim.Start());
    const QString SimBoard = QStringLiteral("127.0.0.1:%1").arg(Sim.Port());
    struct TCase {
        QStringList Arguments;
        const char* Received;
        const char* Printed;
    };
    // The simulator starts with every pin off.
    const std::vector<TCase> Cases = {
        {{"D5", "on"}, "<- S D 5 1", ""},
        {{"D12", "off"}, "<- S D 120", ""},
        {{"P3", "on"}, "<- S P 3 1", ""},
        {{"d7", "toggle"}, "<- S D 7 1", "D7 1\n"},
        {{"D7", "toggle"}, "<- S D 7 0", "D7 0\n"},
        {{"P3", "toggle"}, "<- S P 3 0", "P3 0\n"},
        // The bridge's words as well: 1 and 0, any case, blanks around.
        {{"D9", "1"}, "<- S D 9 1", ""},
        {{"D9", " Off "}, "<- S D 9 0", ""},
        {{"D10", "0"}, "<- S D 100", ""},
        {{"P6", "TOGGLE"}, "<- S P 6 1", "P6 1\n"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Arguments.join(' ').toStdString());
        const qsizetype Before = Sim.Lines().size();
        TBoardctl Pin(QStringList{"pin", SimBoard} + Case.Arguments);
        ASSERT_TRUE(Pin.Start());
        ASSERT_TRUE(Pin.WaitForExit());
        EXPECT_EQ(Pin.ExitCode(), 0) << Pin.Error().toStdString();
        EXPECT_EQ(Pin.Output(), Case.Printed);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return Sim.Lines().mid(Before).contains(QLatin1String(Case.Received)); }, 5000));
    }
}

TEST_F(TSessionTest, PinToggleTimesOutWhenTheBoardNeverReportsThePin) {
    TBoardctl Pin({"pin", PeerBoard(), "D3", "toggle", "--timeout", "0.5"});
    ASSERT_TRUE(Pin.Start());
    ASSERT_TRUE(Peer.WaitForClient());
    // Another pin's report is not the one it waits for.
    Peer.Send("D 4 1\r\n");
    ASSERT_TRUE(Pin.WaitForExit());
    EXPECT_EQ(Pin.ExitCode(), 4);
    EXPECT_EQ(Pin.Error(), "boardctl: pin: the board did not report D3 within 0.5 s\n");
    // toggle must know the present state before it can send the opposite one, so with no report of
    // D3 nothing may go to the board.
    EXPECT_TRUE(Peer.Received().isEmpty());
}

// A listener on loopback whose queue of connections is full and never taken: the system answers
// no further connect, which then waits as for a board that is off.
class TFullListener {
public:
    TFullListener() {
        FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Size = sizeof Address;
        EXPECT_EQ(::bind(FListener, reinterpret_cast<sockaddr*>(&Address), Size), 0);
        EXPECT_EQ(::listen(FListener, 0), 0);
        EXPECT_EQ(::getsockname(FListener, reinterpret_cast<sockaddr*>(&Address), &Size), 0);
        FPort = ntohs(Address.sin_port);
        for (int& Filler : FFillers) {
            Filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            // Non-blocking: whether it is done at once or goes on, it takes its place in the queue.
            [[maybe_unused]] const int Started =
                ::connect(Filler, reinterpret_cast<sockaddr*>(&Address), Size);
        }
        QTest::qWait(200);
    }
    ~TFullListener() {
        for (const int Filler : FFillers)
            ::close(Filler);
        ::close(FListener);
    }
    TFullListener(const TFullListener&) = delete;
    TFullListener& operator=(const TFullListener&) = delete;
    uint16_t Port() const { return FPort; }

private:
    int FListener = -1;
    int FFillers[3] = {-1, -1, -1};
    uint16_t FPort = 0;
};

// send --expect ... --timeout 1 once ended after 6 s against a board that reads nothing: the
// failure drained the queue for the socket's 5 s stall limit. And a connect that is never
// answered waited for the system's time-out, two minutes. --timeout bounds the whole command.
TEST(BoardctlSession, TheTimeoutBoundsTheWholeCommand) {
    // A megabyte, more than the board's system takes while nothing reads it.
    QStringList Lines;
    for (char Fill = 'a'; Fill < 'a' + 10; ++Fill)
        Lines.append(QString(100000, QLatin1Char(Fill)));
    const TFullListener Full;
    const QString Unanswered = QStringLiteral("127.0.0.1:%1").arg(Full.Port());
    struct TCase {
        const char* Name;
        QStringList Arguments;
        int Status;
        QRegularExpression Says;
    };
    const std::vector<TCase> Cases = {
        {"--expect, the board reading nothing",
         QStringList{"send", "SILENT", "--expect", "^x$", "--timeout", "1"} + Lines, 4,
         QRegularExpression("^boardctl: send: no line matched \"\\^x\\$\" within 1 s\n$")},
        {"the sends alone, the board reading nothing",
         QStringList{"send", "SILENT", "--timeout", "1.5"} + Lines, 4,
         QRegularExpression("^boardctl: send: the board did not take \\d+ bytes within 1.5 s\n$")},
        {"a connect never answered",
         {"send", Unanswered, "hello", "--timeout", "1"},
         2,
         QRegularExpression("^boardctl: send: cannot connect to " + Unanswered +
                            ": no connection within 1 s\n$")},
        {"pin, a connect never answered",
         {"pin", Unanswered, "D3", "on", "--timeout", "0.5"},
         2,
         QRegularExpression("^boardctl: pin: cannot connect to " + Unanswered +
                            ": no connection within 0.5 s\n$")},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // A board that takes the connection and reads nothing, one for each case.
        TLoopbackPeer Silent;
        Silent.StopReading();
        QStringList Arguments = Case.Arguments;
        Arguments.replaceInStrings(QRegularExpression("^SILENT$"),
                                   QStringLiteral("127.0.0.1:%1").arg(Silent.Port()));
        QElapsedTimer Clock;
        Clock.start();
        TBoardctl Command(Arguments);
        ASSERT_TRUE(Command.Start());
        ASSERT_TRUE(Command.WaitForExit(15000));
        const qint64 Took = Clock.elapsed();
        EXPECT_EQ(Command.ExitCode(), Case.Status);
        EXPECT_TRUE(Case.Says.match(QString::fromUtf8(Command.Error())).hasMatch())
            << Command.Error().toStdString();
        // The bound and the start of a program, with room for a busy machine; once 6 s and more.
        EXPECT_LT(Took, 4000);
    }
}

} // namespace

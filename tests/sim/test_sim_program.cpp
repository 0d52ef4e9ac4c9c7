// The real boardsim program over loopback: what a session sees, one session at a time, the
// flood, hostile bytes, its options, its advice when its port needs root, and its clean ends on
// CLOSE_SESSION and on SIGTERM.
#include "tests/sim/SimProcess.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

const QByteArray DigitalLow =
    "D 0 0 D 1 0 D 2 0 D 3 0 D 4 0 D 5 0 D 6 0 D 7 0 D 8 0 D 9 0 D 10 0 D 11 0 D 12 0 D 13 0";
const QByteArray ExpanderLow = "P 0 0 P 1 0 P 2 0 P 3 0 P 4 0 P 5 0 P 6 0 P 7 0";

// The four lines of the state report; the analog line's values move, so only its form is checked.
void ExpectFullReport(TLineClient& Client, const QByteArray& Digital = DigitalLow) {
    const auto Analog = Client.ReadLine();
    ASSERT_TRUE(Analog.has_value());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^A 0 \\d+ A 1 \\d+ A 2 \\d+ A 3 \\d+ A 4 \\d+ "
                                                  "A 5 \\d+$"))
                    .match(QString::fromLatin1(*Analog))
                    .hasMatch())
        << Analog->toStdString();
    EXPECT_EQ(Client.ReadLine(), Digital);
    EXPECT_EQ(Client.ReadLine(), ExpanderLow);
    EXPECT_EQ(Client.ReadLine(), QByteArray("R 0 0 R 1 0"));
}

TEST(SimProgram, ReportsTheStateTakesAPinCommandAndEndsOnCloseSession) {
    TSimProcess Sim({"--interval", "0", "--once"});
    ASSERT_TRUE(Sim.Start());
    TLineClient Client;
    ASSERT_TRUE(Client.Connect(Sim.Port()));
    ExpectFullReport(Client);

    Client.Send("S D 3 1\r\n");
    EXPECT_EQ(Client.ReadLine(), QByteArray("D 3 1"));
    EXPECT_TRUE(Sim.WaitForLine("<- S D 3 1"));
    EXPECT_TRUE(Sim.WaitForLine("-> D 3 1"));

    Client.Send("CLOSE_SESSION\r\n");
    EXPECT_TRUE(Client.WaitForPeerClose());
    EXPECT_TRUE(Sim.WaitForCleanExit());
    EXPECT_TRUE(Sim.HasLine("<- CLOSE_SESSION"));
}

TEST(SimProgram, ServesOneSessionAtATimeAndKeepsTheBoardStateBetweenThem) {
    TSimProcess Sim({"--interval", "0"});
    ASSERT_TRUE(Sim.Start());
    TLineClient First;
    ASSERT_TRUE(First.Connect(Sim.Port()));
    ExpectFullReport(First);

    TLineClient Second;
    ASSERT_TRUE(Second.Connect(Sim.Port()));
    Second.Send("S D 5 1\n");
    // A round trip on the first session after the second has come: the simulator has had its
    // chance to serve the second by then, and must not have.
    First.Send("S D 12 1\r\n");
    EXPECT_EQ(First.ReadLine(), QByteArray("D 12 1"));
    QCoreApplication::processEvents();
    EXPECT_EQ(Second.Socket().bytesAvailable(), 0);
    EXPECT_EQ(Sim.Lines().filter(QStringLiteral("-- session opened")).size(), 1);

    First.Send("CLOSE_SESSION\n");
    EXPECT_TRUE(First.WaitForPeerClose());
    ExpectFullReport(Second, QByteArray(DigitalLow).replace("D 12 0", "D 12 1"));
    EXPECT_EQ(Second.ReadLine(), QByteArray("D 5 1"));

    Sim.Process().terminate();
    EXPECT_TRUE(Second.WaitForPeerClose());
    EXPECT_TRUE(Sim.WaitForCleanExit());
    EXPECT_TRUE(Sim.HasLine("-- stopping"));
}

TEST(SimProgram, AClientThatGivesUpWhileWaitingDoesNotStallTheNext) {
    TSimProcess Sim({"--interval", "0"});
    ASSERT_TRUE(Sim.Start());
    TLineClient First;
    ASSERT_TRUE(First.Connect(Sim.Port()));
    ExpectFullReport(First);

    {
        TLineClient Quitter;
        ASSERT_TRUE(Quitter.Connect(Sim.Port()));
        Quitter.Send("S D 6 1\r\n");
        Quitter.Socket().disconnectFromHost();
    }
    TLineClient Third;
    ASSERT_TRUE(Third.Connect(Sim.Port()));
    // A round trip, so the simulator has seen the quitter's bytes and its end while it waited.
    First.Send("S D 1 1\r\n");
    EXPECT_EQ(First.ReadLine(), QByteArray("D 1 1"));
    First.Send("CLOSE_SESSION\r\n");

    // The quitter's line is still taken, and the third client is served after it.
    ExpectFullReport(Third,
                     QByteArray(DigitalLow).replace("D 1 0", "D 1 1").replace("D 6 0", "D 6 1"));
    // The simulator's printed lines come through a pipe of their own, and may come after the
    // reply on the socket (as under Wine): they are waited for.
    EXPECT_TRUE(Sim.WaitForLine(QStringLiteral("<- S D 6 1")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Sim.Lines().filter(QStringLiteral("-- session ended")).size() == 2; }, 10000));
    Sim.Process().terminate();
    EXPECT_TRUE(Sim.WaitForCleanExit());
}

TEST(SimProgram, FloodsEveryLineAtSessionStartAndServesOnAfterwards) {
    constexpr int FloodLines = 200000;
    TSimProcess Sim(
        {"--interval", "0", "--once", "--quiet", "--flood", QString::number(FloodLines)});
    ASSERT_TRUE(Sim.Start());
    TLineClient Client;
    ASSERT_TRUE(Client.Connect(Sim.Port()));
    ExpectFullReport(Client);
    for (int I = 0; I < FloodLines; ++I) {
        const auto Line = Client.ReadLine(30000);
        ASSERT_TRUE(Line.has_value()) << "flood line " << I;
        ASSERT_TRUE(Line->startsWith("A 0 ")) << Line->toStdString();
    }
    const QString Summary = QStringLiteral("-- flood: %1 lines, ").arg(FloodLines);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return std::any_of(Sim.Lines().begin(), Sim.Lines().end(),
                           [&](const QString& Line) { return Line.startsWith(Summary); });
    }));

    Client.Send("S D 3 1\r\n");
    EXPECT_EQ(Client.ReadLine(), QByteArray("D 3 1"));
    Client.Send("CLOSE_SESSION\r\n");
    EXPECT_TRUE(Sim.WaitForCleanExit());
    EXPECT_TRUE(Sim.Lines().filter(QRegularExpression(QStringLiteral("^(<-|->) "))).isEmpty())
        << "--quiet prints no lines";
}

TEST(SimProgram, TakesHostileBytesAndShowsThemSafely) {
    TSimProcess Sim({"--interval", "0", "--once"});
    ASSERT_TRUE(Sim.Start());
    TLineClient Client;
    ASSERT_TRUE(Client.Connect(Sim.Port()));
    ExpectFullReport(Client);

    // A line far too long for any command, and one of control bytes and a NUL.
    Client.Send(QByteArray(1 << 20, 'x') + "\n");
    const char Binary[] = "\x01\xff\x1b[2J\\\0 S D 3 1\r\n";
    Client.Send(QByteArray(Binary, sizeof Binary - 1));
    Client.Send("S D 3 7\r\nS D 99 1\r\n111111111111111111111112\r\n");
    Client.Send("\nS P 7 1\r\n");
    // Nothing before the expander command was a command; its reply is the next line.
    EXPECT_EQ(Client.ReadLine(), QByteArray("P 7 1"));
    EXPECT_TRUE(Sim.WaitForLine("<- \\x01\\xFF\\x1B[2J\\\\\\x00 S D 3 1"));
    Client.Send("CLOSE_SESSION\r\n");
    EXPECT_TRUE(Sim.WaitForCleanExit());
}

TEST(SimProgram, RefusesOptionsItCannotHonour) {
    struct TRow {
        const char* Name;
        QStringList Arguments;
        const char* Says;
        // 1 for every usage error, as boardterm and boardctl have it; a bad value ended with 2.
        int Status = 1;
    };
    const TRow Rows[] = {
        {"an address of no local interface",
         {"--listen", "192.0.2.1"},
         "not an address of this machine"},
        {"a host name, which would need a lookup",
         {"--listen", "board.invalid"},
         "numeric address"},
        {"a port beyond 65535", {"--port", "65536"}, "--port takes a whole number"},
        {"a port that is no number", {"--port", "ten"}, "--port takes a whole number"},
        {"a negative interval", {"--interval", "-1"}, "--interval takes a whole number"},
        {"a flood that is no number", {"--flood", "many"}, "--flood takes a whole number"},
        {"a stray argument", {"extra"}, "unexpected argument"},
        {"an option it does not know", {"--no-such-option"}, "Unknown option 'no-such-option'"},
        {"a replay of a file that is not there",
         {"--replay", "/nonexistent/recording.csv"},
         "--replay: /nonexistent/recording.csv: cannot open"},
        {"a replay at speed 0", {"--replay", "x.csv", "--speed", "0"}, "--speed takes a number"},
        {"a replay and a flood", {"--replay", "x.csv", "--flood", "5"}, "cannot go together"},
        {"a loop without a replay", {"--loop"}, "--speed and --loop go with --replay"},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        QProcess Sim;
        Sim.setProcessEnvironment(GuardedEnvironment());
        Sim.start(BuiltProgram(QStringLiteral("sim/boardsim")), Row.Arguments);
        ASSERT_TRUE(Sim.waitForFinished(10000));
        EXPECT_EQ(Sim.exitCode(), Row.Status);
        EXPECT_TRUE(Sim.readAllStandardError().contains(Row.Says));
        EXPECT_FALSE(Sim.readAllStandardOutput().contains("listening"));
    }
}

#ifndef _WIN32
// Ports under 1024 are privileged on Linux alone.
TEST(SimProgram, SaysWhatToDoWhenItsDefaultPortNeedsRoot) {
    // Run without the right to bind a privileged port, as an ordinary user is: as root (in the
    // test's namespace too) every capability is dropped first.
    const QString Setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    QString Program = BuiltProgram(QStringLiteral("sim/boardsim"));
    QStringList Arguments = {QStringLiteral("--interval"), QStringLiteral("0")};
    if (geteuid() == 0) {
        if (Setpriv.isEmpty())
            GTEST_SKIP() << "setpriv (util-linux) is not installed";
        Arguments =
            QStringList{QStringLiteral("--inh-caps=-all"), QStringLiteral("--bounding-set=-all"),
                        QStringLiteral("--"), Program} +
            Arguments;
        Program = Setpriv;
    }
    QProcess Sim;
    Sim.setProcessEnvironment(GuardedEnvironment());
    Sim.start(Program, Arguments);
    ASSERT_TRUE(Sim.waitForFinished(10000));
    const QString Error = QString::fromLocal8Bit(Sim.readAllStandardError());
    EXPECT_EQ(Sim.exitCode(), 1) << Error.toStdString();
    EXPECT_TRUE(
        Error.startsWith(QStringLiteral("boardsim: cannot listen on 127.0.0.1 port 1020: ")))
        << Error.toStdString();
    EXPECT_TRUE(Error.contains(QStringLiteral("use --port 5020, or any port from 1024 up")))
        << Error.toStdString();
    EXPECT_FALSE(Sim.readAllStandardOutput().contains("listening"));
}
#endif

} // namespace

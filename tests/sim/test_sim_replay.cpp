// boardsim --replay, the real program over loopback: a recording of about two seconds played to
// a session at its recorded pace (arrivals stamped by the client, each within 10 % of its
// recorded time), faster with --speed, again and again with --loop, a plain text file at the
// interval, pin commands answered in the middle, and a recording it cannot play refused.
#include "tests/recording/RecordingFiles.h"
#include "tests/sim/SimProcess.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct TArrival {
    QByteArray Line;
    std::chrono::milliseconds At;
};

// Reads lines as they arrive, stamped since the first, until Count have come or the deadline.
// The stamps are taken in the event loop's wait itself, so they are as close as it can tell.
std::vector<TArrival> CollectLines(TLineClient& Client, std::size_t Count,
                                   std::chrono::milliseconds Deadline = 20s) {
    std::vector<TArrival> Arrivals;
    QElapsedTimer Clock;
    QEventLoop Loop;
    const auto Take = [&] {
        while (Client.Socket().canReadLine() && Arrivals.size() < Count) {
            if (Arrivals.empty())
                Clock.start();
            QByteArray Line = Client.Socket().readLine();
            if (Line.endsWith("\r\n"))
                Line.chop(2);
            Arrivals.push_back({Line, std::chrono::milliseconds{Clock.elapsed()}});
        }
        if (Arrivals.size() >= Count)
            Loop.quit();
    };
    const auto Connection = QObject::connect(&Client.Socket(), &QTcpSocket::readyRead, Take);
    QTimer::singleShot(Deadline, &Loop, &QEventLoop::quit);
    Take();
    if (Arrivals.size() < Count)
        Loop.exec();
    QObject::disconnect(Connection);
    return Arrivals;
}

// A recording made as boardctl record writes it: lines over two seconds, a disconnection
// between 1.0 s and 1.4 s whose rows are not sent, a bad report that is.
std::string TwoSecondRecording() {
    return RecordingHeaderRow() +
           RecordingRow("2026-12-21T14:03:05.000Z", "0.000", "connected", "", "") +
           RecordingRow("2026-12-21T14:03:05.100Z", "0.100", "line", "", "A 0 1") +
           RecordingRow("2026-12-21T14:03:05.350Z", "0.350", "line", "", "\"A 0 2, \"\"two\"\"\"") +
           RecordingRow("2026-12-21T14:03:05.600Z", "0.600", "bad-report", "", "A 0 x") +
           RecordingRow("2026-12-21T14:03:06.000Z", "1.000", "disconnected", "", "") +
           RecordingRow("2026-12-21T14:03:06.400Z", "1.400", "connected", "", "") +
           RecordingRow("2026-12-21T14:03:06.600Z", "1.600", "line", "", "D 3 1") +
           RecordingRow("2026-12-21T14:03:07.100Z", "2.100", "line", "", "A 0 5");
}

const std::vector<std::pair<QByteArray, std::chrono::milliseconds>> TwoSecondLines = {
    {"A 0 1", 0ms},
    {"A 0 2, \"two\"", 250ms},
    {"A 0 x", 500ms},
    {"D 3 1", 1500ms},
    {"A 0 5", 2000ms}};

// Each line as recorded, at its recorded time divided by Speed, give or take 10 % of that time
// (and a few milliseconds for the lines due at once).
void ExpectPace(const std::vector<TArrival>& Arrivals,
                const std::vector<std::pair<QByteArray, std::chrono::milliseconds>>& Expected,
                double Speed) {
    ASSERT_EQ(Arrivals.size(), Expected.size());
    for (std::size_t I = 0; I < Expected.size(); ++I) {
        SCOPED_TRACE(Expected[I].first.toStdString());
        EXPECT_EQ(Arrivals[I].Line, Expected[I].first);
        const double Due = static_cast<double>(Expected[I].second.count()) / Speed;
        const double Tolerance = std::max(0.1 * Due, 20.0);
        EXPECT_NEAR(static_cast<double>(Arrivals[I].At.count()), Due, Tolerance);
    }
}

TEST(SimReplay, PlaysARecordingAtItsPaceAndFasterAtASpeed) {
    struct TCase {
        const char* Name;
        QStringList Speed;
        double Factor;
    };
    const TCase Cases[] = {
        {"as recorded", {}, 1.0},
        {"twice as fast", {"--speed", "2"}, 2.0},
        {"at 0.8", {"--speed", "0.8"}, 0.8},
    };
    TScratchFolder Folder;
    const auto File = WriteBytes(Folder / "session.csv", TwoSecondRecording());
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TSimProcess Sim(QStringList{"--once", "--replay", QString::fromStdString(File.string())} +
                        Case.Speed);
        ASSERT_TRUE(Sim.Start());
        TLineClient Client;
        ASSERT_TRUE(Client.Connect(Sim.Port()));
        ExpectPace(CollectLines(Client, TwoSecondLines.size()), TwoSecondLines, Case.Factor);
        // Without --loop the replay ends there, and the session stays open.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return !Sim.Lines()
                            .filter(QStringLiteral("-- replay: finished, 5 lines sent in "))
                            .isEmpty();
            },
            10000));
        Client.Send("CLOSE_SESSION\r\n");
        EXPECT_TRUE(Client.WaitForPeerClose());
        EXPECT_TRUE(Sim.WaitForCleanExit());
        EXPECT_TRUE(Sim.HasLine(QStringLiteral("-> A 0 x")));
    }
}

TEST(SimReplay, LoopsOneMeanGapAfterTheEndAndTakesPinCommandsMeanwhile) {
    TScratchFolder Folder;
    // By the time column alone, as boardctl watch --json prints it.
    const auto File = WriteBytes(Folder / "watch.jsonl",
                                 "{\"time\": \"2026-12-21T14:03:05.000Z\", \"line\": \"A 0 1\"}\n"
                                 "{\"time\": \"2026-12-21T14:03:05.200Z\", \"line\": \"A 0 2\"}\n"
                                 "{\"time\": \"2026-12-21T14:03:05.400Z\", \"line\": \"A 0 3\"}\n");
    TSimProcess Sim({"--loop", "--replay", QString::fromStdString(File.string())});
    ASSERT_TRUE(Sim.Start());
    TLineClient Client;
    ASSERT_TRUE(Client.Connect(Sim.Port()));
    const std::vector<std::pair<QByteArray, std::chrono::milliseconds>> Looped = {
        {"A 0 1", 0ms},   {"A 0 2", 200ms},  {"A 0 3", 400ms},  {"A 0 1", 600ms},
        {"A 0 2", 800ms}, {"A 0 3", 1000ms}, {"A 0 1", 1200ms},
    };
    ExpectPace(CollectLines(Client, Looped.size()), Looped, 1.0);

    // A command in the middle of the replay is answered at once, between the replayed lines.
    Client.Send("S D 3 1\r\n");
    bool Answered = false;
    for (int I = 0; I < 10 && !Answered; ++I) {
        const auto Line = Client.ReadLine(2000);
        ASSERT_TRUE(Line.has_value());
        Answered = *Line == "D 3 1";
        if (!Answered) {
            EXPECT_TRUE(Line->startsWith("A 0 ")) << Line->toStdString();
        }
    }
    EXPECT_TRUE(Answered);
    EXPECT_TRUE(Sim.WaitForLine(QStringLiteral("-- replay: starting again (loop 3)")));
    Sim.Process().terminate();
    EXPECT_TRUE(Sim.WaitForCleanExit());
}

TEST(SimReplay, PlaysAPlainTextFileOneLineAnIntervalToEachSession) {
    TScratchFolder Folder;
    const auto File = WriteBytes(Folder / "lines.txt", "A 0 100\r\nD 13 1\n\nR 0 1\n");
    TSimProcess Sim(
        {"--interval", "150", "--quiet", "--replay", QString::fromStdString(File.string())});
    ASSERT_TRUE(Sim.Start());
    const std::vector<std::pair<QByteArray, std::chrono::milliseconds>> Lines = {
        {"A 0 100", 0ms}, {"D 13 1", 150ms}, {"", 300ms}, {"R 0 1", 450ms}};
    // Each session gets the recording from its start.
    for (int Session = 0; Session < 2; ++Session) {
        SCOPED_TRACE(Session);
        TLineClient Client;
        ASSERT_TRUE(Client.Connect(Sim.Port()));
        ExpectPace(CollectLines(Client, Lines.size()), Lines, 1.0);
        Client.Send("CLOSE_SESSION\r\n");
        EXPECT_TRUE(Client.WaitForPeerClose());
    }
    Sim.Process().terminate();
    EXPECT_TRUE(Sim.WaitForCleanExit());
}

TEST(SimReplay, RefusesARecordingItCannotPlay) {
    TScratchFolder Folder;
    struct TCase {
        const char* Name;
        std::string FileName;
        std::string Bytes;
        QString Says;
    };
    const TCase Cases[] = {
        {"a malformed row, named by file and line", "bad.csv",
         RecordingHeaderRow() + RecordingRow("", "0.5", "line", "", "a") +
             RecordingRow("", "x", "line", "", "b"),
         "bad.csv:3: column elapsed_s: \"x\" is not a number of seconds"},
        {"only session rows", "empty.csv",
         RecordingHeaderRow() + RecordingRow("", "0.5", "connected", "", ""),
         "holds no line to send"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const auto File = WriteBytes(Folder / Case.FileName, Case.Bytes);
        QProcess Sim;
        Sim.setProcessEnvironment(GuardedEnvironment());
        Sim.start(BuiltProgram(QStringLiteral("sim/boardsim")),
                  {"--port", "0", "--replay", QString::fromStdString(File.string())});
        ASSERT_TRUE(Sim.waitForFinished(10000));
        // 1, as every failure of boardsim's ends.
        EXPECT_EQ(Sim.exitCode(), 1);
        const QString Error = QString::fromUtf8(Sim.readAllStandardError());
        EXPECT_TRUE(Error.startsWith(QStringLiteral("boardsim: --replay: ")))
            << Error.toStdString();
        EXPECT_TRUE(Error.contains(Case.Says)) << Error.toStdString();
        EXPECT_FALSE(Sim.readAllStandardOutput().contains("listening"));
    }
}

} // namespace

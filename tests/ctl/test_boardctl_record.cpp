// The real boardctl record against the real boardsim and against loopback peers, every file read
// back by Python's csv module or the recording reader: the rows of a session, lines holding
// commas, quotes, line feeds and 8-bit bytes, bad reports, a stop by SIGINT or SIGTERM in the
// middle of a flood, the rows around a board that resets, --no-reconnect, --append and --force,
// and a file that cannot grow.
#include "tests/ctl/BoardctlProcess.h"

#include "recording/RecordingFormat.h"
#include "recording/RecordingReader.h"
#include "recording/TimeText.h"
#include "tests/sim/SimProcess.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

// A file that cannot be opened reads as empty, so the waits that poll for a row can start before
// boardctl has created the file. The price is that a missing file and an empty one look alike
// here; tests that care about the difference ask QFileInfo::exists. Without QIODevice::Text the
// row ends are compared as they are on disk.
QByteArray ReadBytes(const QString& Path) {
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        return {};
    return File.readAll();
}

std::vector<QString> HeaderColumns() {
    std::vector<QString> Columns;
    Columns.reserve(RecordingColumns.size());
    // The length is passed along because a string_view need not end in a zero byte.
    for (const std::string_view Column : RecordingColumns)
        Columns.push_back(
            QString::fromLatin1(Column.data(), static_cast<qsizetype>(Column.size())));
    return Columns;
}

constexpr size_t EventColumn = RecordingEventColumn;
constexpr size_t LineColumn = RecordingLineColumn;

// Every row whole: 34 fields, a time, an elapsed time and an event of the recording's.
void ExpectWholeRows(const std::vector<std::vector<QString>>& Rows) {
    // ASSERT_* returns from this function alone, not from the test that called it. A caller
    // therefore goes on after a failure here, and must check the row count itself before it
    // indexes a row.
    ASSERT_FALSE(Rows.empty());
    EXPECT_EQ(Rows[0], HeaderColumns());
    for (size_t I = 1; I < Rows.size(); ++I) {
        SCOPED_TRACE("row " + std::to_string(I));
        // This has to be an ASSERT: the lines below index up to EventColumn, which a cut row may
        // not have.
        ASSERT_EQ(Rows[I].size(), RecordingColumns.size());
        EXPECT_TRUE(ParseUtcTime(Rows[I][0].toStdString())) << Rows[I][0].toStdString();
        EXPECT_TRUE(RecordingEventFromName(Rows[I][EventColumn].toStdString()));
    }
}

class TRecordTest : public testing::Test {
protected:
    // Gives a path inside the test's own folder and creates nothing, so a test can also name a
    // file that must not exist yet.
    QString File(const char* Name) const { return Folder.filePath(QLatin1String(Name)); }
    QString PeerBoard() const { return QStringLiteral("127.0.0.1:%1").arg(Peer.Port()); }

    // googletest builds a new fixture for each test, so folder and peer are fresh every time and
    // two tests may use the same file name. Within one test both are shared by the passes of a
    // loop.
    QTemporaryDir Folder;
    TLoopbackPeer Peer;
};

TEST_F(TRecordTest, ASessionWithBoardsimIsRecordedRowByRow) {
    TSimProcess Sim({"--interval", "20", "--quiet"});
    ASSERT_TRUE(Sim.Start());
    const QString Board = QStringLiteral("127.0.0.1:%1").arg(Sim.Port());
    const QString Csv = File("session.csv");
    TBoardctl Record({"record", Board, "--output", Csv, "--lines", "20"});
    ASSERT_TRUE(Record.Start());
    ASSERT_TRUE(Record.WaitForExit());
    EXPECT_EQ(Record.ExitCode(), 0) << Record.Error().toStdString();
    EXPECT_TRUE(Record.Error().isEmpty());

    const auto Rows = ReadCsvWithPython(Csv);
    ASSERT_TRUE(Rows);
    ExpectWholeRows(*Rows);
    // The header, the connected row and 20 lines make 22. --lines counts received lines, so the
    // connected row does not use up one of them.
    ASSERT_EQ(Rows->size(), 1u + 1u + 20u);
    EXPECT_EQ((*Rows)[1][EventColumn], "connected");
    EXPECT_EQ((*Rows)[1][LineColumn], "Connected to " + Board);
    // The first line is the simulator's analog report: A0..A5 set, every pin still empty.
    const std::vector<QString>& First = (*Rows)[2];
    EXPECT_EQ(First[EventColumn], "line");
    EXPECT_TRUE(First[LineColumn].startsWith("A 0 "));
    // Splitting "A 0 512 ..." at the blanks gives "A", "0", "512", so part 2 is the value that
    // must also stand in the A0 column.
    EXPECT_EQ(First[LineColumn].split(' ')[2], First[RecordingFirstAnalogColumn]);
    EXPECT_TRUE(First[RecordingFirstPinColumn].isEmpty());
    // The full report that follows sets every pin entry.
    EXPECT_FALSE((*Rows).back()[RecordingFirstPinColumn + 23].isEmpty());
    double Before = 0;
    for (size_t I = 1; I < Rows->size(); ++I) {
        const double Elapsed = (*Rows)[I][1].toDouble();
        // Equal times are allowed, since lines that arrive within the same millisecond print
        // alike.
        EXPECT_GE(Elapsed, Before);
        // section('.', 1) is what follows the first point: "0.000" gives "000". The check holds
        // elapsed_s to exactly three decimals, which a numeric comparison would not notice.
        EXPECT_EQ((*Rows)[I][1].section('.', 1).size(), 3);
        Before = Elapsed;
    }
    EXPECT_TRUE(ReadBytes(Csv).endsWith("\r\n"));
}

TEST_F(TRecordTest, LinesKeepTheirBytesAndBadReportsTheirRecords) {
    struct TCase {
        const char* Name;
        QByteArray Sent;
        QString Line;
        const char* Event;
    };
    // The order matters: the board's state carries on from line to line, and the checks on the
    // last row read values set by the first report and by both bad ones. A case added at the end
    // moves Rows->back() away from the row they mean.
    const std::vector<TCase> Cases = {
        {"a report", "A 1 5 A 2 7", "A 1 5 A 2 7", "line"},
        {"a comma", "note, with a comma", "note, with a comma", "line"},
        {"quotes", "say \"hi\" \"\"", "say \"hi\" \"\"", "line"},
        {"a lone line feed", "two\nparts", "two\nparts", "line"},
        {"Latin-1 bytes", "caf\xe9 \xff", QString::fromUtf8("caf\xc3\xa9 \xc3\xbf"), "line"},
        {"blanks kept", "  D 4 1  ", "  D 4 1  ", "line"},
        // "5," is no number: the window would reject the line there.
        {"a comma in a report", "D 8 1 A 3 5, D 9 1", "D 8 1 A 3 5, D 9 1", "bad-report"},
        {"a bad token", "D 5 1 A 3 12q D 6 1", "D 5 1 A 3 12q D 6 1", "bad-report"},
    };
    const QString Csv = File("lines.csv");
    // The line limit equals the number of cases, two of which are bad reports. The recorder ends
    // by itself only if those count as lines too.
    TBoardctl Record({"record", PeerBoard(), "-o", Csv, "--lines", QString::number(Cases.size())});
    ASSERT_TRUE(Record.Start());
    ASSERT_TRUE(Peer.WaitForClient());
    for (const TCase& Case : Cases)
        Peer.Send(Case.Sent + "\r\n");
    ASSERT_TRUE(Record.WaitForExit());
    EXPECT_EQ(Record.ExitCode(), 0) << Record.Error().toStdString();

    const auto Rows = ReadCsvWithPython(Csv);
    ASSERT_TRUE(Rows);
    ExpectWholeRows(*Rows);
    ASSERT_EQ(Rows->size(), 2 + Cases.size());
    for (size_t I = 0; I < Cases.size(); ++I) {
        SCOPED_TRACE(Cases[I].Name);
        const std::vector<QString>& Row = (*Rows)[2 + I];
        EXPECT_EQ(Row[LineColumn], Cases[I].Line);
        EXPECT_EQ(Row[EventColumn], Cases[I].Event);
    }
    // The last row carries the state left by all the lines before it. D8 comes from the bad report
    // one line earlier, applied up to its token "5,", while D9 behind that token stays empty. A3
    // is empty because its value was unreadable in both bad reports.
    const std::vector<QString>& Bad = Rows->back();
    // D5 before the bad token is applied; D6 after it is not.
    EXPECT_EQ(Bad[RecordingFirstPinColumn + 5], "1");
    EXPECT_TRUE(Bad[RecordingFirstPinColumn + 6].isEmpty());
    EXPECT_EQ(Bad[RecordingFirstPinColumn + 8], "1");
    EXPECT_TRUE(Bad[RecordingFirstPinColumn + 9].isEmpty());
    // A1 = 5 and A2 = 7 were set by the first case and have to survive the seven lines after it,
    // none of which reports them.
    EXPECT_EQ(Bad[RecordingFirstAnalogColumn + 1], "5");
    EXPECT_EQ(Bad[RecordingFirstAnalogColumn + 2], "7");
    EXPECT_TRUE(Bad[RecordingFirstAnalogColumn + 3].isEmpty());

    // The recording reader reads the same file back to the same bytes.
    const TRecording Recording = ReadRecording(Csv.toStdString());
    // The header is no event, so there is one entry fewer than there are CSV rows: the connected
    // event, then one for each case.
    ASSERT_EQ(Recording.Events.size(), 1 + Cases.size());
    // Event 0 is the connection, so event 5 is case 4, the Latin-1 line. The CSV holds its 8-bit
    // characters as text that Python reads as é and ÿ; the reader has to turn them back into the
    // single bytes 0xE9 and 0xFF.
    EXPECT_EQ(Recording.Events[5].Line, "caf\xe9 \xff");
}

TEST_F(TRecordTest, JsonLinesByTheExtensionOrByFormat) {
    struct TCase {
        const char* Name;
        const char* FileName;
        QStringList Extra;
    };
    const std::vector<TCase> Cases = {
        {"by the extension", "r.jsonl", {}},
        {"by --format", "r.log", {"--format", "jsonl"}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const QString Path = File(Case.FileName);
        TBoardctl Record(QStringList{"record", PeerBoard(), "-o", Path, "--lines", "1"} +
                         Case.Extra);
        ASSERT_TRUE(Record.Start());
        ASSERT_TRUE(Peer.WaitForClient());
        Peer.Send("A 0 512 D 13 1\r\n");
        ASSERT_TRUE(Record.WaitForExit());
        EXPECT_EQ(Record.ExitCode(), 0);
        // The peer serves the next pass as well. Its old session has to be over first, or the next
        // WaitForClient could be met by this one.
        ASSERT_TRUE(Peer.WaitForClientGone());
        const QList<QByteArray> Lines = ReadBytes(Path).split('\n');
        ASSERT_EQ(Lines.size(), 3); // connected, the line, and nothing after the last line end
        EXPECT_TRUE(Lines[0].startsWith("{\"time\": \"")) << Lines[0].toStdString();
        EXPECT_TRUE(Lines[0].contains("\"event\": \"connected\""));
        EXPECT_TRUE(Lines[1].contains("\"event\": \"line\", \"elapsed_s\": "));
        EXPECT_TRUE(Lines[1].contains("\"records\": [[\"A\",0,512],[\"D\",13,1]]"));
        // The state has all six analog entries, with null for those the board has not reported; in
        // CSV the same gap is an empty field.
        EXPECT_TRUE(Lines[1].contains("\"A\":[512,null,null,null,null,null]"));
        EXPECT_TRUE(Lines[2].isEmpty());
    }
}

TEST_F(TRecordTest, AStopBySignalInAFloodLeavesWholeRowsOnly) {
    for (const int Signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(Signal == SIGINT ? "SIGINT" : "SIGTERM");
        TSimProcess Sim({"--flood", "50000000", "--interval", "0", "--quiet"});
        ASSERT_TRUE(Sim.Start());
        // Each signal gets its own file: the recorder refuses an existing one without --append or
        // --force, so a shared name would end the second pass with status 5.
        const QString Csv = File(Signal == SIGINT ? "int.csv" : "term.csv");
        TBoardctl Record({"record", QStringLiteral("127.0.0.1:%1").arg(Sim.Port()), "-o", Csv});
        ASSERT_TRUE(Record.Start());
        // In the middle: rows on disk, the flood going on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(Csv).size() > (4 << 20); }, 20000));
        Record.SendSignal(Signal);
        ASSERT_TRUE(Record.WaitForExit());
        EXPECT_EQ(Record.ExitCode(), 0) << Record.Error().toStdString();
        const QByteArray Bytes = ReadBytes(Csv);
        EXPECT_TRUE(Bytes.endsWith("\r\n"));
        const auto Rows = ReadCsvWithPython(Csv);
        ASSERT_TRUE(Rows);
        ExpectWholeRows(*Rows);
        // A lower bound, not a count: how many rows are written before the signal takes effect
        // depends on the machine. More than 4 MiB is on disk by then, so 1000 rows are reached
        // even at 4 KB a row.
        EXPECT_GT(Rows->size(), 1000u);
        EXPECT_TRUE(Rows->back()[LineColumn].startsWith("A 0 "));
    }
}

TEST_F(TRecordTest, ABoardThatResetsGivesDisconnectedAndConnectedRows) {
    const QString Csv = File("reset.csv");
    TBoardctl Record({"record", PeerBoard(), "-o", Csv});
    ASSERT_TRUE(Record.Start());
    ASSERT_TRUE(Peer.WaitForClient());
    Peer.Send("D 1 1\r\n");
    // The row has to be on disk while the recorder is still running. It also fixes the order of
    // events: the reset comes after this line has been recorded, never before it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReadBytes(Csv).contains("D 1 1"); }, 5000));
    // The board resets and stays away for 2 s: the attempt after 1 s is refused, and is no loss
    // of a session (no second disconnected row); the next, 2 s later, finds it back.
    Peer.StopListening();
    // The listener is closed before the session is reset. The other way round, a reconnect could
    // be accepted in between and there would be no refused attempt to test.
    Peer.Reset();
    QTest::qWait(2000);
    // The peer has to come back on the same port, since the recorder knows just the address it was
    // started with; the second connected row is compared with that same address.
    ASSERT_TRUE(Peer.ListenAgain());
    // SessionCount includes the first session, so 2 means exactly one reconnect. HasClient makes
    // sure that session is still open before a line is sent into it.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Peer.SessionCount() == 2 && Peer.HasClient(); }, 8000));
    Peer.Send("D 2 1\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReadBytes(Csv).contains("D 2 1"); }, 5000));
    Record.SendSignal(SIGTERM);
    ASSERT_TRUE(Record.WaitForExit());
    EXPECT_EQ(Record.ExitCode(), 0);

    const auto Rows = ReadCsvWithPython(Csv);
    ASSERT_TRUE(Rows);
    ExpectWholeRows(*Rows);
    std::vector<QString> Events;
    // Starts at 1 to leave out the header. Each row becomes "event line", so a single comparison
    // covers the order, the texts and the absence of extra rows.
    for (size_t I = 1; I < Rows->size(); ++I)
        Events.push_back((*Rows)[I][EventColumn] + " " + (*Rows)[I][LineColumn]);
    const QString Connected = "connected Connected to " + PeerBoard();
    EXPECT_EQ(Events, (std::vector<QString>{Connected, "line D 1 1",
                                            "disconnected Disconnected, error #10054", Connected,
                                            "line D 2 1"}));
    // The state outlives the session: D1 is still known in the row of D2.
    EXPECT_EQ(Rows->back()[RecordingFirstPinColumn + 1], "1");
    // Back at the second retry, 3 s after the loss (1 s, then 2 s more); retries 1 s apart would
    // have found the board 2 s after it.
    const double Gap = (*Rows)[4][1].toDouble() - (*Rows)[3][1].toDouble();
    // Row 3 is the loss and row 4 the return, about 3.0 s apart. The bound of 2.5 lies between
    // that and the 2 s of evenly spaced retries, and there is no upper bound, so a slow machine
    // does not fail the test.
    EXPECT_GE(Gap, 2.5);
}

TEST_F(TRecordTest, WithoutReconnectingALossEndsWithStatus3AfterItsRow) {
    const QString Csv = File("lost.csv");
    TBoardctl Record({"record", PeerBoard(), "-o", Csv, "--no-reconnect"});
    ASSERT_TRUE(Record.Start());
    ASSERT_TRUE(Peer.WaitForClient());
    Peer.Send("D 1 1\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReadBytes(Csv).contains("D 1 1"); }, 5000));
    Peer.CloseOrderly();
    ASSERT_TRUE(Record.WaitForExit());
    EXPECT_EQ(Record.ExitCode(), 3);
    EXPECT_EQ(Record.Error(), "boardctl: record: connection to " + PeerBoard().toLatin1() +
                                  " closed by the board\n");
    const auto Rows = ReadCsvWithPython(Csv);
    ASSERT_TRUE(Rows);
    EXPECT_EQ(Rows->back()[EventColumn], "disconnected");
    // An orderly close gives the bare word; after a reset the same row carries an error number as
    // well.
    EXPECT_EQ(Rows->back()[LineColumn], "Disconnected");
}

TEST_F(TRecordTest, AnExistingFileIsKeptUnlessForcedAndAppendedOnlyToItsOwnFormat) {
    // The header is spelled out here instead of being taken from RecordingColumns. A column
    // renamed, added or moved there makes this test fail, as it would make --append refuse files
    // recorded earlier.
    const QByteArray Header = "time,elapsed_s,event,A0,A1,A2,A3,A4,A5,D0,D1,D2,D3,D4,D5,D6,D7,D8,"
                              "D9,D10,D11,D12,D13,P0,P1,P2,P3,P4,P5,P6,P7,R0,R1,line\r\n";
    const QByteArray OldRow = "2026-12-21T14:03:05.123Z,0.000,line,,,,,,,1,,,,,,,,,,,,,,,,,,,,,,,,"
                              "D 0 1\r\n";
    const QByteArray OldJson =
        "{\"time\": \"2026-12-21T14:03:05.123Z\", \"event\": \"line\", \"elapsed_s\": 0.000, "
        "\"line\": \"\", \"records\": [], \"state\": {}}\n";
    struct TCase {
        const char* Name;
        const char* FileName;
        QByteArray Before;
        QStringList Flags;
        int Status;
        // What the file starts with after the run; for a refusal, the file unchanged.
        QByteArray StartsWith;
        // Rows behind StartsWith. A run that records adds two, the connected row and one line; the
        // header is not counted, as it belongs to StartsWith when it is new.
        int NewRows;
    };
    const std::vector<TCase> Cases = {
        {"refused without a flag", "a.csv", Header + OldRow, {}, 5, Header + OldRow, 0},
        {"--force overwrites", "b.csv", Header + OldRow, {"--force"}, 0, Header, 2},
        {"--append adds without a header",
         "c.csv",
         Header + OldRow,
         {"--append"},
         0,
         Header + OldRow,
         2},
        {"--append to a missing file writes the header", "d.csv", {}, {"--append"}, 0, Header, 2},
        {"--append refuses another header",
         "e.csv",
         "time,line\r\nx,y\r\n",
         {"--append"},
         5,
         "time,line\r\nx,y\r\n",
         0},
        {"--append refuses a cut last row",
         "f.csv",
         Header + OldRow.left(20),
         {"--append"},
         5,
         Header + OldRow.left(20),
         0},
        {"--append refuses CSV in JSON Lines", "g.jsonl", Header, {"--append"}, 5, Header, 0},
        {"--append adds to JSON Lines", "h.jsonl", OldJson, {"--append"}, 0, OldJson, 2},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const QString Path = File(Case.FileName);
        // The d.csv case needs no file at all, which is not the same as an empty one. Its Before
        // is empty, so it is picked out by name.
        if (!Case.Before.isEmpty() || QLatin1String(Case.FileName) != QLatin1String("d.csv"))
            TTestEnvironment::WriteFile(Path.toStdString(), Case.Before.toStdString());
        TBoardctl Record(QStringList{"record", PeerBoard(), "-o", Path, "--lines", "1"} +
                         Case.Flags);
        ASSERT_TRUE(Record.Start());
        // A refused run is expected to end by itself, so waiting for a client there would only run
        // into the time limit.
        if (Case.Status == 0) {
            ASSERT_TRUE(Peer.WaitForClient());
            Peer.Send("D 7 1\r\n");
        }
        ASSERT_TRUE(Record.WaitForExit());
        EXPECT_EQ(Record.ExitCode(), Case.Status) << Record.Error().toStdString();
        const QByteArray After = ReadBytes(Path);
        if (Case.Status != 0) {
            // A refusal must leave the file byte for byte as it was, so the whole content is
            // compared here and not just its start.
            EXPECT_EQ(After, Case.StartsWith);
            EXPECT_EQ(Record.Error().count('\n'), 1);
            EXPECT_TRUE(Record.Error().startsWith("boardctl: record: "));
            continue;
        }
        ASSERT_TRUE(Peer.WaitForClientGone());
        EXPECT_TRUE(After.startsWith(Case.StartsWith));
        // Cuts off the part already compared. For c.csv that is the header and the old row, so a
        // header found in the rest would be a second one in the middle of the file.
        const QByteArray Added = After.mid(Case.StartsWith.size());
        EXPECT_EQ(Added.count(Path.endsWith("jsonl") ? "\n" : "\r\n"), Case.NewRows);
        EXPECT_FALSE(Added.contains("time,elapsed_s"));
        EXPECT_TRUE(Added.contains("D 7 1"));
    }
}

TEST_F(TRecordTest, AFileThatCannotGrowEndsWithStatus5AndWholeRows) {
    TSimProcess Sim({"--flood", "50000000", "--interval", "0", "--quiet"});
    ASSERT_TRUE(Sim.Start());
    const QString Csv = File("full.csv");
    constexpr rlim_t Limit = 300000;
    // Built outside the block and started inside it: the object has to outlive the block, because
    // the checks below still need its exit status and error text.
    TBoardctl Record({"record", QStringLiteral("127.0.0.1:%1").arg(Sim.Port()), "-o", Csv});
    {
        // The child inherits the limit; the test's own files are written outside it.
        const TFileSizeLimit Small(Limit);
        ASSERT_TRUE(Record.Start());
    }
    ASSERT_TRUE(Record.WaitForExit());
    // Growing past the limit raises SIGXFSZ, whose default action ends the process. Status 5 with
    // a message therefore also shows that the recorder lived on to handle the failed write.
    EXPECT_EQ(Record.ExitCode(), 5);
    EXPECT_EQ(Record.Error(),
              "boardctl: record: cannot write " + Csv.toLocal8Bit() + ": File too large\n");
    const QByteArray Bytes = ReadBytes(Csv);
    EXPECT_LE(Bytes.size(), static_cast<qsizetype>(Limit));
    // The limit rarely falls on a row end, and a row that does not fit must not stay in part. The
    // file may thus stop up to one row short: between 299001 and 300000 bytes, as a row here is
    // well under 1000.
    EXPECT_GT(Bytes.size(), static_cast<qsizetype>(Limit) - 1000);
    EXPECT_TRUE(Bytes.endsWith("\r\n"));
    const auto Rows = ReadCsvWithPython(Csv);
    ASSERT_TRUE(Rows);
    ExpectWholeRows(*Rows);
}

TEST_F(TRecordTest, AFolderThatCannotBeWrittenEndsWithStatus5BeforeConnecting) {
    TBoardctl Record({"record", PeerBoard(), "-o", File("no/such/folder/r.csv")});
    ASSERT_TRUE(Record.Start());
    ASSERT_TRUE(Record.WaitForExit());
    EXPECT_EQ(Record.ExitCode(), 5);
    EXPECT_TRUE(Record.Error().contains("No such file or directory"));
    // No session at all: the output path is checked before the board is contacted.
    EXPECT_EQ(Peer.SessionCount(), 0);
}

// A failed run once left a header-only file behind, and the same command run again then ended
// with 5 ("exists"): a script that retries until the board is up never recorded.
TEST_F(TRecordTest, AFailedRunLeavesNothingBehindAndAnExistingFileAsItWas) {
    const uint16_t Refused = RefusedLoopbackPort();
    const QString Board = QStringLiteral("127.0.0.1:%1").arg(Refused);
    const QByteArray Old = "what was there\r\n";
    struct TCase {
        const char* Name;
        const char* FileName;
        QStringList Flags;
        // The file before the run; none: no file.
        std::optional<QByteArray> Before;
    };
    // The last {} of a case is an empty optional, meaning no file. An empty QByteArray could not
    // be told from a file of zero bytes.
    const std::vector<TCase> Cases = {
        {"a new CSV file", "a.csv", {}, {}},
        {"a new JSON Lines file", "b.jsonl", {}, {}},
        {"--append to a missing file", "c.csv", {"--append"}, {}},
        {"--force to a missing file", "d.csv", {"--force"}, {}},
        {"--force keeps the old file until there is a row for it", "e.csv", {"--force"}, Old},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const QString Path = File(Case.FileName);
        if (Case.Before)
            TTestEnvironment::WriteFile(Path.toStdString(), Case.Before->toStdString());
        TBoardctl Record(QStringList{"record", Board, "-o", Path} + Case.Flags);
        ASSERT_TRUE(Record.Start());
        ASSERT_TRUE(Record.WaitForExit());
        // Status 2 stands for a connection that could not be made and 5 for a file that cannot be
        // used. A script can retry on the first and give up on the second.
        EXPECT_EQ(Record.ExitCode(), 2) << Record.Error().toStdString();
        EXPECT_EQ(Record.Error(),
                  "boardctl: record: cannot connect to " + Board.toLatin1() + ": error #10061\n");
        if (Case.Before)
            EXPECT_EQ(ReadBytes(Path), *Case.Before);
        else
            EXPECT_FALSE(QFileInfo::exists(Path));
    }
}

TEST_F(TRecordTest, AScriptThatRetriesUntilTheBoardIsUpRecords) {
    const QString Csv = File("retried.csv");
    Peer.StopListening();
    // The loop a script would write (the README's): again while boardctl record cannot connect.
    QProcess Script;
    Script.setProcessEnvironment(GuardedEnvironment());
    // Forwards the script's standard output to that of the test and keeps its standard error
    // readable here, where the attempts are counted.
    Script.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    // After -c and the command text, bash takes the next arguments as $0 and $1: the program and
    // the CSV path. Passed this way and quoted in the loop, paths with blanks stay whole. The test
    // at the end of the while condition looks at record's status and repeats for 2 alone.
    Script.start(QStringLiteral("bash"),
                 {QStringLiteral("-c"),
                  QStringLiteral("while \"$0\" record %1 -o \"$1\" --lines 2; [ $? -eq 2 ]; do "
                                 "sleep 0.2; done")
                      .arg(PeerBoard()),
                  BuiltProgram(QStringLiteral("ctl/boardctl")), Csv});
    ASSERT_TRUE(Script.waitForStarted(10000));
    QByteArray Errors;
    // The signal arrives through the event loop that qWaitFor runs, so Errors grows during the
    // waits below.
    QObject::connect(&Script, &QProcess::readyReadStandardError, &Script,
                     [&] { Errors += Script.readAllStandardError(); });
    // Two attempts refused, then the board is up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Errors.count("cannot connect") >= 2; }, 10000));
    EXPECT_FALSE(QFileInfo::exists(Csv));
    ASSERT_TRUE(Peer.ListenAgain());
    ASSERT_TRUE(Peer.WaitForClient(10000));
    Peer.Send("D 1 1\r\nD 2 1\r\n");
    const bool Ended =
        QTest::qWaitFor([&] { return Script.state() == QProcess::NotRunning; }, 10000);
    // The ASSERT below returns from the test when it fails, so a script that is still looping is
    // stopped before it.
    if (!Ended)
        Script.kill();
    ASSERT_TRUE(Ended) << Errors.toStdString();
    // A while loop returns the status of the last command in its body, here sleep. How the final
    // record went is shown by the checks on Errors and on the rows.
    EXPECT_EQ(Script.exitCode(), 0);
    EXPECT_FALSE(Errors.contains("exists")) << Errors.toStdString();
    const auto Rows = ReadCsvWithPython(Csv);
    ASSERT_TRUE(Rows);
    ExpectWholeRows(*Rows);
    // The header, one connected row and two lines: the refused attempts have left no rows.
    ASSERT_EQ(Rows->size(), 4u);
    EXPECT_EQ((*Rows)[3][LineColumn], "D 2 1");
}

// Two recorders on one file once both wrote into it, splicing each other's rows.
TEST_F(TRecordTest, ASecondRecorderOnAFileBeingRecordedIsRefused) {
    const QString Csv = File("shared.csv");
    TBoardctl First({"record", PeerBoard(), "-o", Csv});
    ASSERT_TRUE(First.Start());
    ASSERT_TRUE(Peer.WaitForClient());
    Peer.Send("D 1 1\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReadBytes(Csv).contains("D 1 1"); }, 5000));
    // The peer sends nothing during the loop below, so the first recorder adds nothing and any
    // difference would come from the second.
    const QByteArray Before = ReadBytes(Csv);
    // A run without a flag would be refused just because the file exists. These two flags get past
    // that check and reach the one for another recorder.
    for (const QString& Flag : {QStringLiteral("--append"), QStringLiteral("--force")}) {
        SCOPED_TRACE(Flag.toStdString());
        TBoardctl Second({"record", PeerBoard(), "-o", Csv, Flag});
        ASSERT_TRUE(Second.Start());
        ASSERT_TRUE(Second.WaitForExit());
        EXPECT_EQ(Second.ExitCode(), 5);
        EXPECT_EQ(Second.Error(), "boardctl: record: cannot record to " + Csv.toLocal8Bit() +
                                      ": another boardctl record is writing it (two recorders "
                                      "would splice their rows)\n");
        EXPECT_EQ(ReadBytes(Csv), Before);
    }
    EXPECT_EQ(Peer.SessionCount(), 1);
    // The first recorder has to go on undisturbed: its new row must land in the same file, which
    // --force must not have emptied or replaced.
    Peer.Send("D 2 1\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReadBytes(Csv).contains("D 2 1"); }, 5000));
    First.SendSignal(SIGTERM);
    ASSERT_TRUE(First.WaitForExit());
    EXPECT_EQ(First.ExitCode(), 0);
    const auto Rows = ReadCsvWithPython(Csv);
    ASSERT_TRUE(Rows);
    ExpectWholeRows(*Rows);
    EXPECT_EQ(Rows->size(), 4u);

    // Once the first has ended, the file is free to be added to.
    TBoardctl Later({"record", PeerBoard(), "-o", Csv, "--append", "--lines", "1"});
    ASSERT_TRUE(Later.Start());
    ASSERT_TRUE(Peer.WaitForClientGone());
    ASSERT_TRUE(Peer.WaitForClient());
    Peer.Send("D 3 1\r\n");
    ASSERT_TRUE(Later.WaitForExit());
    EXPECT_EQ(Later.ExitCode(), 0) << Later.Error().toStdString();
    // The line is the last column and "D 3 1" needs no quotes, so the file ends with its text and
    // the row end.
    EXPECT_TRUE(ReadBytes(Csv).endsWith("D 3 1\r\n"));
}

// record --force onto a named pipe once hung in open(), waiting for a reader; a device was
// opened, emptied and only then refused.
TEST_F(TRecordTest, APathThatIsNoRegularFileIsRefusedAtOnceAndLeftAsItIs) {
    struct TCase {
        const char* Name;
        const char* FileName;
        // Returns false when the object cannot be made; creating a device node, for example, takes
        // a privilege the test may not have.
        std::function<bool(const std::filesystem::path&)> Make;
        mode_t Type;
        const char* Kind;
    };
    const std::vector<TCase> Cases = {
        {"a named pipe", "pipe.csv", MakeNamedPipe, S_IFIFO, "a named pipe"},
        {"a device", "null.csv",
         [](const std::filesystem::path& Path) { return MakeDeviceNode(Path, TDeviceNode::Null); },
         S_IFCHR, "a device"},
        {"a folder", "folder.csv",
         [](const std::filesystem::path& Path) { return std::filesystem::create_directory(Path); },
         S_IFDIR, "a folder"},
    };
    for (const TCase& Case : Cases) {
        const std::filesystem::path Path = File(Case.FileName).toStdString();
        // Goes on with the next kind. GTEST_SKIP would return from the whole test and drop the
        // remaining cases too.
        if (!Case.Make(Path)) {
            std::printf("skipped %s: it cannot be made here\n", Case.Name);
            continue;
        }
        // The empty string means no flag. It is left out of the arguments below, since an empty
        // argument would still be passed to the program as one.
        for (const char* Flag : {"--force", "--append", ""}) {
            SCOPED_TRACE(std::string(Case.Name) + " " + Flag);
            QStringList Arguments{"record", PeerBoard(), "-o", QString::fromStdString(Path)};
            if (*Flag != '\0')
                Arguments.append(QLatin1String(Flag));
            TBoardctl Record(Arguments);
            ASSERT_TRUE(Record.Start());
            // The short limit turns an open that waits for a pipe's reader into a failure instead
            // of a test that hangs.
            ASSERT_TRUE(Record.WaitForExit(5000));
            EXPECT_EQ(Record.ExitCode(), 5);
            EXPECT_EQ(Record.Error().toStdString(),
                      "boardctl: record: " + Path.string() + " is " + Case.Kind +
                          "; a recording goes only to a regular file\n");
            // The object must still be of its own kind, not replaced by a regular file, even with
            // --force.
            EXPECT_EQ(FileTypeOf(Path), Case.Type);
        }
    }
    EXPECT_EQ(Peer.SessionCount(), 0);
}

// --duration takes up to 366 days, but a QTimer holds 24.8 days: 4294968 s (2^32 ms + 704 ms)
// once ended after 0.7 s with status 0, and 720h printed "Timers cannot have negative intervals"
// and never ended.
TEST_F(TRecordTest, ADurationPastWhatATimerHoldsIsKept) {
    // In milliseconds these are 4294968000, 4294980000, 2592000000 and 31622400000, each above
    // 2147483647, the largest value of a 32-bit int. The last is exactly 366 days, the longest
    // duration taken.
    for (const char* Duration : {"4294968", "71583m", "720h", "8784h"}) {
        SCOPED_TRACE(Duration);
        const QString Csv = File("long.csv");
        // The passes share one name, and a file left by the pass before would be refused without a
        // flag.
        QFile::remove(Csv);
        TBoardctl Record({"record", PeerBoard(), "-o", Csv, "--duration", Duration});
        ASSERT_TRUE(Record.Start());
        ASSERT_TRUE(Peer.WaitForClient());
        // Here the wait is meant to fail: the recorder must still be running after 2 s, well past
        // the 0.704 s that 4294968 s leaves when cut to 32 bits.
        EXPECT_FALSE(Record.WaitForExit(2000)) << "ended after less than 2 s";
        Record.SendSignal(SIGTERM);
        ASSERT_TRUE(Record.WaitForExit());
        EXPECT_EQ(Record.ExitCode(), 0);
        // Qt writes its timer warnings to standard error by default, so an empty one shows that
        // none was raised.
        EXPECT_TRUE(Record.Error().isEmpty()) << Record.Error().toStdString();
        ASSERT_TRUE(Peer.WaitForClientGone());
    }
}

} // namespace

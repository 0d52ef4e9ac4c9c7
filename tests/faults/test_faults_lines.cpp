// Hostile line shapes from a loopback board, through the real window: a megabyte without a line
// end, lines from 1,023 to 100,000 bytes, a line end straddling the rest limit, NUL bytes, and
// lines fed one byte at a time. The
// socket cuts lines into pieces of 1,023 bytes and holds at most 65,536 bytes of a line waiting
// for its end; each case checks the log, the lines around the hostile one, and that the window
// goes on working.
#include "tests/faults/FaultFixture.h"

#include "platform/socket/LineFramer.h"
#include "platform/widgets/RotorDial.h"
#include "platform/widgets/Wine.h"

namespace {

class TLineFaultTest : public TFaultTest {
protected:
    void SetUp() override { ShowConnectedForm(); }
};

// A line of digits with no blank, so trimming keeps every byte, and whose first token is no
// report kind, so the record loop reads nothing from it.
std::string DigitLine(size_t Length) {
    std::string Line(Length, '0');
    for (size_t Index = 0; Index < Length; ++Index)
        Line[Index] = static_cast<char>('0' + Index % 10);
    return Line;
}

TEST_F(TLineFaultTest, AMegabyteWithoutALineEndIsDroppedAndTheSessionGoesOn) {
    // Under Wine the megabyte goes through before the 10 ms probe has ticked more than once or
    // twice, so the probe cannot tell a live event loop from a stalled one there.
    if (RunningUnderWine())
        GTEST_SKIP() << "the probe does not get to tick under Wine";
    Peer.Send("D 2 1\r\n");
    ASSERT_TRUE(WaitForLastLogLine("D 2 1"));
    TResponsivenessProbe Probe;
    Peer.Send(QByteArray(1 << 20, 'x'));
    Peer.Send("\r\nD 4 1\r\n");
    ASSERT_TRUE(WaitForLastLogLine("D 4 1", 10000));
    ExpectResponsive(Probe);

    const std::vector<std::string> Lines = LogLines();
    ASSERT_GE(Lines.size(), 2u);
    EXPECT_EQ(Lines.front(), "D 2 1");
    size_t Logged = 0;
    for (size_t Index = 1; Index + 1 < Lines.size(); ++Index) {
        EXPECT_LE(Lines[Index].size(), TLineFramer::MaxPiece);
        EXPECT_EQ(Lines[Index].find_first_not_of('x'), std::string::npos);
        Logged += Lines[Index].size();
    }
    // The socket never held more than its limit of the megabyte.
    EXPECT_LE(Logged, TLineFramer::MaxHeldRest);
    EXPECT_EQ(Board().Pins[2], 1);
    EXPECT_EQ(Board().Pins[4], 1);
    EXPECT_TRUE(Boxes.Boxes().empty());
    ExpectTheWindowStillWorks();
}

struct TLongLineRow {
    const char* Name;
    // With its CR LF.
    size_t Length;
    // Within the limit the line arrives whole; past it only a tail of it arrives.
    bool Whole;
};

TEST_F(TLineFaultTest, LongLinesArriveInPiecesAndTheLinesAroundThemAreIntact) {
    const TLongLineRow Rows[] = {
        {"1,023 bytes: one piece", 1023, true},
        {"1,500 bytes: a piece of 1,023 and the rest", 1500, true},
        {"65,536 bytes: the longest held whole", 65536, true},
        {"100,000 bytes: the front past the limit is dropped", 100000, false},
    };
    int32_t Marker = 0;
    for (const TLongLineRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        ClearLog();
        ++Marker;
        const std::string Line = DigitLine(Row.Length - 2);
        const std::string Before = "A 2 " + std::to_string(Marker);
        const std::string After = "A 3 " + std::to_string(Marker);
        // NOLINTNEXTLINE(performance-inefficient-string-concatenation): a few rows of a test.
        Peer.Send(QByteArray::fromStdString(Before + "\r\n" + Line + "\r\n" + After + "\r\n"));
        ASSERT_TRUE(WaitForLastLogLine(After));

        const std::vector<std::string> Lines = LogLines();
        ASSERT_GE(Lines.size(), 3u);
        EXPECT_EQ(Lines.front(), Before);
        std::string Arrived;
        for (size_t Index = 1; Index + 1 < Lines.size(); ++Index) {
            if (Index + 2 < Lines.size()) {
                EXPECT_EQ(Lines[Index].size(), TLineFramer::MaxPiece) << "piece " << Index;
            }
            Arrived += Lines[Index];
        }
        if (Row.Whole) {
            EXPECT_EQ(Arrived, Line);
        } else {
            EXPECT_LT(Arrived.size(), Line.size());
            EXPECT_LE(Arrived.size(), TLineFramer::MaxHeldRest);
            EXPECT_TRUE(Line.ends_with(Arrived));
        }
        EXPECT_EQ(Board().Analog[2], Marker);
        EXPECT_EQ(Board().Analog[3], Marker);
        EXPECT_EQ(Form->CliSocket->State(), TSocketState::wsConnected);
    }
    EXPECT_TRUE(Boxes.Boxes().empty());
    ExpectTheWindowStillWorks();
}

struct TStraddleRow {
    const char* Name;
    // Sent one after the other, with a pause between, so each comes as a segment of its own.
    std::vector<std::string> Segments;
};

// Guards the fault where the CR of a line end straddling the 64 KiB rest limit was dropped with
// the over-long rest and its LF was glued to the front of the next line, whose records were then
// ignored: pin 6 stayed 0.
TEST_F(TLineFaultTest, ALineEndStraddlingTheRestLimitGoesWithTheDroppedRest) {
    const std::string Report = "D 6 1\r\n";
    const TStraddleRow Rows[] = {
        {"65,536 bytes, then CR LF in one segment", {std::string(65536, 'x') + "\r\n" + Report}},
        {"65,536 bytes and the CR, then the LF", {std::string(65536, 'x') + "\r", "\n" + Report}},
        {"131,073 bytes, then CR LF", {std::string(131073, 'x') + "\r\n" + Report}},
    };
    for (const TStraddleRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        ClearLog();
        Board() = TBoardState{};
        for (const std::string& Segment : Row.Segments) {
            Peer.Send(QByteArray::fromStdString(Segment));
            QTest::qWait(50);
        }
        ASSERT_TRUE(WaitForLastLogLine("D 6 1"));
        EXPECT_EQ(LogLines(), std::vector<std::string>{"D 6 1"});
        EXPECT_EQ(Board().Pins[6], 1);
        EXPECT_EQ(Form->CliSocket->State(), TSocketState::wsConnected);
    }
    EXPECT_TRUE(Boxes.Boxes().empty());
    ExpectTheWindowStillWorks();
}

struct TNulRow {
    const char* Name;
    std::string Sent;
    std::vector<std::string> Log;
    // Pin entries the line must leave at 0, and those it sets to 1.
    std::vector<size_t> Untouched;
    std::vector<size_t> Set;
};

TEST_F(TLineFaultTest, ANulByteEndsItsPieceAndNothingElse) {
    using namespace std::string_literals;
    const std::string Filler(TLineFramer::MaxPiece, 'x');
    const size_t NulFlood = 60000;
    const TNulRow Rows[] = {
        {"a line of NUL bytes only", "\0\0\0\r\n"s, {""}, {}, {}},
        {"a NUL first hides the records behind it", "\0D 3 1\r\n"s, {""}, {3}, {}},
        {"a NUL in the second piece ends only that piece",
         Filler + "D 3 1\0D 4 1\r\n"s,
         {Filler, "D 3 1"},
         {4},
         {3}},
        {"sixty thousand NUL bytes: one empty line per piece",
         std::string(NulFlood, '\0') + "\r\n",
         std::vector<std::string>(
             (NulFlood + 2 + TLineFramer::MaxPiece - 1) / TLineFramer::MaxPiece, ""),
         {},
         {}},
    };
    int32_t Marker = 0;
    for (const TNulRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        ClearLog();
        Board() = TBoardState{};
        const std::string After = "A 4 " + std::to_string(++Marker);
        Peer.Send(QByteArray::fromStdString(Row.Sent + After + "\r\n"));
        ASSERT_TRUE(WaitForLastLogLine(After));
        std::vector<std::string> Expected = Row.Log;
        Expected.push_back(After);
        EXPECT_EQ(LogLines(), Expected);
        for (const size_t Entry : Row.Untouched)
            EXPECT_EQ(Board().Pins[Entry], 0) << "entry " << Entry;
        for (const size_t Entry : Row.Set)
            EXPECT_EQ(Board().Pins[Entry], 1) << "entry " << Entry;
        EXPECT_EQ(Board().Analog[4], Marker);
        EXPECT_EQ(Form->CliSocket->State(), TSocketState::wsConnected);
    }
    EXPECT_TRUE(Boxes.Boxes().empty());
    ExpectTheWindowStillWorks();
}

struct TByteByByteRow {
    const char* Name;
    std::string Sent;
    std::vector<std::string> Log;
};

TEST_F(TLineFaultTest, LinesFedOneByteAtATimeReadAsIfTheyCameWhole) {
    const std::string Long = DigitLine(1498);
    const TByteByByteRow Rows[] = {
        {"report lines, the CR and the LF in segments of their own",
         "A 0 512 D 13 1\r\nP 7 0\r\n",
         {"A 0 512 D 13 1", "P 7 0"}},
        {"a 1,500-byte line", Long + "\r\n", {Long.substr(0, 1023), Long.substr(1023)}},
    };
    for (const TByteByByteRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        ClearLog();
        Peer.SendByteByByte(QByteArray::fromStdString(Row.Sent));
        ASSERT_TRUE(QTest::qWaitFor([&] { return LogLines().size() >= Row.Log.size(); }, 5000));
        EXPECT_EQ(LogLines(), Row.Log);
    }
    EXPECT_EQ(Board().Analog[0], 512);
    EXPECT_EQ(Form->AdvSmoothGauge2->DialText(), "180");
    EXPECT_EQ(Board().Pins[13], 1);
    EXPECT_EQ(Form->RVOfficeRadioGroupFirstExtend->ItemCaption(7), "Pin No 7=0");
    EXPECT_TRUE(Boxes.Boxes().empty());
    ExpectTheWindowStillWorks();
}

} // namespace

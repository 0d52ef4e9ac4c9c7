// Report lines from a loopback board, end to end through the window: the log, the analog strip,
// the dial, the pin panels and the board state; and the lines that abort the session.
#include "tests/window/WindowFixture.h"

#include "platform/widgets/PinPanel.h"
#include "platform/widgets/RotorDial.h"
#include "platform/widgets/SectionStrip.h"
#include "platform/widgets/SystemColors.h"
#include "tests/support/PaintedArea.h"
#include "tests/support/ShownOnScreen.h"

namespace {

class TReportTest : public TWindowTest {
protected:
    void SetUp() override { ShowConnectedForm(); }
    // Sends Bytes and waits until the log shows Expected as its last line.
    bool SendAndWaitForLogLine(const QByteArray& Bytes, const std::string& Expected) {
        Peer.Send(Bytes);
        return WaitForLastLogLine(Expected);
    }
};

TEST_F(TReportTest, ReportLinesShowOnTheStripTheDialAndThePanels) {
    ASSERT_TRUE(SendAndWaitForLogLine("A 0 512 D 13 1\r\n", "A 0 512 D 13 1"));
    EXPECT_EQ(Form->HeaderAnalog->SectionText(0), "Analog Pin 0=512");
    EXPECT_EQ(Form->HeaderAnalog->SectionWidth(0),
              QFontMetrics(Form->HeaderAnalog->font()).horizontalAdvance("Analog Pin 0=512") + 8);
    EXPECT_EQ(Form->AdvSmoothGauge2->Value(), 180);
    EXPECT_EQ(Form->AdvSmoothGauge2->DialText(), "180");
    EXPECT_EQ(Form->RVOfficeRadioGroup1->ItemCaption(13), "Pin No 13=1");
    EXPECT_EQ(Form->RVOfficeRadioGroup1->ItemFillColor(13), SystemWindowColor());
    EXPECT_EQ(Board().Analog[0], 512);
    EXPECT_EQ(Board().Pins[13], 1);

    ASSERT_TRUE(SendAndWaitForLogLine("   P 7 0 A 3 1023 R 1 1  \r\n", "P 7 0 A 3 1023 R 1 1  "));
    EXPECT_EQ(Form->RVOfficeRadioGroupFirstExtend->ItemCaption(7), "Pin No 7=0");
    EXPECT_EQ(Form->RVOfficeRadioGroupFirstExtend->ItemFillColor(7), SystemMenuHighlightColor());
    EXPECT_EQ(Form->HeaderAnalog->SectionText(3), "Analog Pin 3=1023");
    EXPECT_EQ(Board().Pins[21], 0);
    EXPECT_EQ(Board().Pins[23], 1);
    EXPECT_EQ(Form->AdvSmoothGauge2->DialText(), "180");
    // The panels show reports without selecting anything.
    EXPECT_EQ(Form->RVOfficeRadioGroup1->ItemIndex(), -1);
    EXPECT_EQ(Form->CliSocket->State(), TSocketState::wsConnected);
}

TEST_F(TReportTest, TheDialTextShowsThePositionAndTheNeedleStaysOnTheScale) {
    ASSERT_TRUE(SendAndWaitForLogLine("A 0 2046\r\n", "A 0 2046"));
    EXPECT_EQ(Form->AdvSmoothGauge2->DialText(), "720");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return Form->AdvSmoothGauge2->NeedlePosition() == 360; }, 5000));
    ASSERT_TRUE(SendAndWaitForLogLine("A 0 -3\r\n", "A 0 -3"));
    EXPECT_EQ(Form->AdvSmoothGauge2->DialText(), "-1");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return Form->AdvSmoothGauge2->NeedlePosition() == 0; }, 5000));
}

// However the frames cut a stream of reports (the needle reversing in mid-travel, sections
// growing and shrinking, the log trimmed and scrolled), once it has settled, what the screen
// shows of the dial, the strip and the log is what each paints afresh: no partial repaint left
// a trail.
TEST_F(TReportTest, AfterAStreamOfReportsTheScreenShowsWhatAFreshPaintShows) {
    const int Readings[] = {0, 1023, 40, 700, 690, 9, 512, 511, 300};
    for (int Round = 0; Round < 30; ++Round) {
        QByteArray Lines;
        for (const int Reading : Readings) {
            const int Value = (Reading + Round * 37) % 1024;
            Lines += "A 0 " + QByteArray::number(Value) + " A 1 " +
                     QByteArray::number(Value * Value % 100000) + "\r\n";
        }
        Peer.Send(Lines);
        // Some rounds cut in mid-travel, some once the needle has stood still.
        QTest::qWait(Round % 3 * 20);
    }
    ASSERT_TRUE(SendAndWaitForLogLine("A 0 256 A 1 7\r\n", "A 0 256 A 1 7"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Form->AdvSmoothGauge2->NeedlePosition() == 90; }, 5000));
    QWidget* const Shown[] = {Form->AdvSmoothGauge2, Form->HeaderAnalog,
                              Form->DisplayMemoCliSocket};
    for (QWidget* Widget : Shown) {
        SCOPED_TRACE(Widget->metaObject()->className());
        ASSERT_TRUE(WaitUntilStill(*Widget));
        EXPECT_TRUE(ShowsWhatItPaintsAfresh(*Widget));
    }
}

TEST_F(TReportTest, ABadTokenAbortsTheSessionAndKeepsWhatWasAppliedBeforeIt) {
    ASSERT_TRUE(SendAndWaitForLogLine("D 3 1 A 0 abc D 4 1\r\nD 5 1\r\n", "Disconnected"));
    const auto& Lines = TForm1TestAccess::Log(*Form).Lines();
    ASSERT_GE(Lines.size(), 2u);
    // The line is logged before it is read; the line after it is never handed over.
    EXPECT_EQ(Lines[Lines.size() - 2], "D 3 1 A 0 abc D 4 1");
    EXPECT_EQ(Board().Pins[3], 1);
    EXPECT_EQ(Form->HeaderAnalog->SectionText(0), "Analog Pin 0=abc");
    EXPECT_EQ(Board().Analog[0], 0);
    EXPECT_EQ(Form->AdvSmoothGauge2->DialText(), "");
    EXPECT_EQ(Board().Pins[4], 0);
    EXPECT_EQ(Board().Pins[5], 0);
    EXPECT_EQ(Form->CliSocket->State(), TSocketState::wsClosed);
    EXPECT_FALSE(Form->DisconectButtonClientSocket->isEnabled());
    EXPECT_TRUE(Boxes.Boxes().empty());
}

TEST_F(TReportTest, ARecordCutByThePieceLimitIsMalformed) {
    // 1,500 bytes with the CR LF arrive as a piece of 1,023 and one of 477; the cut falls
    // inside a record, whose missing value aborts the session before the second piece is read.
    std::string Line;
    while (Line.size() < 1498)
        Line += "D 3 1 ";
    Line.resize(1498);
    Line += "\r\n";
    ASSERT_TRUE(SendAndWaitForLogLine(QByteArray::fromStdString(Line), "Disconnected"));
    const auto& Lines = TForm1TestAccess::Log(*Form).Lines();
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_EQ(Lines[0], Line.substr(0, 1023));
    EXPECT_TRUE(Lines[0].ends_with("D 3"));
    EXPECT_EQ(Board().Pins[3], 1);
}

TEST_F(TReportTest, APieceOfALongLineIsLoggedAsItsOwnLine) {
    // Blanks fill the first piece: its records read, and the second piece is a line of its own.
    // Without a line end of its own, the first piece is logged without its trailing blanks.
    std::string Line = "D 3 1";
    Line.resize(1023, ' ');
    Line += "D 4 1\r\n";
    Peer.Send(QByteArray::fromStdString(Line));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Board().Pins[4] == 1; }, 5000));
    const auto& Lines = TForm1TestAccess::Log(*Form).Lines();
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_EQ(Lines[0], "D 3 1");
    EXPECT_EQ(Lines[1], "D 4 1");
    EXPECT_EQ(Board().Pins[3], 1);
}

TEST_F(TReportTest, ANulByteEndsTheLine) {
    ASSERT_TRUE(SendAndWaitForLogLine(QByteArray("D 3 1\0D 4 1\r\nD 6 1\r\n", 20), "D 6 1"));
    const auto& Lines = TForm1TestAccess::Log(*Form).Lines();
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_EQ(Lines[0], "D 3 1");
    EXPECT_EQ(Board().Pins[3], 1);
    EXPECT_EQ(Board().Pins[4], 0);
    EXPECT_EQ(Board().Pins[6], 1);
}

TEST_F(TReportTest, TwoLineFeedsInsideALineJoinItsHalvesIntoABadToken) {
    ASSERT_TRUE(SendAndWaitForLogLine("A 0 5\n\nD 1 1\r\n", "Disconnected"));
    // The log keeps the two line feeds inside the one line they came in.
    const auto& Lines = TForm1TestAccess::Log(*Form).Lines();
    EXPECT_EQ(std::vector<std::string>(Lines.begin(), Lines.end()),
              (std::vector<std::string>{"A 0 5\n\nD 1 1", "Disconnected"}));
    // The record loop read "A 0 5D 1 1": the value token 5D is not an integer.
    EXPECT_EQ(Form->HeaderAnalog->SectionText(0), "Analog Pin 0=5D");
    EXPECT_EQ(Board().Analog[0], 0);
    EXPECT_EQ(Board().Pins[1], 0);
}

TEST_F(TReportTest, TheSnapshotIsTakenWhenTheSessionCloses) {
    ASSERT_TRUE(SendAndWaitForLogLine("D 2 1 A 1 7\r\n", "D 2 1 A 1 7"));
    EXPECT_NE(TForm1TestAccess::Snapshot(*Form), Board());
    Peer.CloseOrderly();
    ASSERT_TRUE(WaitForLog("D 2 1 A 1 7\nDisconnected"));
    EXPECT_EQ(TForm1TestAccess::Snapshot(*Form), Board());
    EXPECT_EQ(TForm1TestAccess::Snapshot(*Form).Analog[1], 7);
}

TEST_F(TReportTest, ALastLineWithoutLineEndIsReadWhenTheBoardCloses) {
    Peer.Send("D 9 1");
    Peer.CloseOrderly();
    ASSERT_TRUE(WaitForLog("D 9 1\nDisconnected"));
    EXPECT_EQ(Board().Pins[9], 1);
}

} // namespace

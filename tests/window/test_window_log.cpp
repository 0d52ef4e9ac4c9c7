// The message log: whole lines counted, the 200/50 trim, line breaks inside a message, a lone CR
// or LF kept inside its line, the text the operator typed, and the view kept on the newest line;
// and a box brought up to date piece by piece that shows what a box written whole would show.
#include "tests/window/WindowFixture.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <iterator>
#include <random>

namespace {

class TMessageLogTest : public TWindowTest {
protected:
    void SetUp() override { ShowConnectedForm(); }
    void Log(const std::string& Message) { TForm1TestAccess::ShowLogLine(*Form, Message); }
    void LogNumbered(int From, int To) {
        for (int Number = From; Number < To; ++Number)
            Log("line " + std::to_string(Number));
    }
    std::vector<std::string> Lines() {
        const auto& Held = TForm1TestAccess::Log(*Form).Lines();
        return {Held.begin(), Held.end()};
    }
    // The box's own lines, as it shows them.
    QStringList ShownLines() {
        TForm1TestAccess::Log(*Form).Refresh();
        QStringList Shown;
        const QTextDocument* Text = Form->DisplayMemoCliSocket->document();
        for (QTextBlock Block = Text->begin(); Block.isValid(); Block = Block.next())
            Shown << Block.text();
        return Shown;
    }
};

constexpr QChar ShownCr = TMessageLog::ShownCarriageReturn;
constexpr QChar ShownLf = TMessageLog::ShownLineFeed;

// Guards the markers that no installed font had (U+240D and U+240A): both drew as the same
// missing-glyph box. Each is in the log box's font and in the fallback font, and the two differ
// on screen.
TEST_F(TMessageLogTest, TheMarkersForALoneCrAndALoneLfAreInTheFontsAndLookDifferent) {
    const QFont BoxFont = Form->DisplayMemoCliSocket->font();
    for (const QFont& Font : {BoxFont, QFont(QStringLiteral("DejaVu Sans"))}) {
        SCOPED_TRACE(QFontInfo(Font).family().toStdString());
        const QFontMetrics Metrics(Font);
        EXPECT_TRUE(Metrics.inFont(ShownCr));
        EXPECT_TRUE(Metrics.inFont(ShownLf));
    }
    const auto Rendered = [&](QChar Marker) {
        QImage Image(32, 32, QImage::Format_RGB32);
        Image.fill(Qt::white);
        QPainter Painter(&Image);
        Painter.setFont(BoxFont);
        Painter.setPen(Qt::black);
        Painter.drawText(Image.rect(), Qt::AlignCenter, QString(Marker));
        return Image;
    };
    const QImage Cr = Rendered(ShownCr);
    const QImage Lf = Rendered(ShownLf);
    EXPECT_NE(Cr, Lf);
    QImage Blank(32, 32, QImage::Format_RGB32);
    Blank.fill(Qt::white);
    EXPECT_NE(Cr, Blank);
    EXPECT_NE(Lf, Blank);
}

TEST_F(TMessageLogTest, TrimsFiftyOldestLinesOnlyOnceMoreThanTwoHundredAreHeld) {
    LogNumbered(0, 200);
    EXPECT_EQ(Lines().size(), 200u);
    Log("line 200");
    EXPECT_EQ(Lines().size(), 201u);
    EXPECT_EQ(Lines().front(), "line 0");
    Log("line 201");
    const std::vector<std::string> After = Lines();
    ASSERT_EQ(After.size(), 152u);
    EXPECT_EQ(After.front(), "line 50");
    EXPECT_EQ(After.back(), "line 201");
    // The box shows exactly the lines held.
    const QStringList Shown = QString::fromStdString(LogText()).split('\n');
    ASSERT_EQ(Shown.size(), 152);
    EXPECT_EQ(Shown.front(), "line 50");
    EXPECT_EQ(Shown.back(), "line 201");
}

TEST_F(TMessageLogTest, AWrappedLineCountsAsOneAndIsTrimmedWhole) {
    // Wider than the box many times over: it wraps into many rows but is one line.
    const std::string Long(3000, 'z');
    Log(Long);
    LogNumbered(1, 201);
    EXPECT_EQ(Lines().size(), 201u);
    Log("newest");
    const std::vector<std::string> After = Lines();
    ASSERT_EQ(After.size(), 152u);
    EXPECT_EQ(After.front(), "line 50");
    EXPECT_EQ(LogText().find('z'), std::string::npos);
}

TEST_F(TMessageLogTest, EmptyMessagesAndLineBreaksGoInUnchanged) {
    Log("");
    Log("two\r\nlines");
    Log("after");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"", "two", "lines", "after"}));
    EXPECT_EQ(LogText(), "\ntwo\nlines\nafter");
}

struct TLineEndRow {
    const char* Name;
    std::string Message;
    std::vector<std::string> Held;
    QStringList Shown;
};

// Guards a fault: a lone CR or LF inside a message started a line of its own in the log.
TEST_F(TMessageLogTest, OnlyCrLfEndsALineALoneCrOrLfStaysInsideIt) {
    const TLineEndRow Rows[] = {
        {"a lone CR", "a\rb", {"a\rb"}, {QString("a") + ShownCr + "b"}},
        {"a lone LF", "a\nb", {"a\nb"}, {QString("a") + ShownLf + "b"}},
        {"LF before CR is no line end",
         "a\n\rb",
         {"a\n\rb"},
         {QString("a") + ShownLf + ShownCr + "b"}},
        {"two LFs",
         "A 0 5\n\nD 1 1",
         {"A 0 5\n\nD 1 1"},
         {QString("A 0 5") + ShownLf + ShownLf + "D 1 1"}},
        {"a CR in front of CR LF stays with the first line",
         "a\r\r\nb",
         {"a\r", "b"},
         {QString("a") + ShownCr, "b"}},
        {"CR LF ends a line", "two\r\nlines", {"two", "lines"}, {"two", "lines"}},
        {"a message that is a lone LF", "\n", {"\n"}, {QString(ShownLf)}},
    };
    for (const TLineEndRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        TForm1TestAccess::Log(*Form).Clear();
        Log(Row.Message);
        EXPECT_EQ(Lines(), Row.Held);
        EXPECT_EQ(ShownLines(), Row.Shown);
    }
}

// Guards a fault: a 1,024-byte line whose CR LF straddles the 1,023-byte cut was logged as four
// lines, the 1,022 bytes and three empty ones.
TEST_F(TMessageLogTest, AReceivedLineWhoseCrLfStraddlesThePieceCutIsLoggedAsTwoPieces) {
    const std::string Front(1022, 'x');
    Peer.Send(QByteArray::fromStdString(Front + "\r\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Lines().size() >= 2; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(Lines(), (std::vector<std::string>{Front + "\r", "\n"}));
    EXPECT_EQ(ShownLines(), (QStringList{QString::fromStdString(Front) + ShownCr, ShownLf}));
}

TEST_F(TMessageLogTest, TheTrimCountsLinesAsTheBoxShowsThem) {
    for (int Number = 0; Number < 201; ++Number)
        Log("line\r" + std::to_string(Number) + "\n");
    EXPECT_EQ(ShownLines().size(), 201);
    Log("newest");
    ASSERT_EQ(Lines().size(), 152u);
    EXPECT_EQ(Lines().front(), "line\r50\n");
    EXPECT_EQ(ShownLines().size(), 152);
}

TEST_F(TMessageLogTest, AnEditByTheOperatorKeepsTheLoneCrAndLfBytes) {
    Log("a\rb\nc");
    LogText();
    Form->DisplayMemoCliSocket->setFocus();
    Form->DisplayMemoCliSocket->moveCursor(QTextCursor::End);
    QTest::keyClicks(Form->DisplayMemoCliSocket, QStringLiteral("!"));
    EXPECT_EQ(Lines(), std::vector<std::string>{"a\rb\nc!"});
    EXPECT_EQ(ShownLines(), QStringList{QString("a") + ShownCr + "b" + ShownLf + "c!"});
}

TEST_F(TMessageLogTest, TextTheOperatorTypedCountsLikeAnyOtherLine) {
    LogNumbered(0, 3);
    LogText();
    Form->DisplayMemoCliSocket->setFocus();
    Form->DisplayMemoCliSocket->moveCursor(QTextCursor::End);
    for (int Line = 0; Line < 205; ++Line) {
        QTest::keyClick(Form->DisplayMemoCliSocket, Qt::Key_Return);
        QTest::keyClicks(Form->DisplayMemoCliSocket, QStringLiteral("typed %1").arg(Line));
    }
    EXPECT_EQ(Lines().size(), 208u);
    // More than 201 lines: one call removes 50 and adds one; the next call finds 159 and only adds.
    Log("board 1");
    EXPECT_EQ(Lines().size(), 159u);
    EXPECT_EQ(Lines().front(), "typed 47");
    Log("board 2");
    EXPECT_EQ(Lines().size(), 160u);
    EXPECT_EQ(Lines().back(), "board 2");
}

TEST_F(TMessageLogTest, EveryCallBringsTheNewestLineIntoView) {
    LogNumbered(0, 150);
    LogText();
    QScrollBar* Bar = Form->DisplayMemoCliSocket->verticalScrollBar();
    ASSERT_GT(Bar->maximum(), 0);
    EXPECT_EQ(Bar->value(), Bar->maximum());
    // The operator scrolls up; the next message scrolls the view back to the newest line.
    Bar->setValue(0);
    Log("newest");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Bar->value() == Bar->maximum(); }, 2000));
    EXPECT_TRUE(LogText().ends_with("newest"));
}

// Guards a fault: the operator's Ctrl+Z undid the log's own writing and took its lines out.
TEST_F(TMessageLogTest, TheOperatorCannotUndoTheLogsOwnWriting) {
    LogNumbered(0, 3);
    LogText();
    Log("line 3");
    Form->DisplayMemoCliSocket->setFocus();
    QTest::keyClick(Form->DisplayMemoCliSocket, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"line 0", "line 1", "line 2", "line 3"}));
    EXPECT_EQ(ShownLines(), (QStringList{"line 0", "line 1", "line 2", "line 3"}));
}

// The box as written whole from the lines: one block a line, a lone CR or LF as its picture.
QStringList ShownWhole(const std::vector<std::string>& Lines) {
    QStringList Shown;
    for (const std::string& Line : Lines) {
        QString Text = QString::fromLatin1(Line.data(), static_cast<qsizetype>(Line.size()));
        Shown << Text.replace(u'\r', ShownCr).replace(u'\n', ShownLf);
    }
    if (Shown.isEmpty())
        Shown << QString();
    return Shown;
}

// A fixed sequence drawn at random: board lines (line breaks, lone CR and LF, Latin-1 bytes, empty
// ones), refreshes, trims, the operator's typing at the end, at the top, across lines, a character
// the lines cannot hold, undo, select-all-and-delete, and clears. After each refresh the box shows
// block for block what a box written whole would, with the view on the newest line.
TEST_F(TMessageLogTest, ABoxUpdatedPieceByPieceShowsWhatTheLinesWrittenWholeWould) {
    std::mt19937 Random(12);
    const auto Chance = [&](unsigned Percent) { return Random() % 100 < Percent; };
    QPlainTextEdit* Box = Form->DisplayMemoCliSocket;
    Box->setFocus();
    const auto ExpectBoxShowsLines = [&](int Step) {
        SCOPED_TRACE(Step);
        ASSERT_EQ(ShownLines(), ShownWhole(Lines()));
        EXPECT_TRUE(Box->textCursor().atEnd());
        EXPECT_TRUE(Box->viewport()->rect().intersects(Box->cursorRect()));
        EXPECT_EQ(Box->verticalScrollBar()->value(), Box->verticalScrollBar()->maximum());
    };
    const std::string Pieces[] = {"", "\r\n", "\r", "\n", "\xE9\xFF", "A 0 5", "\r\n\r\n"};
    int Logged = 0;
    for (int Step = 0; Logged < 1000; ++Step) {
        const unsigned Action = Random() % 1000;
        if (Action < 800) {
            std::string Message = "line " + std::to_string(Logged++);
            while (Chance(30))
                Message += Pieces[Random() % std::size(Pieces)] + std::to_string(Random() % 10);
            Log(Message);
        } else if (Action < 880) {
            ExpectBoxShowsLines(Step);
        } else if (Action < 910) {
            QTest::keyClick(Box, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClicks(Box, QStringLiteral("typed %1").arg(Step));
        } else if (Action < 930) {
            QTest::keyClick(Box, Qt::Key_End, Qt::ControlModifier);
            for (int Line = 0, Typed = 1 + static_cast<int>(Random() % 30); Line < Typed; ++Line) {
                QTest::keyClick(Box, Qt::Key_Return);
                QTest::keyClicks(Box, QStringLiteral("typed %1").arg(Line));
            }
        } else if (Action < 945) {
            QTest::keyClick(Box, Qt::Key_Home, Qt::ControlModifier);
            QTest::keyClicks(Box, QStringLiteral("top"));
            QTest::keyClick(Box, Qt::Key_Delete);
        } else if (Action < 960) {
            QTest::keyClick(Box, Qt::Key_End, Qt::ControlModifier);
            for (int Back = 0, Backs = 1 + static_cast<int>(Random() % 20); Back < Backs; ++Back)
                QTest::keyClick(Box, Qt::Key_Backspace);
        } else if (Action < 970) {
            // Shown as typed until the next refresh, held as the byte the lines give it.
            QTest::keyClick(Box, Qt::Key_End, Qt::ControlModifier);
            QTest::sendKeyEvent(QTest::Click, Box, Qt::Key_unknown, QStringLiteral("\u20AC"),
                                Qt::NoModifier);
        } else if (Action < 994) {
            Log("before undo");
            const std::vector<std::string> Before = Lines();
            QTest::keyClick(Box, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(Lines(), Before) << "step " << Step;
        } else if (Action < 997) {
            QTest::keyClick(Box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(Box, Qt::Key_Delete);
        } else {
            TForm1TestAccess::Log(*Form).Clear();
            EXPECT_TRUE(Box->document()->isEmpty()) << "step " << Step;
        }
    }
    ExpectBoxShowsLines(-1);
}

} // namespace

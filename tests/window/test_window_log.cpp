// The message log: whole lines counted, the 200/50 trim, line breaks inside a message, the text
// the operator typed, and the view kept on the newest line.
#include "tests/window/WindowFixture.h"

#include <QScrollBar>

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
};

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

} // namespace

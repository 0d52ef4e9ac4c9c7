// The log's scroll bar: a change of its range or value repaints it only where its handle moves or
// it reaches or leaves an end, a screen reader hears of every new value and range either way, and
// what the screen shows is what a fresh paint of the bar in its state shows.
#include "platform/widgets/SteadyScrollBar.h"
#include "tests/support/AccessibilityListener.h"
#include "tests/support/PaintedArea.h"
#include "tests/support/ShownOnScreen.h"

#include <QAccessible>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A bar beside another widget in one window: a repaint of the other shows when a paint pass has
// gone by, since a window paints all its widgets that wait in one pass.
class TSteadyScrollBarTest : public testing::Test {
protected:
    void SetUp() override {
        Window.resize(60, 120);
        Bar->setGeometry(0, 0, 17, 104);
        Marker->setGeometry(30, 0, 20, 20);
        Bar->setPageStep(8);
        Bar->setRange(0, 1000);
        Bar->setValue(1000);
        Window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    }

    // Runs the event loop until a paint pass after now has gone by.
    bool WaitForPaintPass() {
        TPaintedArea Painted(*Marker);
        Marker->update();
        return QTest::qWaitFor([&] { return !Painted.Painted.isEmpty(); });
    }

    QWidget Window;
    TSteadyScrollBar* Bar = new TSteadyScrollBar(Qt::Vertical, &Window);
    QWidget* Marker = new QWidget(&Window);
};

TEST_F(TSteadyScrollBarTest, RepaintsWhereTheHandleMovesAndTellsAScreenReaderEveryChange) {
    struct TStep {
        const char* Name;
        int Maximum;
        int Value;
        bool Repainted;
    };
    // In order: each step starts from where the one before left the bar.
    const TStep Steps[] = {
        {"a line more, the view following it: the handle stays at the bottom", 1001, 1001, false},
        {"fifty lines trimmed, the view at the bottom still", 951, 951, false},
        {"a line more, the view left where it was: the bar leaves its end", 952, 951, true},
        {"the view back at the bottom", 952, 952, true},
        {"the view halfway up: the handle moves", 952, 476, true},
        {"a line more while halfway up", 953, 476, false},
        {"so few lines that the handle grows", 10, 10, true},
        {"one line less: the handle grows again", 9, 9, true},
        {"back to many lines at the bottom", 1000, 1000, true},
        {"the view at the very top: the handle moves and the bar is at its start", 1000, 0, true},
    };
    ASSERT_TRUE(WaitForPaintPass());
    for (const TStep& Step : Steps) {
        SCOPED_TRACE(Step.Name);
        TAccessibilityListener Listener;
        TPaintedArea Painted(*Bar);
        Bar->setMaximum(Step.Maximum);
        Bar->setValue(Step.Value);
        ASSERT_TRUE(WaitForPaintPass());
        EXPECT_EQ(!Painted.Painted.isEmpty(), Step.Repainted);

        const auto Events = Listener.EventsFor(Bar, QAccessible::ValueChanged);
        ASSERT_FALSE(Events.empty());
        EXPECT_EQ(Events.back().Value.toInt(), Step.Value);
        QAccessibleValueInterface* Value =
            QAccessible::queryAccessibleInterface(Bar)->valueInterface();
        ASSERT_NE(Value, nullptr);
        EXPECT_EQ(Value->currentValue().toInt(), Step.Value);
        EXPECT_EQ(Value->maximumValue().toInt(), Step.Maximum);
        EXPECT_TRUE(ShowsWhatItPaintsAfresh(*Bar));
    }
}

} // namespace

// The pin panel as the pin handlers rely on it: which presses, double clicks and keys select an
// item and fire Clicked or DblClickItem, in which order, and what stays silent; what a report's
// caption and colour change leaves alone; what accessibility tools see; how it is drawn; and how
// a caption too wide for its item is shown, with the whole caption as the item's tooltip.
#include "platform/widgets/PinPanel.h"
#include "tests/support/PaintedArea.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Gives 14 captions in two spellings: pins 0 to 9 have a space before the number ("Pin No 9"),
// pins 10 to 13 have none ("Pin No10").
QStringList DigitalCaptions() {
    QStringList Captions;
    for (int Pin = 0; Pin < 14; ++Pin)
        Captions << (Pin < 10 ? QStringLiteral("Pin No %1") : QStringLiteral("Pin No%1")).arg(Pin);
    return Captions;
}

// Two panels in one active window, logging into one list so that a test can compare the exact
// order and number of signals. The second panel also gives the keyboard focus somewhere else to
// go, and its entries carry a prefix, as in "other Clicked 1", so a signal from the wrong panel
// shows up.
class TPinPanelTest : public testing::Test {
protected:
    void SetUp() override {
        FHost.resize(560, 120);
        Panel =
            new TPinPanel(QStringLiteral("Digital Pins -> Click on small window or DoubleClick"),
                          DigitalCaptions(), &FHost);
        Panel->setGeometry(8, 8, 548, 50);
        Other = new TPinPanel(QStringLiteral("Expander"), {"Pin No 0", "Pin No 1"}, &FHost);
        Other->setGeometry(8, 60, 466, 49);
        FHost.show();
        FHost.activateWindow();
        // Widgets get the keyboard focus only in the active window; without this wait the key and
        // focus tests could fail by timing alone.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&FHost));
        // Every event with the selection as it stands when the event fires.
        for (TPinPanel* Each : {Panel, Other}) {
            const std::string Name = Each == Panel ? "" : "other ";
            QObject::connect(Each, &TPinPanel::Clicked, [this, Each, Name] {
                Events.push_back(Name + "Clicked " + std::to_string(Each->ItemIndex()));
            });
            QObject::connect(Each, &TPinPanel::DblClickItem, [this, Each, Name] {
                Events.push_back(Name + "DblClickItem " + std::to_string(Each->ItemIndex()));
            });
        }
    }

    QPoint WindowCentre(int Index) const { return Panel->ItemWindowRect(Index).center(); }

    QWidget FHost;
    TPinPanel* Panel = nullptr;
    TPinPanel* Other = nullptr;
    std::vector<std::string> Events;
};

using TEvents = std::vector<std::string>;

// What a widget receives of a double click: press, release, then the double click in place of
// the second press, and its release.
void DoubleClick(QWidget* Widget, QPoint At) {
    QTest::mouseClick(Widget, Qt::LeftButton, {}, At);
    QTest::mouseDClick(Widget, Qt::LeftButton, {}, At);
    QTest::mouseRelease(Widget, Qt::LeftButton, {}, At);
}

// Press and RightPress are sent as whole clicks, press and release.
enum class TGesture { Press, RightPress, DoubleClick };

// Runs each gesture from a known selection and compares the complete event list. A press that
// changes the selection fires Clicked; the double click then adds DblClickItem. With item 4
// unselected, a double click gives "Clicked 4", "DblClickItem 4"; with item 4 already selected its
// first press is silent and only "DblClickItem 4" remains.
TEST_F(TPinPanelTest, MouseSelectsAndFiresAsTheHandlersExpect) {
    struct TCase {
        const char* Name;
        int SelectedBefore;
        TGesture Gesture;
        // An item and where on it, or no item: the panel's caption line.
        int Item;
        // Chooses between the item's caption and its small window; not read when Item is -1.
        bool OnCaption;
        TEvents Expected;
        int SelectedAfter;
    };
    const TCase Cases[] = {
        {"press on an unselected item's window", -1, TGesture::Press, 3, false, {"Clicked 3"}, 3},
        {"press on an unselected item's caption",
         -1,
         TGesture::Press,
         13,
         true,
         {"Clicked 13"},
         13},
        {"press on another item moves the selection",
         3,
         TGesture::Press,
         5,
         false,
         {"Clicked 5"},
         5},
        {"press on the selected item fires nothing", 3, TGesture::Press, 3, false, {}, 3},
        {"press outside the items fires nothing", -1, TGesture::Press, -1, false, {}, -1},
        {"press outside keeps the selection", 7, TGesture::Press, -1, false, {}, 7},
        {"right press selects nothing", -1, TGesture::RightPress, 2, false, {}, -1},
        {"double click on an unselected item",
         -1,
         TGesture::DoubleClick,
         4,
         false,
         {"Clicked 4", "DblClickItem 4"},
         4},
        {"double click on the selected item",
         4,
         TGesture::DoubleClick,
         4,
         false,
         {"DblClickItem 4"},
         4},
        {"double click elsewhere than the selection",
         1,
         TGesture::DoubleClick,
         0,
         true,
         {"Clicked 0", "DblClickItem 0"},
         0},
        {"double click outside the items", 2, TGesture::DoubleClick, -1, false, {}, 2},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // The cases share one panel, so each sets its own starting selection. The log is cleared
        // after that, which leaves only what the gesture itself causes.
        Panel->SetItemIndex(Case.SelectedBefore);
        Events.clear();
        // With the panel 548 wide this is (544, 8).
        QPoint At(Panel->width() - 4, 8); // the caption line, right of the caption text
        if (Case.Item >= 0)
            At = Case.OnCaption ? Panel->ItemRect(Case.Item).topLeft() + QPoint(4, 4)
                                : WindowCentre(Case.Item);
        // Checks the aim before the gesture: if the layout changes so that the point lands on
        // another item, the case stops here instead of failing with a puzzling event list.
        ASSERT_EQ(Panel->ItemAt(At), Case.Item);
        switch (Case.Gesture) {
        case TGesture::Press:
            QTest::mouseClick(Panel, Qt::LeftButton, {}, At);
            break;
        case TGesture::RightPress:
            QTest::mouseClick(Panel, Qt::RightButton, {}, At);
            break;
        case TGesture::DoubleClick:
            DoubleClick(Panel, At);
            break;
        }
        EXPECT_EQ(Events, Case.Expected);
        EXPECT_EQ(Panel->ItemIndex(), Case.SelectedAfter);
    }
}

// The focused item and the selected item are separate: taking the focus moves to the selection, or
// to item 0 if there is none, without selecting. An arrow key then moves from there and selects.
// So Right with no selection gives "Clicked 1", not "Clicked 0", and a key that cannot move, such
// as Left at item 0, fires nothing.
TEST_F(TPinPanelTest, ArrowKeysMoveTheFocusAndSelectAsAClickDoes) {
    struct TCase {
        const char* Name;
        int SelectedBefore;
        std::vector<Qt::Key> Keys;
        TEvents Expected;
        int SelectedAfter;
    };
    const TCase Cases[] = {
        {"taking the focus selects nothing", -1, {}, {}, -1},
        {"right from the first item", -1, {Qt::Key_Right}, {"Clicked 1"}, 1},
        {"space selects the focused item", -1, {Qt::Key_Space}, {"Clicked 0"}, 0},
        {"space on the selected item fires nothing", 6, {Qt::Key_Space}, {}, 6},
        {"right and down from the selection",
         5,
         {Qt::Key_Right, Qt::Key_Down},
         {"Clicked 6", "Clicked 7"},
         7},
        {"left and up from the selection",
         5,
         {Qt::Key_Left, Qt::Key_Up},
         {"Clicked 4", "Clicked 3"},
         3},
        {"left at the first item fires nothing", -1, {Qt::Key_Left}, {}, -1},
        {"left at the selected first item", 0, {Qt::Key_Left}, {}, 0},
        {"right at the last item fires nothing", 13, {Qt::Key_Right, Qt::Key_Down}, {}, 13},
        {"there and back again",
         12,
         {Qt::Key_Right, Qt::Key_Left},
         {"Clicked 13", "Clicked 12"},
         12},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // setFocus does nothing on a widget that already has the focus. Moving it away first makes
        // each case enter the panel anew, so that the focused item is taken from SelectedBefore.
        Other->setFocus();
        Panel->SetItemIndex(Case.SelectedBefore);
        Events.clear();
        Panel->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(Panel->hasFocus());
        // No selection, -1, becomes item 0; a selection of 12 stays 12.
        EXPECT_EQ(Panel->FocusItem(), std::max(Case.SelectedBefore, 0));
        for (Qt::Key Key : Case.Keys)
            QTest::keyClick(Panel, Key);
        EXPECT_EQ(Events, Case.Expected);
        EXPECT_EQ(Panel->ItemIndex(), Case.SelectedAfter);
    }
}

// The whole panel is one tab stop: a single Tab passes all 14 items and reaches the next panel,
// which selects nothing on receiving the focus either.
TEST_F(TPinPanelTest, TabLeavesThePanelAndSelectsNothing) {
    Panel->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(Panel->hasFocus());
    QTest::keyClick(Panel, Qt::Key_Tab);
    EXPECT_TRUE(Other->hasFocus());
    EXPECT_TRUE(Events.empty());
    EXPECT_EQ(Panel->ItemIndex(), -1);
    EXPECT_EQ(Other->ItemIndex(), -1);
}

// The arrow key must go on from the item the mouse chose: after a press on 9, Right selects 10,
// not 1.
TEST_F(TPinPanelTest, APressMovesTheKeyboardFocusToThePressedItem) {
    QTest::mouseClick(Panel, Qt::LeftButton, {}, WindowCentre(9));
    ASSERT_TRUE(Panel->hasFocus());
    EXPECT_EQ(Panel->FocusItem(), 9);
    QTest::keyClick(Panel, Qt::Key_Right);
    EXPECT_EQ(Events, (TEvents{"Clicked 9", "Clicked 10"}));
}

TEST_F(TPinPanelTest, CaptionAndFillColourChangesNeitherSelectNorFire) {
    // The spies are connected before the SetItemIndex calls below, so the zero counts also require
    // that a selection made by the program stays silent.
    QSignalSpy Clicks(Panel, &TPinPanel::Clicked);
    QSignalSpy DoubleClicks(Panel, &TPinPanel::DblClickItem);
    for (int Selected : {-1, 3}) {
        SCOPED_TRACE(Selected);
        Panel->SetItemIndex(Selected);
        // Item 3 is the selected one in the second round, item 12 is selected in neither, so
        // changes to the selected item and to others are both covered.
        for (int Item : {3, 12}) {
            Panel->SetItemCaption(Item, QStringLiteral("Pin No %1=0").arg(Item));
            Panel->SetItemFillColor(Item, QColor(Qt::darkBlue));
            EXPECT_EQ(Panel->ItemCaption(Item), QStringLiteral("Pin No %1=0").arg(Item));
            EXPECT_EQ(Panel->ItemFillColor(Item), QColor(Qt::darkBlue));
        }
        EXPECT_EQ(Panel->ItemIndex(), Selected);
    }
    EXPECT_EQ(Clicks.count(), 0);
    EXPECT_EQ(DoubleClicks.count(), 0);
    // An item that was not addressed keeps its caption.
    EXPECT_EQ(Panel->ItemCaption(4), "Pin No 4");
}

TEST_F(TPinPanelTest, AReportedPinRepaintsItsItemAlone) {
    // Paints left over from showing the window would be added to the area and make it too large.
    ASSERT_TRUE(WaitUntilStill(*Panel));
    TPaintedArea Area(*Panel);
    Panel->SetItemFillColor(3, Qt::darkBlue);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Area.Painted.isEmpty(); }));
    // The wait above ends at the first paint. This one leaves time for a further, unwanted repaint
    // to arrive and be counted.
    QTest::qWait(100);
    // The regions must be equal: painting more than item 3 fails, and so does painting only a part
    // of it.
    EXPECT_EQ(Area.Painted, QRegion(Panel->ItemRect(3)));
}

// With 14 items the valid indexes are 0 to 13, so 14 is the first one too high. For SetItemIndex
// -1 is valid too and clears the selection, which is why the low end is tried with -2.
TEST_F(TPinPanelTest, AnIndexOutsideTheItemsIsRefusedAndChangesNothing) {
    Panel->SetItemIndex(2);
    for (int Index : {-2, 14, 100}) {
        SCOPED_TRACE(Index);
        EXPECT_THROW(Panel->SetItemCaption(Index, "x"), std::out_of_range);
        EXPECT_THROW(Panel->SetItemFillColor(Index, Qt::red), std::out_of_range);
        EXPECT_THROW(Panel->SetItemIndex(Index), std::out_of_range);
        EXPECT_EQ(Panel->ItemIndex(), 2);
    }
    Panel->SetItemIndex(-1);
    EXPECT_EQ(Panel->ItemIndex(), -1);
}

// Reads the panel as a screen reader does, through Qt's accessibility interfaces: one group with a
// radio button for each item, whose name, checked and focused state and place follow the panel.
// The interfaces belong to Qt's cache, so the test does not delete them.
TEST_F(TPinPanelTest, AccessibilityToolsSeeEveryItemWithItsState) {
    QAccessibleInterface* Group = QAccessible::queryAccessibleInterface(Panel);
    ASSERT_NE(Group, nullptr);
    EXPECT_EQ(Group->role(), QAccessible::Grouping);
    EXPECT_EQ(Group->text(QAccessible::Name), Panel->Caption());
    ASSERT_EQ(Group->childCount(), 14);

    // Changed after the group was queried, so the names read below must be the current ones, not a
    // copy from that time.
    Panel->SetItemCaption(10, QStringLiteral("Pin No 10=1"));
    Panel->SetItemIndex(2);
    for (int Index = 0; Index < 14; ++Index) {
        SCOPED_TRACE(Index);
        QAccessibleInterface* Item = Group->child(Index);
        ASSERT_NE(Item, nullptr);
        EXPECT_EQ(Group->child(Index), Item); // the same object each time
        EXPECT_EQ(Group->indexOfChild(Item), Index);
        EXPECT_EQ(Item->parent(), Group);
        EXPECT_EQ(Item->role(), QAccessible::RadioButton);
        EXPECT_EQ(Item->text(QAccessible::Name), Panel->ItemCaption(Index));
        EXPECT_EQ(Item->state().checked, Index == 2);
        // Accessibility rectangles are in screen coordinates, the panel's own are not, hence the
        // mapping; childAt below takes screen coordinates as well.
        EXPECT_EQ(Item->rect().center(), Panel->mapToGlobal(Panel->ItemRect(Index).center()));
        EXPECT_EQ(Group->childAt(Item->rect().center().x(), Item->rect().center().y()), Item);
    }
    // The loop compares names with the panel's own answer; this literal also shows that the answer
    // is the new caption.
    EXPECT_EQ(Group->child(10)->text(QAccessible::Name), "Pin No 10=1");

    Other->setFocus();
    Panel->setFocus(Qt::TabFocusReason);
    // The focus came in by Tab and landed on the selected item, 2.
    EXPECT_EQ(Group->focusChild(), Group->child(2));
    EXPECT_TRUE(Group->child(2)->state().focused);
    EXPECT_FALSE(Group->child(3)->state().focused);

    // A screen reader's press is a press: it selects and fires once.
    QAccessibleActionInterface* Press = Group->child(6)->actionInterface();
    ASSERT_NE(Press, nullptr);
    // Done twice on purpose: the first press selects item 6, the second finds it selected and must
    // stay silent, which leaves a single "Clicked 6".
    Press->doAction(QAccessibleActionInterface::pressAction());
    Press->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(Events, TEvents{"Clicked 6"});
    EXPECT_TRUE(Group->child(6)->state().checked);
    EXPECT_FALSE(Group->child(2)->state().checked);
}

// Accepts a near-pure red. The frame's colour passes, while the highlight used below, with red 51,
// green 153 and blue 255, fails on all three channels.
bool IsRed(QRgb Pixel) {
    return qRed(Pixel) > 200 && qGreen(Pixel) < 60 && qBlue(Pixel) < 60;
}

TEST_F(TPinPanelTest, TheSelectedItemsWindowIsFramedInRedAndFilledWithItsColour) {
    const QColor Highlight(0x33, 0x99, 0xFF);
    Panel->SetItemFillColor(5, Highlight);
    Panel->SetItemIndex(3);
    const QImage Image = Panel->grab().toImage();
    // Kept for looking at by eye; no check reads the file.
    Image.save(QString::fromStdString(testing::TempDir()) + "pin-panel.png");

    // Item 3 is selected with the default fill, 4 is neither selected nor coloured, and 5 is
    // coloured but not selected, so the frame and the fill are checked independently.
    for (int Index : {3, 4, 5}) {
        SCOPED_TRACE(Index);
        const QRect Window = Panel->ItemWindowRect(Index);
        // One pixel inside the edge and halfway along it, so the sample falls on the frame and
        // away from the corners. Image pixels match widget coordinates at a device pixel ratio of
        // 1.
        const QRgb Left = Image.pixel(Window.left() + 1, Window.center().y());
        const QRgb Top = Image.pixel(Window.center().x(), Window.top() + 1);
        EXPECT_EQ(IsRed(Left) && IsRed(Top), Index == 3);
        const QColor Fill = Index == 5 ? Highlight : Panel->palette().color(QPalette::Base);
        // The centre of item 3 must still show the base colour: selecting an item frames its
        // window but does not tint it.
        EXPECT_EQ(QColor(Image.pixel(Window.center())), Fill);
    }
}

// Words go from the left, one at a time. For "Pin No 13=1", room one pixel short of the whole
// gives "No 13=1", and one pixel short of that gives "13=1", where the cutting stops.
TEST(FittingItemCaption, DropsLeadingWordsUntilTheCaptionFitsAndKeepsThePinNumberAndState) {
    QFont Font(QStringLiteral("DejaVu Sans"));
    Font.setPixelSize(11);
    const QFontMetrics Metrics(Font);
    // Rooms are measured with the same metrics that the function gets, so the cases sit exactly at
    // the limit, or one pixel below it, without fixed pixel widths.
    const auto Width = [&](const char* Text) {
        return Metrics.horizontalAdvance(QString::fromLatin1(Text));
    };
    struct TCase {
        const char* Caption;
        int Room;
        const char* Shown;
    };
    const TCase Cases[] = {
        {"Pin No 13=1", Width("Pin No 13=1"), "Pin No 13=1"},
        {"Pin No 13=1", Width("Pin No 13=1") - 1, "No 13=1"},
        {"Pin No 13=1", Width("No 13=1") - 1, "13=1"},
        {"Pin No13=1", Width("No13=1"), "No13=1"},
        {"Pin No13=1", Width("No13=1") - 1, "13=1"},
        // The pin number and state stay whole even where they do not fit.
        {"Pin No 3=0512", 1, "3=0512"},
        {"Pin No 4", Width("No 4"), "No 4"},
        // A caption without a number is left whole.
        {"Pin", 1, "Pin"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Caption);
        SCOPED_TRACE(Case.Room);
        EXPECT_EQ(FittingItemCaption(QString::fromLatin1(Case.Caption), Metrics, Case.Room),
                  QString::fromLatin1(Case.Shown));
    }
}

// Whether any pixel of column X of Image, between rows Top and Bottom, carries text ink.
bool HasInk(const QImage& Image, int X, int Top, int Bottom) {
    // Both end rows are included. Black text has grey 0 and a white ground 255; the limit of 100
    // leaves out the faint edges of smoothed letters.
    for (int Y = Top; Y <= Bottom; ++Y)
        if (qGray(Image.pixel(X, Y)) < 100)
            return true;
    return false;
}

// Follows one caption through all the ways it is presented: the text chosen for the item, the
// pixels drawn, the tooltip and the accessible name. Only the first two are shortened.
TEST_F(TPinPanelTest, ACaptionTooWideForItsItemShowsItsPinAndStateWholeAndTheRestAsItsTooltip) {
    QFont Bold = Panel->font();
    Bold.setBold(true);
    Bold.setPixelSize(11);
    Panel->setFont(Bold);
    const QString Wide[] = {QStringLiteral("Pin No 3=1"), QStringLiteral("Pin No13=1"),
                            QStringLiteral("Pin No 13=256")};
    Panel->SetItemCaption(3, Wide[0]);
    Panel->SetItemCaption(12, Wide[1]);
    Panel->SetItemCaption(13, Wide[2]);
    // Taken after setFont and from the font the panel draws items with, so the widths below are
    // those of the drawn text.
    const QFontMetrics Metrics(Panel->ItemFont());
    const QImage Image = Panel->grab().toImage();
    Image.save(QString::fromStdString(testing::TempDir()) + "pin-panel-captions.png");
    QAccessibleInterface* Group = QAccessible::queryAccessibleInterface(Panel);
    ASSERT_NE(Group, nullptr);

    const struct {
        int Index;
        const char* Tail;
    } Items[] = {{3, "3=1"}, {12, "13=1"}, {13, "13=256"}};
    for (const auto& Item : Items) {
        SCOPED_TRACE(Item.Index);
        const QString Caption = Panel->ItemCaption(Item.Index);
        const QRect Whole = Panel->ItemRect(Item.Index);
        // A precondition: with a font so narrow that the caption fits, the checks below would say
        // nothing about shortening.
        ASSERT_GT(Metrics.horizontalAdvance(Caption), Whole.width()) << "the caption fits anyway";
        const QString Shown = Panel->ShownItemCaption(Item.Index);
        // The two checks together fix the shape: the text ends in pin and state, and it is an
        // unaltered tail of the caption, so no ellipsis or other text is added.
        EXPECT_TRUE(Shown.endsWith(QLatin1String(Item.Tail))) << Shown.toStdString();
        EXPECT_TRUE(Caption.endsWith(Shown)) << Shown.toStdString();
        // The 2 leaves one free column at each side, the columns that the ink checks look at.
        EXPECT_LE(Metrics.horizontalAdvance(Shown), Whole.width() - 2) << Shown.toStdString();
        // Drawn whole: no ink at either edge of the item's text area.
        const int Bottom = Whole.top() + TPinPanel::TextAreaHeight - 1;
        // A letter cut off at the item's border would leave ink in the first or last column. The
        // last row is Top plus height minus 1, as HasInk counts Bottom in.
        EXPECT_FALSE(HasInk(Image, Whole.left(), Whole.top(), Bottom));
        EXPECT_FALSE(HasInk(Image, Whole.right(), Whole.top(), Bottom));
        bool Drawn = false;
        // Searches the columns between the edges. Without it, an item with no text drawn at all
        // would pass the two edge checks.
        for (int X = Whole.left() + 1; X < Whole.right(); ++X)
            Drawn = Drawn || HasInk(Image, X, Whole.top(), Bottom);
        EXPECT_TRUE(Drawn);

        QHelpEvent Help(QEvent::ToolTip, Whole.center(), Panel->mapToGlobal(Whole.center()));
        // The event goes straight to the panel, so the test need not hover and wait for the
        // tooltip delay.
        QApplication::sendEvent(Panel, &Help);
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text(), Caption);
        // Accessibility tools get the whole caption even where the screen shows its tail.
        EXPECT_EQ(Group->child(Item.Index)->text(QAccessible::Name), Caption);
    }
    // A caption that fits is shown whole.
    EXPECT_EQ(Other->ShownItemCaption(1), QStringLiteral("Pin No 1"));
    // The tooltip is shared by the application and would otherwise stay up into the next test.
    QToolTip::hideText();
}

} // namespace

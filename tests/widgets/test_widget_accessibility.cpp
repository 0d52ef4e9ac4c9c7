// What a screen reader finds in the painted widgets: the dial with its value and text, each
// section of a strip as a text of its own, whether a pin item reads on or off, and the events that
// tell a listening tool of each change.
#include "platform/widgets/PinPanel.h"
#include "platform/widgets/RotorDial.h"
#include "platform/widgets/SectionStrip.h"
#include "tests/support/AccessibilityListener.h"

#include <QAccessible>

#include <gtest/gtest.h>

namespace {

struct TDialRow {
    const char* Name;
    double Value;
    QString Text;
    double Current;
};

// Guards a fault: the dial was an empty filler with no value and no text.
TEST(WidgetAccessibility, TheDialIsADialWithItsValueAndItsText) {
    TRotorDial Dial;
    Dial.setAccessibleName(QStringLiteral("Rotor position"));
    QAccessibleInterface* Face = QAccessible::queryAccessibleInterface(&Dial);
    ASSERT_NE(Face, nullptr);
    EXPECT_EQ(Face->role(), QAccessible::Dial);
    EXPECT_EQ(Face->text(QAccessible::Name), "Rotor position");
    QAccessibleValueInterface* Value = Face->valueInterface();
    ASSERT_NE(Value, nullptr);
    EXPECT_EQ(Value->minimumValue().toDouble(), 0);
    EXPECT_EQ(Value->maximumValue().toDouble(), 360);

    const TDialRow Rows[] = {
        {"within the scale", 180, "180", 180},
        {"past its end: the needle stays at the end, the text says the value", 720, "720", 360},
        {"below its start", -1, "-1", 0},
    };
    for (const TDialRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        Dial.SetValue(Row.Value);
        Dial.SetDialText(Row.Text);
        EXPECT_EQ(Value->currentValue().toDouble(), Row.Current);
        EXPECT_EQ(Face->text(QAccessible::Value), Row.Text);
    }
}

TEST(WidgetAccessibility, TheDialAnnouncesANewValueAndANewText) {
    TRotorDial Dial;
    TAccessibilityListener Listener;
    Dial.SetValue(90);
    const auto ValueEvents = Listener.EventsFor(&Dial, QAccessible::ValueChanged);
    ASSERT_EQ(ValueEvents.size(), 1u);
    EXPECT_EQ(ValueEvents.back().Value.toDouble(), 90);
    Dial.SetDialText(QStringLiteral("90"));
    EXPECT_EQ(Listener.EventsFor(&Dial, QAccessible::ValueChanged).size(), 2u);
}

// Guards a fault: the analog strip was an empty filler; its readings were not there to read.
TEST(WidgetAccessibility, EachSectionOfAStripIsATextOfItsOwn) {
    TSectionStrip Strip;
    Strip.resize(548, 25);
    for (int Input = 0; Input < 3; ++Input)
        Strip.AddSection(QStringLiteral("Analog Pin %1 100").arg(Input), 88);
    Strip.SetSectionText(1, QStringLiteral("Analog Pin 1=7"));
    Strip.show();

    QAccessibleInterface* Group = QAccessible::queryAccessibleInterface(&Strip);
    ASSERT_NE(Group, nullptr);
    EXPECT_EQ(Group->role(), QAccessible::Grouping);
    ASSERT_EQ(Group->childCount(), 3);
    int Left = 0;
    for (int Index = 0; Index < 3; ++Index) {
        SCOPED_TRACE(Index);
        QAccessibleInterface* Section = Group->child(Index);
        ASSERT_NE(Section, nullptr);
        EXPECT_EQ(Group->child(Index), Section); // the same object each time
        EXPECT_EQ(Group->indexOfChild(Section), Index);
        EXPECT_EQ(Section->parent(), Group);
        EXPECT_EQ(Section->role(), QAccessible::StaticText);
        EXPECT_EQ(Section->text(QAccessible::Name), Strip.SectionText(Index));
        const QRect Area(Strip.mapToGlobal(QPoint(Left, 0)),
                         QSize(Strip.SectionWidth(Index), Strip.height()));
        EXPECT_EQ(Section->rect(), Area);
        EXPECT_EQ(Group->childAt(Area.center().x(), Area.center().y()), Section);
        Left += Strip.SectionWidth(Index);
    }
    EXPECT_EQ(Group->child(1)->text(QAccessible::Name), "Analog Pin 1=7");

    // A strip with no sections has nothing to read: it is blank space.
    TSectionStrip Empty;
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&Empty)->role(), QAccessible::Whitespace);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&Empty)->childCount(), 0);
}

TEST(WidgetAccessibility, AStripAnnouncesTheSectionWhoseTextChanges) {
    TSectionStrip Strip;
    for (int Input = 0; Input < 3; ++Input)
        Strip.AddSection(QStringLiteral("Analog Pin %1 100").arg(Input), 88);
    TAccessibilityListener Listener;
    Strip.SetSectionText(2, QStringLiteral("Analog Pin 2=5"));
    Strip.SetSectionText(2, QStringLiteral("Analog Pin 2=5"));
    const auto Events = Listener.EventsFor(&Strip, QAccessible::NameChanged);
    ASSERT_EQ(Events.size(), 1u); // the repeat changes nothing and says nothing
    EXPECT_EQ(Events[0].Child, 2);
}

struct TPinRow {
    const char* Name;
    QString Caption;
    TPinReading Reading;
    QString Description;
};

// Guards a fault: a pin item told whether it was selected, never whether the pin was on or off.
TEST(WidgetAccessibility, APinItemSaysWhetherThePinReadsOnOrOff) {
    const TPinRow Rows[] = {
        {"not reported yet", "Pin No 0", TPinReading::Unreported, ""},
        {"reported 0", "Pin No 1=0", TPinReading::Off, "off"},
        {"reported 1", "Pin No 2=1", TPinReading::On, "on"},
        {"reported 256", "Pin No 3=256", TPinReading::On, "on"},
    };
    TPinPanel Panel(QStringLiteral("Pins"), {"Pin No 0", "Pin No 1", "Pin No 2", "Pin No 3"});
    Panel.resize(300, 50);
    for (int Index = 0; Index < 4; ++Index) {
        Panel.SetItemCaption(Index, Rows[Index].Caption);
        Panel.SetItemReading(Index, Rows[Index].Reading);
    }
    Panel.SetItemIndex(2);
    QAccessibleInterface* Group = QAccessible::queryAccessibleInterface(&Panel);
    ASSERT_NE(Group, nullptr);
    for (int Index = 0; Index < 4; ++Index) {
        SCOPED_TRACE(Rows[Index].Name);
        QAccessibleInterface* Item = Group->child(Index);
        EXPECT_EQ(Item->text(QAccessible::Name), Rows[Index].Caption);
        EXPECT_EQ(Item->text(QAccessible::Description), Rows[Index].Description);
        // Checked says which item is selected, whatever the pin reads.
        EXPECT_EQ(Item->state().checked, Index == 2);
    }

    TAccessibilityListener Listener;
    Panel.SetItemReading(2, TPinReading::Off);
    const auto Events = Listener.EventsFor(&Panel, QAccessible::DescriptionChanged);
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].Child, 2);
    EXPECT_EQ(Group->child(2)->text(QAccessible::Description), "off");
}

} // namespace

// What a screen reader finds in the window: every edit named by the label beside it, and the dial,
// the analog strip and the pin items telling what the board reported, announced as it comes in.
#include "tests/window/WindowFixture.h"

#include "platform/widgets/PinPanel.h"
#include "platform/widgets/RotorDial.h"
#include "platform/widgets/SectionStrip.h"
#include "tests/support/AccessibilityListener.h"

#include <QAccessible>

namespace {

// Guards a fault: the four edits had no names.
TEST_F(TWindowTest, EveryEditIsNamedByTheLabelBesideIt) {
    TForm1& Window = ShowForm();
    const std::pair<QLineEdit*, QString> Rows[] = {
        {Window.SendEdit, "Command line"},
        {Window.ServerEdit, "Server remote"},
        {Window.PortEditSockCLient, "Remote Port"},
        {Window.PortSocketServerEdit, "Local Port"},
    };
    for (const auto& [Edit, Name] : Rows) {
        SCOPED_TRACE(Name.toStdString());
        // Qt returns null for a widget it can offer no accessible object for, so this is asserted,
        // not expected: the lines after it use the pointer.
        QAccessibleInterface* Field = QAccessible::queryAccessibleInterface(Edit);
        ASSERT_NE(Field, nullptr);
        EXPECT_EQ(Field->role(), QAccessible::EditableText);
        EXPECT_EQ(Field->text(QAccessible::Name), Name);
    }
    // The strip across the top has no sections, so it presents itself as blank space rather than
    // as a control with nothing to say.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Window.HeaderControl1)->role(),
              QAccessible::Whitespace);
}

TEST_F(TWindowTest, AReportReachesAScreenReaderThroughTheDialTheStripAndThePinItems) {
    TForm1& Window = ShowConnectedForm();
    // Stands before the report is sent, because the checks on events below look for what that
    // report raises.
    TAccessibilityListener Listener;
    Peer.Send("A 0 512 A 3 7 D 13 0\r\n");
    // Nothing below waits again, so the whole line must have come in before the first check.
    ASSERT_TRUE(WaitForLastLogLine("A 0 512 A 3 7 D 13 0"));

    QAccessibleInterface* Dial = QAccessible::queryAccessibleInterface(Window.AdvSmoothGauge2);
    EXPECT_EQ(Dial->role(), QAccessible::Dial);
    EXPECT_EQ(Dial->text(QAccessible::Name), "Rotor position");
    // Analog pin 0's reading of 512, about the middle of a range that ends at 1023, puts the dial
    // at 180. The 7 on pin 3 leaves it there.
    EXPECT_EQ(Dial->valueInterface()->currentValue().toDouble(), 180);
    EXPECT_EQ(Dial->text(QAccessible::Value), "180");
    EXPECT_FALSE(Listener.EventsFor(Window.AdvSmoothGauge2, QAccessible::ValueChanged).empty());

    QAccessibleInterface* Strip = QAccessible::queryAccessibleInterface(Window.HeaderAnalog);
    EXPECT_EQ(Strip->text(QAccessible::Name), "Analog inputs");
    ASSERT_EQ(Strip->childCount(), 6);
    EXPECT_EQ(Strip->child(0)->text(QAccessible::Name), "Analog Pin 0=512");
    EXPECT_EQ(Strip->child(3)->text(QAccessible::Name), "Analog Pin 3=7");
    std::vector<int> Announced;
    for (const auto& Event : Listener.EventsFor(Window.HeaderAnalog, QAccessible::NameChanged))
        Announced.push_back(Event.Child);
    // The exact list also demands silence: sections 1, 2, 4 and 5 got no reading and must not be
    // announced, nor may 0 or 3 be announced twice.
    EXPECT_EQ(Announced, (std::vector<int>{0, 3}));

    QAccessibleInterface* Pins = QAccessible::queryAccessibleInterface(Window.RVOfficeRadioGroup1);
    // Items are numbered from 0 as the pins are, so child 13 is pin 13.
    EXPECT_EQ(Pins->child(13)->text(QAccessible::Name), "Pin No 13=0");
    EXPECT_EQ(Pins->child(13)->text(QAccessible::Description), "off");
    EXPECT_FALSE(Pins->child(13)->state().checked);
    const auto PinEvents =
        Listener.EventsFor(Window.RVOfficeRadioGroup1, QAccessible::DescriptionChanged);
    // One digital pin was reported, so one item may speak; the size is asserted because the next
    // line reads the first event.
    ASSERT_EQ(PinEvents.size(), 1u);
    EXPECT_EQ(PinEvents[0].Child, 13);
}

} // namespace

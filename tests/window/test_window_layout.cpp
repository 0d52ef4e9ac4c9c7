// The window as designed: caption, client size, every control where it belongs with its text and
// weight (a label of one line as wide as its text, where that is wider than designed), the tab
// order, and a resize that moves nothing but the strip across the top.
#include "tests/window/WindowFixture.h"

#include "platform/widgets/PinPanel.h"
#include "platform/widgets/RadioGroup.h"
#include "platform/widgets/RotorDial.h"
#include "platform/widgets/SectionStrip.h"

#include <QLabel>
#include <QRadioButton>

#include <algorithm>

namespace {

// One expected control. The geometry is left, top, width and height within the parent, the text is
// what TextOf must return, and the pointer belongs to the window.
struct TControlRow {
    const char* Name;
    const QWidget* Control;
    QRect Geometry;
    QString Text;
    bool Bold;
};

// Tries each kind of control in turn and returns its text as set, so a mnemonic's ampersand stays
// in: the send button gives "&Send". QAbstractButton covers push buttons and check boxes alike.
QString TextOf(const QWidget* Control) {
    if (const auto* Label = qobject_cast<const QLabel*>(Control))
        return Label->text();
    if (const auto* Edit = qobject_cast<const QLineEdit*>(Control))
        return Edit->text();
    if (const auto* Button = qobject_cast<const QAbstractButton*>(Control))
        return Button->text();
    if (const auto* Group = qobject_cast<const QGroupBox*>(Control))
        return Group->title();
    if (const auto* Panel = qobject_cast<const TPinPanel*>(Control))
        return Panel->Caption();
    // The dial, the strips and the log memo end here, which is why their rows expect an empty
    // text; what the memo holds is not compared.
    return {};
}

TEST_F(TWindowTest, ShowsEveryControlAsDesigned) {
    TForm1& Window = ShowForm();
    EXPECT_EQ(Window.windowTitle(), "Form1");
    EXPECT_EQ(Window.size(), QSize(578, 549));
    EXPECT_EQ(Window.font().family(), "Tahoma");
    EXPECT_EQ(Window.font().pixelSize(), 11);

    // Most values are the design's, but the server and the port come from the settings ShowForm
    // has just written, so the port row asks the peer for its number.
    const TControlRow Rows[] = {
        {"Label7",
         Window.Label7,
         {289, 20, 260, 33},
         "Telnet To Chat Arduino  with use  Cliient Socket TWSocket Proto= TCP from ICSV ",
         true},
        {"Label9", Window.Label9, {289, 186, 69, 13}, "Server remote", false},
        {"Label8", Window.Label8, {289, 213, 60, 13}, "Remote Port", false},
        {"Label1", Window.Label1, {289, 244, 47, 13}, "Local Port", false},
        {"AdvSmoothGauge2", Window.AdvSmoothGauge2, {8, 6, 275, 268}, "", false},
        {"DisplayMemoCliSocket", Window.DisplayMemoCliSocket, {289, 47, 185, 108}, "", false},
        {"SendEdit", Window.SendEdit, {289, 161, 214, 19}, DesignSendText, false},
        {"ServerEdit", Window.ServerEdit, {364, 186, 106, 19}, "127.0.0.1", false},
        {"PortEditSockCLient",
         Window.PortEditSockCLient,
         {364, 211, 81, 19},
         Peer.PortText().c_str(),
         false},
        {"SendButtonForClientSocket",
         Window.SendButtonForClientSocket,
         {495, 134, 75, 21},
         "&Send",
         false},
        {"AddCRLFCheckBox", Window.AddCRLFCheckBox, {489, 213, 97, 17}, "Add CR/LF", false},
        {"AllowBinaryCheckBox",
         Window.AllowBinaryCheckBox,
         {489, 236, 85, 17},
         "Allow &Binary",
         false},
        {"DisconectButtonClientSocket",
         Window.DisconectButtonClientSocket,
         {495, 186, 75, 21},
         "Disconnect",
         false},
        {"PortSocketServerEdit", Window.PortSocketServerEdit, {364, 238, 43, 19}, "33", false},
        {"ChoiceTrybeWork", Window.ChoiceTrybeWork, {8, 267, 385, 54}, "ChoiceTrybeWork", true},
        {"CloseProgram", Window.CloseProgram, {461, 284, 109, 25}, "CloseProgram", true},
        {"RVOfficeRadioGroup1",
         Window.RVOfficeRadioGroup1,
         {8, 380, 548, 50},
         "Digital Pins -> Click on small window or DoubleClick",
         true},
        {"RVOfficeRadioGroupFirstExtend",
         Window.RVOfficeRadioGroupFirstExtend,
         {8, 432, 466, 49},
         "Digital Pins for first  extended PCF8574-> Click on small window or DoubleClick",
         true},
        {"HeaderAnalog", Window.HeaderAnalog, {8, 323, 548, 25}, "", false},
        {"HeaderControl1", Window.HeaderControl1, {0, 0, 578, 17}, "", false},
    };
    for (const TControlRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        // Null for anything but a label, so the test below also sends every other control to the
        // exact comparison.
        const auto* Label = qobject_cast<const QLabel*>(Row.Control);
        if (Label && !Label->wordWrap()) {
            // A label of one line sizes itself to its text, from its designed width up.
            const QRect Shown = Label->geometry();
            EXPECT_EQ(Shown.topLeft(), Row.Geometry.topLeft());
            EXPECT_EQ(Shown.height(), Row.Geometry.height());
            // The designed width is a lower limit. "Server remote" is designed 69 wide: if its
            // text measures 74 the label must be 74, and if it measures 65 the label stays at 69.
            EXPECT_EQ(Shown.width(), std::max(Row.Geometry.width(),
                                              Label->fontMetrics().horizontalAdvance(Row.Text)));
        } else {
            // A wrapping label comes here too: Label7 breaks its long text over lines inside a
            // fixed 260 by 33.
            EXPECT_EQ(Row.Control->geometry(), Row.Geometry);
        }
        EXPECT_EQ(TextOf(Row.Control), Row.Text);
        EXPECT_EQ(Row.Control->font().bold(), Row.Bold);
        // font() tells only what was asked for, while QFontInfo tells what the system supplied.
        // Without these two checks a substitute family, or a face with no bold, would pass
        // unnoticed.
        EXPECT_EQ(QFontInfo(Row.Control->font()).bold(), Row.Bold);
        EXPECT_EQ(QFontInfo(Row.Control->font()).family(), "Tahoma");
    }

    EXPECT_TRUE(Window.AddCRLFCheckBox->isChecked());
    EXPECT_FALSE(Window.AllowBinaryCheckBox->isChecked());
    EXPECT_EQ(Window.AllowBinaryCheckBox->toolTip(),
              "Allow embedded binary data encoded as $XY (XY being a two digit hex value)");
    // The first mode is chosen at the start, so a test that needs the second has to press it
    // first, as ChooseSinglePinMode does.
    EXPECT_EQ(Window.ChoiceTrybeWork->ItemIndex(), 0);
    EXPECT_EQ(Window.ChoiceTrybeWork->Item(0)->text(), "1- Set and read all Pins");
    EXPECT_EQ(Window.ChoiceTrybeWork->Item(1)->text(), "2- Set and read only one Pin");
    // The exact size checked for Label7 in the loop rests on this: without wrapping it would have
    // been measured as a label of one line.
    EXPECT_TRUE(Window.Label7->wordWrap());
    EXPECT_FALSE(Window.DisplayMemoCliSocket->isReadOnly());
    EXPECT_EQ(Window.DisplayMemoCliSocket->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

TEST_F(TWindowTest, PinPanelsAndStripsStartAsDesigned) {
    TForm1& Window = ShowForm();
    // Pins 0 to 13 on the board and 0 to 7 on the extension. The counts are asserted because the
    // captions below are read by index.
    ASSERT_EQ(Window.RVOfficeRadioGroup1->ItemCount(), 14);
    ASSERT_EQ(Window.RVOfficeRadioGroupFirstExtend->ItemCount(), 8);
    EXPECT_EQ(Window.RVOfficeRadioGroup1->ItemCaption(9), "Pin No 9");
    // The number takes two places, so the space before a single digit gives way at 10: "Pin No 9",
    // then "Pin No10".
    EXPECT_EQ(Window.RVOfficeRadioGroup1->ItemCaption(10), "Pin No10");
    EXPECT_EQ(Window.RVOfficeRadioGroup1->ItemCaption(13), "Pin No13");
    EXPECT_EQ(Window.RVOfficeRadioGroupFirstExtend->ItemCaption(7), "Pin No 7");
    // -1 means that no item is chosen yet.
    EXPECT_EQ(Window.RVOfficeRadioGroup1->ItemIndex(), -1);
    EXPECT_EQ(Window.RVOfficeRadioGroupFirstExtend->ItemIndex(), -1);

    ASSERT_EQ(Window.HeaderAnalog->SectionCount(), 6);
    EXPECT_EQ(Window.HeaderAnalog->SectionText(0), " Analog Pin = 1023");
    // The first section is as wide as its text, leading space included, plus 8, so the expected
    // width is measured in the strip's own font: a text of 100 pixels gives 108. Section 5 has a
    // fixed 88 instead.
    EXPECT_EQ(Window.HeaderAnalog->SectionWidth(0),
              QFontMetrics(Window.HeaderAnalog->font()).horizontalAdvance(" Analog Pin = 1023") +
                  8);
    // The peer sends no report in this test, so the sections still show their starting texts.
    EXPECT_EQ(Window.HeaderAnalog->SectionText(5), "Analog Pin 5 100");
    EXPECT_EQ(Window.HeaderAnalog->SectionWidth(5), 88);
    EXPECT_EQ(Window.HeaderAnalog->TextColor(), QColor(0xFF, 0x00, 0xFF));
    EXPECT_EQ(Window.HeaderControl1->SectionCount(), 0);

    EXPECT_EQ(Window.AdvSmoothGauge2->Value(), 0);
}

TEST_F(TWindowTest, TabMovesThroughTheControlsInDesignOrder) {
    TForm1& Window = ShowForm();
    // The dial, the labels and the two strips are left out, as they are not among the stops
    // compared here.
    const std::vector<QWidget*> Expected = {Window.DisplayMemoCliSocket,
                                            Window.SendEdit,
                                            Window.ServerEdit,
                                            Window.PortEditSockCLient,
                                            Window.SendButtonForClientSocket,
                                            Window.AddCRLFCheckBox,
                                            Window.AllowBinaryCheckBox,
                                            Window.DisconectButtonClientSocket,
                                            Window.PortSocketServerEdit,
                                            Window.ChoiceTrybeWork,
                                            Window.CloseProgram,
                                            Window.RVOfficeRadioGroup1,
                                            Window.RVOfficeRadioGroupFirstExtend};
    std::vector<QWidget*> Reached;
    // The focus chain is a ring, so the starting point decides which control comes first. The dial
    // is not in the list, and the memo has to be the first listed control after it.
    QWidget* Widget = Window.AdvSmoothGauge2;
    // The walk ends once all the expected controls are found. The limit of 200 steps stops it
    // going round for ever when one is missing, and the shorter list then fails the comparison.
    for (int Step = 0; Step < 200 && Reached.size() < Expected.size(); ++Step) {
        Widget = Widget->nextInFocusChain();
        // Widget keeps the place in the chain, while Control is what gets recorded; the two differ
        // inside the radio group.
        QWidget* Control = Widget;
        // The radio group takes the focus on its checked button.
        if (Window.ChoiceTrybeWork->isAncestorOf(Widget))
            Control = Window.ChoiceTrybeWork;
        // The chain also holds widgets that the Tab key passes by. The test is on Widget, since
        // inside the radio group it is the button that takes the focus.
        if (!(Widget->focusPolicy() & Qt::TabFocus) || !Widget->isVisible())
            continue;
        // Each control counts at its first appearance, so the radio group's two buttons make one
        // entry. Widgets outside the expected list are passed over, which leaves the order of the
        // listed ones to compare.
        if (std::find(Reached.begin(), Reached.end(), Control) == Reached.end() &&
            std::find(Expected.begin(), Expected.end(), Control) != Expected.end())
            Reached.push_back(Control);
    }
    EXPECT_EQ(Reached, Expected);
}

TEST_F(TWindowTest, ResizingMovesOnlyTheTopStrip) {
    TForm1& Window = ShowForm();
    std::vector<std::pair<QWidget*, QRect>> Before;
    // Direct children are enough: a deeper widget's geometry is relative to its own parent, not to
    // the window.
    for (QWidget* Child : Window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        Before.emplace_back(Child, Child->geometry());
    Window.resize(800, 600);
    // Lets events still queued after the resize run, so that a control moved late would be caught
    // too.
    QCoreApplication::processEvents();
    for (const auto& [Child, Geometry] : Before) {
        // The strip follows the window's width, from 578 to 800, and keeps its height of 17; the
        // other children must keep both place and size.
        if (Child == Window.HeaderControl1)
            EXPECT_EQ(Child->geometry(), QRect(0, 0, 800, 17));
        else
            EXPECT_EQ(Child->geometry(), Geometry) << Child->metaObject()->className();
    }
}

} // namespace

// Pin clicks through the window, with real presses and keys on the panels: the entry toggled in
// the board state, the command the board receives in each work mode, and the failure paths.
#include "tests/support/PendingConnect.h"
#include "tests/window/WindowFixture.h"

namespace {

// These tests press, double-click and key the items of two pin panels on a form that is already
// connected, then compare the board state, the snapshot and the bytes the loopback peer got. Both
// panels share one table: a digital item is its own entry, an expander item k is entry 14 + k. A
// press toggles the entry first, then builds the command and sends it, and the snapshot follows
// the board only if the send is accepted. Received text adds up over a test, so an expected string
// holds every line since the last ClearReceived.
class TPinTest : public TWindowTest {
protected:
    void SetUp() override { ShowConnectedForm(); }
    static void DoubleClick(TPinPanel* Panel, int Item) {
        QTest::mouseDClick(Panel, Qt::LeftButton, {}, Panel->ItemWindowRect(Item).center());
    }
    TPinPanel* Digital() { return Form->RVOfficeRadioGroup1; }
    TPinPanel* Expander() { return Form->RVOfficeRadioGroupFirstExtend; }
    // This is a reference to the form's live snapshot, so a test that compares across an action
    // copies it first.
    TBoardState& Snapshot() { return TForm1TestAccess::Snapshot(*Form); }
};

TEST_F(TPinTest, SinglePinCommandsCarryThePinAndTheNewValue) {
    ChooseSinglePinMode();
    struct TRow {
        const char* Name;
        bool ExpanderPanel;
        int Item;
        int Entry;
        const char* Command;
    };
    // From pin 10 on, the value follows the pin directly: pin 12 set to 1 gives "S D 121".
    const TRow Rows[] = {
        {"digital pin under 10: a blank after the pin", false, 3, 3, "S D 3 1"},
        {"digital pin 10 and over: no blank", false, 12, 12, "S D 121"},
        {"expander pin k is sent as k", true, 5, 19, "S P 5 1"},
        {"expander pin 0", true, 0, 14, "S P 0 1"},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        Peer.ClearReceived();
        Press(Row.ExpanderPanel ? Expander() : Digital(), Row.Item);
        EXPECT_TRUE(WaitForReceived(std::string(Row.Command) + "\r\n"));
        EXPECT_EQ(Board().Pins[static_cast<size_t>(Row.Entry)], 1);
        EXPECT_EQ(TForm1TestAccess::SelectedPin(*Form), Row.Entry);
        EXPECT_EQ(Snapshot(), Board());
        EXPECT_EQ(Form->SendEdit->text(), Row.Command);
        EXPECT_EQ(Form->focusWidget(), Form->SendEdit);
        EXPECT_EQ(Form->SendEdit->selectedText(), Row.Command);
    }
    // A second press on another pin and back: the value flips.
    Peer.ClearReceived();
    // The digital selection has moved to item 12 by now, so this press on item 3 is a change of
    // selection and fires; entry 3 goes from 1 back to 0.
    Press(Digital(), 3);
    EXPECT_TRUE(WaitForReceived("S D 3 0\r\n"));
}

TEST_F(TPinTest, AnEntryAReportSetTo2BecomesThree) {
    ChooseSinglePinMode();
    Peer.Send("D 8 2\r\n");
    // The report must be applied before the press, or the toggle would start from 0 and send 1.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Board().Pins[8] == 2; }, 5000));
    Press(Digital(), 8);
    EXPECT_TRUE(WaitForReceived("S D 8 3\r\n"));
}

TEST_F(TPinTest, AllPinsModeSendsTheWholeTableAndAnEmptyLineWhenNothingChanged) {
    // No mode is chosen here: the form starts in all-pins mode, which sends 24 digits, entry 0
    // first.
    Press(Digital(), 0);
    EXPECT_TRUE(WaitForReceived("100000000000000000000000\r\n"));
    Press(Expander(), 7);
    Press(Digital(), 1);
    EXPECT_TRUE(WaitForReceived(
        "100000000000000000000000\r\n100000000000000000000100\r\n110000000000000000000100\r\n"));

    // The board reports pin 0 off; toggling it brings the table back to the last snapshot.
    Peer.Send("D 0 0\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Board().Pins[0] == 0; }, 5000));
    Peer.ClearReceived();
    // The report cleared entry 0 on the board but left the snapshot with entries 0, 1 and 21 set,
    // so this toggle makes the two equal and the command is empty.
    Press(Digital(), 0);
    EXPECT_TRUE(WaitForReceived("\r\n"));
    EXPECT_EQ(Form->SendEdit->text(), "");
    EXPECT_EQ(Board().Pins[0], 1);
}

TEST_F(TPinTest, ChangingTheWorkModeChangesNoState) {
    Peer.Send("D 2 1\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Board().Pins[2] == 1; }, 5000));
    const TBoardState BoardBefore = Board();
    // Board and snapshot differ at entry 2 here, so a mode change that copied one to the other
    // would show.
    const TBoardState SnapshotBefore = Snapshot();
    ChooseSinglePinMode();
    EXPECT_EQ(Board(), BoardBefore);
    EXPECT_EQ(Snapshot(), SnapshotBefore);
}

TEST_F(TPinTest, DoubleClicksSendOneCommandPerEventThatFires) {
    ChooseSinglePinMode();
    // An item that was not selected: its first press selects it (one command), the double click
    // sends a second, and the entry ends as it was.
    DoubleClick(Digital(), 4);
    EXPECT_TRUE(WaitForReceived("S D 4 1\r\nS D 4 0\r\n"));
    EXPECT_EQ(Board().Pins[4], 0);
    // The selected item: only the double click fires.
    Peer.ClearReceived();
    DoubleClick(Digital(), 4);
    EXPECT_TRUE(WaitForReceived("S D 4 1\r\n"));
    EXPECT_EQ(Board().Pins[4], 1);
}

TEST_F(TPinTest, PressingTheSelectedItemSendsNothing) {
    ChooseSinglePinMode();
    Press(Expander(), 2);
    ASSERT_TRUE(WaitForReceived("S P 2 1\r\n"));
    Press(Expander(), 2);
    // No command is expected, so there is nothing to wait for; the pause gives an unwanted one
    // time to arrive.
    QTest::qWait(100);
    EXPECT_EQ(Received(), "S P 2 1\r\n");
    EXPECT_EQ(Board().Pins[16], 1);
}

TEST_F(TPinTest, AnArrowKeyMovesTheSelectionAndSendsForTheNewItem) {
    ChooseSinglePinMode();
    Press(Digital(), 2);
    ASSERT_TRUE(WaitForReceived("S D 2 1\r\n"));
    // The press left the focus in SendEdit, so the panel takes it back before the key.
    Digital()->setFocus();
    QTest::keyClick(Digital(), Qt::Key_Right);
    EXPECT_TRUE(WaitForReceived("S D 2 1\r\nS D 3 1\r\n"));
    EXPECT_EQ(Digital()->ItemIndex(), 3);
    EXPECT_EQ(TForm1TestAccess::SelectedPin(*Form), 3);
}

TEST_F(TPinTest, AClickWhileNotConnectedOpensASessionWhoseFirstLineIsTheCommand) {
    ChooseSinglePinMode();
    QTest::mouseClick(Form->DisconectButtonClientSocket, Qt::LeftButton);
    ASSERT_TRUE(Peer.WaitForClientGone());
    // Clearing only after the old session has ended at the peer keeps its bytes out of the
    // comparison below.
    Peer.ClearReceived();
    Press(Digital(), 7);
    // The snapshot is taken at once, before the session is up.
    EXPECT_EQ(Snapshot(), Board());
    EXPECT_EQ(Board().Pins[7], 1);
    EXPECT_TRUE(WaitForReceived("S D 7 1\r\n"));
    EXPECT_EQ(Peer.SessionCount(), 2);
}

TEST_F(TPinTest, AClickWhileAnAttemptIsPendingShowsTheErrorAndKeepsTheToggle) {
    ChooseSinglePinMode();
    QTest::mouseClick(Form->DisconectButtonClientSocket, Qt::LeftButton);
    TPendingConnectPort Pending;
    Form->PortEditSockCLient->setText(QString::number(Pending.Port()));
    QTest::mouseClick(Form->SendButtonForClientSocket, Qt::LeftButton);
    ASSERT_EQ(Form->CliSocket->State(), TSocketState::wsConnecting);
    const TBoardState SnapshotBefore = Snapshot();

    Press(Digital(), 9);
    ASSERT_TRUE(Boxes.WaitForBoxes(1));
    EXPECT_EQ(Boxes.Boxes()[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Board().Pins[9], 1);
    EXPECT_EQ(Form->SendEdit->text(), "S D 9 1");
    // The toggle and the edit text come before the refused send and stay, while the snapshot still
    // lacks entry 9.
    EXPECT_EQ(Snapshot(), SnapshotBefore);
    EXPECT_EQ(Form->CliSocket->State(), TSocketState::wsConnecting);
}

} // namespace

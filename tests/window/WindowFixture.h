// A window test's stage: its own settings folder and current directory, a loopback board, a
// closer for every modal box, the window itself, made and shown on demand, and real presses on
// its work mode and pin panels. TForm1TestAccess reaches the window's private state where a test
// has to look at it.
#pragma once

#include "app/TForm1.h"
#include "platform/socket/LineSocket.h"
#include "platform/widgets/PinPanel.h"
#include "platform/widgets/RadioGroup.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/ModalBoxes.h"
#include "tests/support/TestEnvironment.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

class TForm1TestAccess {
public:
    static void ShowLogLine(TForm1& Form, std::string_view Message) { Form.ShowLogLine(Message); }
    static TMessageLog& Log(TForm1& Form) { return *Form.FLog; }
    static TBoardState& Board(TForm1& Form) { return Form.FBoard; }
    static TBoardState& Snapshot(TForm1& Form) { return Form.FBoardSnapshot; }
    static int32_t SelectedPin(TForm1& Form) { return Form.FSelectedPin; }
    static const std::filesystem::path& IniFileName(TForm1& Form) { return Form.FIniFileName; }
};

class TWindowTest : public testing::Test {
protected:
    // Writes the settings (Server=127.0.0.1, the peer's port) first, then makes and shows the
    // window, which connects at once.
    TForm1& ShowForm(const std::string& ExtraSettings = "") {
        Env.WriteMainSettings(Peer.PortText(), ExtraSettings);
        return ShowFormWithSettingsAsTheyAre();
    }
    TForm1& ShowFormWithSettingsAsTheyAre() {
        Form = std::make_unique<TForm1>(Env.ExecutablePath());
        Form->show();
        return *Form;
    }
    // Shows the window and waits until the board has the session and its first line.
    TForm1& ShowConnectedForm() {
        TForm1& Shown = ShowForm();
        EXPECT_TRUE(Peer.WaitForClient());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return Shown.CliSocket->State() == TSocketState::wsConnected; }, 5000));
        EXPECT_TRUE(
            Peer.WaitForReceived(static_cast<qsizetype>(std::string(DesignSendText).size()) + 2));
        Peer.ClearReceived();
        return Shown;
    }

    std::string LogText() {
        TForm1TestAccess::Log(*Form).Refresh();
        return Form->DisplayMemoCliSocket->toPlainText().toStdString();
    }
    bool WaitForLog(const std::string& Expected, int Milliseconds = 5000) {
        return QTest::qWaitFor([&] { return LogText() == Expected; }, Milliseconds);
    }
    bool WaitForLastLogLine(const std::string& Expected, int Milliseconds = 5000) {
        return QTest::qWaitFor(
            [&] {
                const auto& Lines = TForm1TestAccess::Log(*Form).Lines();
                return !Lines.empty() && Lines.back() == Expected;
            },
            Milliseconds);
    }
    std::string Received() const { return Peer.Received().toStdString(); }
    bool WaitForReceived(const std::string& Expected, int Milliseconds = 5000) {
        return QTest::qWaitFor([&] { return Received() == Expected; }, Milliseconds);
    }
    void TypeCommand(const QString& Text) { Form->SendEdit->setText(Text); }
    TBoardState& Board() { return TForm1TestAccess::Board(*Form); }

    // A real press on the work mode's second button, and on the small window of a pin item.
    void ChooseSinglePinMode() {
        QTest::mouseClick(Form->ChoiceTrybeWork->Item(1), Qt::LeftButton);
        ASSERT_EQ(Form->ChoiceTrybeWork->ItemIndex(), 1);
    }
    static void Press(TPinPanel* Panel, int Item) {
        QTest::mouseClick(Panel, Qt::LeftButton, {}, Panel->ItemWindowRect(Item).center());
    }

    TTestEnvironment Env;
    TLoopbackPeer Peer;
    TModalBoxCloser Boxes;
    std::unique_ptr<TForm1> Form;
};

// The board session through the window, against real loopback peers: the first show's connect
// and first line, the send path, failures and disconnects as the log shows them, the buttons,
// and the socket's refusals in the error box.
#include "platform/widgets/RotorDial.h"
#include "tests/support/PendingConnect.h"
#include "tests/window/WindowFixture.h"

#include "platform/widgets/CommandEdit.h"
#include "platform/widgets/Wine.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QToolTip>

namespace {

// The peer sees the design text with the CR LF that the send path adds, so the tests compare
// received bytes with this and not with DesignSendText.
const std::string DesignLine = std::string(DesignSendText) + "\r\n";

// Nothing is typed or clicked here: showing the form alone must connect and send. The sent text
// stays in the edit, focused and selected, so the operator's next typing replaces it.
TEST_F(TWindowTest, FirstShowConnectsAndSendsTheDesignTextWithCrLf) {
    TForm1& Window = ShowForm();
    ASSERT_TRUE(Peer.WaitForClient());
    EXPECT_TRUE(WaitForReceived(DesignLine));
    EXPECT_EQ(Window.SendEdit->text(), DesignSendText);
    EXPECT_EQ(Window.focusWidget(), Window.SendEdit);
    EXPECT_EQ(Window.SendEdit->selectedText(), DesignSendText);
    EXPECT_TRUE(Window.DisconectButtonClientSocket->isEnabled());
    // A successful connect adds nothing to the log, which the first show cleared.
    EXPECT_EQ(LogText(), "");
    EXPECT_TRUE(Boxes.Boxes().empty());
}

// Guards the command edit that took any length: 40 MB pasted took some 3 GB with stalls of
// seconds, and each send of a 1 MB line froze the window for most of a second. What the operator
// types or pastes past the limit is refused whole, with the reason shown; what fits is taken
// whole.
TEST_F(TWindowTest, TheCommandEditRefusesWholeWhatWouldGoPastItsLimitAndSaysWhy) {
    constexpr qsizetype Limit = TCommandEdit::MaxCommandLength;
    enum class TInput { Typed, Pasted };
    // The lengths straddle the limit. "S D 13 " is 7 characters, so pasting Limit - 6 more would
    // give Limit + 1 and is refused, while Limit - 7 more gives exactly Limit and is taken.
    const struct {
        const char* Name;
        QString Before;
        TInput Input;
        QString Added;
        bool Taken;
    } Cases[] = {
        {"a character typed at the limit", QString(Limit, u'a'), TInput::Typed, "b", false},
        {"a paste one past the limit", "", TInput::Pasted, QString(Limit + 1, u'p'), false},
        {"a paste of 40 MB", "", TInput::Pasted, QString(40'000'000, u'p'), false},
        {"a paste that would take a command past it", "S D 13 ", TInput::Pasted,
         QString(Limit - 6, u'p'), false},
        {"a paste that fills it exactly", "S D 13 ", TInput::Pasted, QString(Limit - 7, u'p'),
         true},
        {"a character typed below the limit", QString(Limit - 1, u'a'), TInput::Typed, "b", true},
    };
    TForm1& Window = ShowConnectedForm();
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // A tip left by the previous refusal would satisfy this case's check, or fail a case whose
        // input is taken. Hiding may take effect later, hence the wait until it is really gone.
        QToolTip::hideText();
        ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
        Window.SendEdit->setText(Case.Before);
        Window.SendEdit->setFocus();
        // Puts the cursor after Before with nothing selected. With a selection, the input would
        // replace that text instead of adding to it, and the lengths in the table would no longer
        // hold.
        Window.SendEdit->end(false);
        if (Case.Input == TInput::Typed) {
            QTest::keyClicks(Window.SendEdit, Case.Added);
        } else {
            // The paste goes through the clipboard and the platform's paste key, as an operator's
            // would, so the edit's own handling of pasted text is what gets tested.
            QGuiApplication::clipboard()->setText(Case.Added);
            QTest::keySequence(Window.SendEdit, QKeySequence::Paste);
        }
        if (Case.Taken) {
            // Comparing inside EXPECT_TRUE keeps a failure from printing both strings, which
            // EXPECT_EQ would do with texts that can run to millions of characters.
            EXPECT_TRUE(Window.SendEdit->text() == Case.Before + Case.Added);
            EXPECT_FALSE(QToolTip::isVisible());
        } else {
            EXPECT_TRUE(Window.SendEdit->text() == Case.Before) << "nothing added, nothing cut";
            EXPECT_TRUE(QToolTip::isVisible());
            EXPECT_TRUE(QToolTip::text().contains(QString::number(Limit)))
                << QToolTip::text().toStdString();
        }
    }
    QToolTip::hideText();
}

TEST_F(TWindowTest, SendButtonAndEnterSendTheCommandLine) {
    TForm1& Window = ShowConnectedForm();
    TypeCommand("first");
    QTest::mouseClick(Window.SendButtonForClientSocket, Qt::LeftButton);
    EXPECT_TRUE(WaitForReceived("first\r\n"));

    Window.SendEdit->setFocus();
    TypeCommand("second");
    QTest::keyClick(Window.SendEdit, Qt::Key_Return);
    // The expected text accumulates, since nothing clears what the peer has received: the first
    // line must still stand there once, followed by the second.
    EXPECT_TRUE(WaitForReceived("first\r\nsecond\r\n"));
    EXPECT_EQ(Window.focusWidget(), Window.SendEdit);
    EXPECT_EQ(Window.SendEdit->selectedText(), "second");

    // Enter in a check box presses "&Send" too.
    Window.AddCRLFCheckBox->setFocus();
    QTest::keyClick(Window.AddCRLFCheckBox, Qt::Key_Enter);
    // The edit still holds "second" from the last send, so a press from the check box sends that
    // same line once more.
    EXPECT_TRUE(WaitForReceived("first\r\nsecond\r\nsecond\r\n"));
}

TEST_F(TWindowTest, EnterInTheLogOrOnAnotherButtonDoesNotSend) {
    TForm1& Window = ShowConnectedForm();
    TypeCommand("never");
    Window.DisplayMemoCliSocket->setFocus();
    QTest::keyClick(Window.DisplayMemoCliSocket, Qt::Key_Return);
    // Enter on "Disconnect" presses that button: the session ends, nothing is sent.
    Window.DisconectButtonClientSocket->setFocus();
    QTest::keyClick(Window.DisconectButtonClientSocket, Qt::Key_Return);
    // This wait gives the empty check below its meaning. TCP delivers what was sent before it
    // reports the close, so a line sent by either key press would have arrived by now.
    EXPECT_TRUE(Peer.WaitForClientGone());
    EXPECT_EQ(Received(), "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return LogText().ends_with("Disconnected"); }, 5000));
}

TEST_F(TWindowTest, RefusedConnectIsLoggedAndSendTriesAgain) {
    const uint16_t Refused = RefusedLoopbackPort();
    // The port has to be in the settings before the form is shown, because the first show connects
    // at once with what it finds there.
    Env.WriteMainSettings(std::to_string(Refused));
    TForm1& Window = ShowFormWithSettingsAsTheyAre();
    // 10061 is Winsock's WSAECONNREFUSED. A failed attempt logs its error and then the same
    // closing line as an ended session.
    EXPECT_TRUE(WaitForLog("Can't connect, error #10061\nDisconnected"));
    EXPECT_TRUE(Window.SendButtonForClientSocket->isEnabled());
    EXPECT_FALSE(Window.DisconectButtonClientSocket->isEnabled());

    // Pressing "&Send" tries again, with the port as it now stands.
    Window.PortEditSockCLient->setText(QString::fromStdString(Peer.PortText()));
    // One click has to do two things here: open the session that failed before, then send the
    // typed line as its first.
    TypeCommand("hello");
    QTest::mouseClick(Window.SendButtonForClientSocket, Qt::LeftButton);
    EXPECT_TRUE(WaitForReceived("hello\r\n"));
    EXPECT_TRUE(Window.DisconectButtonClientSocket->isEnabled());
    EXPECT_TRUE(Boxes.Boxes().empty());
}

// One way for the peer to end a session: End is called on the fixture's Peer, and LogLine is the
// text the log must then show. 10054 is Winsock's WSAECONNRESET.
struct TBoardEndRow {
    const char* Name;
    void (TLoopbackPeer::*End)();
    const char* LogLine;
};

TEST_F(TWindowTest, TheBoardEndingTheSessionIsLoggedWithItsError) {
    const TBoardEndRow Rows[] = {
        {"orderly close", &TLoopbackPeer::CloseOrderly, "Disconnected"},
        {"reset", &TLoopbackPeer::Reset, "Disconnected, error #10054"},
    };
    TForm1& Window = ShowConnectedForm();
    // The rows share one window and one peer, so each must begin with an open session. That is why
    // the loop body ends by reconnecting.
    for (const TBoardEndRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        // Wine reports a board's reset to the window as an orderly end (recv gives 0, not
        // WSAECONNRESET), where Windows gives the error; Windows runs the row.
        if (RunningUnderWine() && Row.End == &TLoopbackPeer::Reset)
            continue;
        // The log still holds lines from the row before. Emptied, it can match only what this
        // row's ending writes.
        Window.DisplayMemoCliSocket->clear();
        (Peer.*Row.End)();
        // The peer's close reaches the window through the event loop, so the button and the socket
        // state can be judged only after the log line has appeared.
        EXPECT_TRUE(WaitForLog(Row.LogLine));
        EXPECT_FALSE(Window.DisconectButtonClientSocket->isEnabled());
        EXPECT_EQ(Window.CliSocket->State(), TSocketState::wsClosed);
        // Reconnect for the next row.
        TypeCommand("again");
        QTest::mouseClick(Window.SendButtonForClientSocket, Qt::LeftButton);
        // These two are assertions and not expectations because a row without an open session
        // could tell nothing about how a session ends.
        ASSERT_TRUE(Peer.WaitForClient());
        ASSERT_TRUE(QTest::qWaitFor([&] { return Received().ends_with("again\r\n"); }, 5000));
    }
}

TEST_F(TWindowTest, DisconnectEndsTheSessionAndDisablesItself) {
    TForm1& Window = ShowConnectedForm();
    QTest::mouseClick(Window.DisconectButtonClientSocket, Qt::LeftButton);
    EXPECT_TRUE(WaitForLog("Disconnected"));
    EXPECT_FALSE(Window.DisconectButtonClientSocket->isEnabled());
    EXPECT_TRUE(Peer.WaitForClientGone());
    // With no session open, "Disconnect" does nothing.
    Window.DisconectButtonClientSocket->setEnabled(true);
    QTest::mouseClick(Window.DisconectButtonClientSocket, Qt::LeftButton);
    // Enabling the button by hand lets the click through, since Qt ignores clicks on a disabled
    // one. The pause gives a wrong second "Disconnected" time to show up.
    QTest::qWait(50);
    EXPECT_EQ(LogText(), "Disconnected");
}

// A report line that has arrived while the socket waits to read it with what follows is logged
// before the session ends.
TEST_F(TWindowTest, DisconnectLogsTheLineThatArrivedJustBeforeIt) {
    TForm1& Window = ShowConnectedForm();
    Peer.Send("A 0 100\r\n");
    // Waiting for the first report makes sure the session is reading and logging before the second
    // one is timed against the click.
    ASSERT_TRUE(WaitForLastLogLine("A 0 100"));
    Peer.Send("A 0 200\r\n");
    // A single pass of the event loop lets the socket notice the second report. Waiting for its
    // log line instead would remove the very case under test, a line arrived but not yet logged.
    QCoreApplication::processEvents();
    QTest::mouseClick(Window.DisconectButtonClientSocket, Qt::LeftButton);
    ASSERT_TRUE(WaitForLastLogLine("Disconnected"));
    EXPECT_EQ(LogText(), "A 0 100\nA 0 200\nDisconnected");
    EXPECT_EQ(Window.AdvSmoothGauge2->DialText(), "70");
}

TEST_F(TWindowTest, DisconnectWhileAnAttemptIsPendingEndsItAtOnce) {
    TPendingConnectPort Pending;
    Env.WriteMainSettings(std::to_string(Pending.Port()));
    TForm1& Window = ShowFormWithSettingsAsTheyAre();
    // Without this check the test could pass on an attempt that had already failed or connected.
    // Pending lives until the test ends, which keeps the attempt open meanwhile.
    ASSERT_EQ(Window.CliSocket->State(), TSocketState::wsConnecting);
    QTest::mouseClick(Window.DisconectButtonClientSocket, Qt::LeftButton);
    // Read without waiting: the click itself must end the attempt and write the line, not some
    // later event.
    EXPECT_EQ(LogText(), "Disconnected");
    EXPECT_EQ(Window.CliSocket->State(), TSocketState::wsClosed);
    QTest::qWait(200);
    // No session-connected event follows: no "Can't connect" line, nothing more at all.
    EXPECT_EQ(LogText(), "Disconnected");
    EXPECT_FALSE(Window.DisconectButtonClientSocket->isEnabled());
}

TEST_F(TWindowTest, SendWhileAnAttemptIsPendingShowsTheRefusalAndTheAttemptGoesOn) {
    TPendingConnectPort Pending;
    Env.WriteMainSettings(std::to_string(Pending.Port()));
    TForm1& Window = ShowFormWithSettingsAsTheyAre();
    ASSERT_EQ(Window.CliSocket->State(), TSocketState::wsConnecting);
    QTest::mouseClick(Window.SendButtonForClientSocket, Qt::LeftButton);
    // Asserted because the next lines index the first box. Only its icon and that it has some text
    // are checked, not the wording.
    ASSERT_TRUE(Boxes.WaitForBoxes(1));
    EXPECT_EQ(Boxes.Boxes()[0].Icon, QMessageBox::Critical);
    EXPECT_FALSE(Boxes.Boxes()[0].Text.isEmpty());
    // The refused send must not disturb the attempt: the socket goes on connecting, nothing is
    // logged, and "Disconnect" stays enabled so the operator can still give up.
    EXPECT_EQ(Window.CliSocket->State(), TSocketState::wsConnecting);
    EXPECT_EQ(LogText(), "");
    EXPECT_TRUE(Window.DisconectButtonClientSocket->isEnabled());
}

// The README's steps for pointing the window at another board while its first connect is still
// pending: "&Send" alone only shows the socket's refusal of the new port; "Disconnect" first, then
// the new address and port, and "&Send" connects there with the command line as the first line.
TEST_F(TWindowTest, DisconnectFirstThenSendPointsAPendingWindowAtAnotherBoard) {
    TPendingConnectPort Pending;
    Env.WriteMainSettings(std::to_string(Pending.Port()));
    TForm1& Window = ShowFormWithSettingsAsTheyAre();
    ASSERT_EQ(Window.CliSocket->State(), TSocketState::wsConnecting);
    Window.ServerEdit->setText(QStringLiteral("127.0.0.1"));
    Window.PortEditSockCLient->setText(QString::fromStdString(Peer.PortText()));
    QTest::mouseClick(Window.SendButtonForClientSocket, Qt::LeftButton);
    ASSERT_TRUE(Boxes.WaitForBoxes(1));
    EXPECT_EQ(Boxes.Boxes()[0].Text.toStdString(),
              "Cannot change Port to \"" + Peer.PortText() + "\" while the socket is not closed");
    EXPECT_EQ(Window.CliSocket->State(), TSocketState::wsConnecting);

    QTest::mouseClick(Window.DisconectButtonClientSocket, Qt::LeftButton);
    EXPECT_EQ(Window.CliSocket->State(), TSocketState::wsClosed);
    QTest::mouseClick(Window.SendButtonForClientSocket, Qt::LeftButton);
    ASSERT_TRUE(Peer.WaitForClient());
    EXPECT_TRUE(WaitForReceived(DesignLine));
    EXPECT_EQ(Window.CliSocket->State(), TSocketState::wsConnected);
    EXPECT_EQ(Boxes.Boxes().size(), 1U);
}

TEST_F(TWindowTest, RefusalsOfTheSocketReachTheErrorBoxAndChangeNothing) {
    struct TRow {
        const char* Name;
        QString Server;
        QString Port;
    };
    const TRow Rows[] = {
        {"empty address", "", "1020"},
        {"empty port", "127.0.0.1", ""},
    };
    TForm1& Window = ShowConnectedForm();
    // The session is closed first because address and port matter only when a connect is made;
    // with a session open, the click would just send.
    QTest::mouseClick(Window.DisconectButtonClientSocket, Qt::LeftButton);
    ASSERT_TRUE(WaitForLog("Disconnected"));
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        // Boxes pile up over the rows, so each row waits for one more than it found and looks at
        // the last: the first row waits for 1, the second for 2.
        const size_t BoxesBefore = Boxes.Boxes().size();
        Window.ServerEdit->setText(Row.Server);
        Window.PortEditSockCLient->setText(Row.Port);
        QTest::mouseClick(Window.SendButtonForClientSocket, Qt::LeftButton);
        ASSERT_TRUE(Boxes.WaitForBoxes(BoxesBefore + 1));
        EXPECT_EQ(Boxes.Boxes().back().Icon, QMessageBox::Critical);
        EXPECT_EQ(Window.CliSocket->State(), TSocketState::wsClosed);
        // Still the single line from the disconnect above: a refusal before any attempt begins
        // leaves no "Can't connect" and no further "Disconnected".
        EXPECT_EQ(LogText(), "Disconnected");
        EXPECT_TRUE(Window.SendButtonForClientSocket->isEnabled());
        EXPECT_FALSE(Window.DisconectButtonClientSocket->isEnabled());
    }
}

TEST_F(TWindowTest, ANewAddressIsUsedAtTheNextConnect) {
    TForm1& Window = ShowConnectedForm();
    QTest::mouseClick(Window.DisconectButtonClientSocket, Qt::LeftButton);
    TLoopbackPeer Other;
    Window.ServerEdit->setText("127.0.0.1");
    Window.PortEditSockCLient->setText(QString::fromStdString(Other.PortText()));
    TypeCommand("to the other");
    QTest::mouseClick(Window.SendButtonForClientSocket, Qt::LeftButton);
    // 14 bytes are the 12 characters of "to the other" plus CR LF.
    EXPECT_TRUE(Other.WaitForReceived(14));
    EXPECT_EQ(Other.Received().toStdString(), "to the other\r\n");
}

struct TEncodingRow {
    const char* Name;
    const char* Typed;
    bool AddCrLf;
    bool AllowBinary;
    // A std::string and not a C string, because a row may expect a zero byte: the s suffix keeps
    // all five bytes of "x\0y\r\n".
    std::string Bytes;
};

TEST_F(TWindowTest, CommandLinesReachTheBoardEncodedAsTheCheckBoxesSay) {
    using namespace std::string_literals;
    // With escapes on, $ and two hex digits make one byte, and the result is not scanned again: in
    // "$2441", $24 gives a dollar and the 41 stays text, so "$41" arrives. One bad escape holds
    // back the whole line: "A$4GB" does not even send its A.
    const TEncodingRow Rows[] = {
        {"empty with CR LF", "", true, false, "\r\n"},
        {"empty with CR LF, escapes on", "", true, true, "\r\n"},
        {"empty, nothing at all", "", false, false, ""},
        {"empty, escapes on, nothing", "", false, true, ""},
        {"escape sent as typed", "A$41B", true, false, "A$41B\r\n"},
        {"escape decoded", "A$41B", true, true, "AAB\r\n"},
        {"a decoded dollar starts no escape", "$2441", true, true, "$41\r\n"},
        {"zero byte", "x$00y", true, true, "x\0y\r\n"s},
        {"lower-case digits", "$4a", true, true, "J\r\n"},
        {"two escapes", "$41$42", true, true, "AB\r\n"},
        {"invalid escape sends nothing", "A$4GB", true, true, ""},
        {"escape reaching into the CR LF", "ab$4", true, true, ""},
        {"both clear: exactly the characters", "S D 3 1", false, false, "S D 3 1"},
        {"escape ending the line without CR LF", "A$41", false, true, "AA"},
        {"bytes above 127", "\xe9t\xe9", true, false, "\xe9t\xe9\r\n"},
    };
    TForm1& Window = ShowConnectedForm();
    // Each row is followed by a marker line, so that a row that sends nothing shows as nothing.
    for (const TEncodingRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        Peer.ClearReceived();
        Window.AddCRLFCheckBox->setChecked(Row.AddCrLf);
        Window.AllowBinaryCheckBox->setChecked(Row.AllowBinary);
        // Latin-1 turns each byte into one character, so \xe9 is typed as a single letter and must
        // come back as the single byte 0xE9.
        const QString Typed = QString::fromLatin1(Row.Typed);
        TypeCommand(Typed);
        QTest::mouseClick(Window.SendButtonForClientSocket, Qt::LeftButton);
        EXPECT_EQ(Window.SendEdit->text(), Typed);
        EXPECT_EQ(Window.focusWidget(), Window.SendEdit);
        EXPECT_EQ(Window.SendEdit->selectedText(), Typed);
        // The marker needs fixed settings, or the row's own would change its bytes. It follows the
        // row on the same stream, so its arrival proves the row is complete: "A$41B" decoded gives
        // "AAB\r\n#\r\n", a refused line just "#\r\n".
        Window.AddCRLFCheckBox->setChecked(true);
        Window.AllowBinaryCheckBox->setChecked(false);
        TypeCommand("#");
        QTest::mouseClick(Window.SendButtonForClientSocket, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Received().ends_with("#\r\n"); }, 5000));
        EXPECT_EQ(Received(), Row.Bytes + "#\r\n");
    }
    // Lines with invalid escapes are dropped without an error box.
    EXPECT_TRUE(Boxes.Boxes().empty());
}

// Guards a fault found in the line edit's default: it cut anything past 32,767 characters.
TEST_F(TWindowTest, ALongCommandLineIsSentWhole) {
    TForm1& Window = ShowConnectedForm();
    // The length must stay above 32,767, or the edit's default limit would not show.
    const std::string Long(40000, 'x');
    TypeCommand(QString::fromStdString(Long));
    QTest::mouseClick(Window.SendButtonForClientSocket, Qt::LeftButton);
    EXPECT_TRUE(WaitForReceived(Long + "\r\n"));
}

TEST_F(TWindowTest, ALineTypedWhileNotConnectedIsTheFirstLineOfTheNextSession) {
    TForm1& Window = ShowConnectedForm();
    QTest::mouseClick(Window.DisconectButtonClientSocket, Qt::LeftButton);
    ASSERT_TRUE(Peer.WaitForClientGone());
    // Drops what the first session sent, after the peer has seen it end, so the match below can
    // come only from the new session.
    Peer.ClearReceived();
    Window.SendEdit->setFocus();
    TypeCommand("opening line");
    QTest::keyClick(Window.SendEdit, Qt::Key_Return);
    EXPECT_TRUE(WaitForReceived("opening line\r\n"));
    // The session opened by the first show and the one Enter opened: the key press must not
    // connect twice.
    EXPECT_EQ(Peer.SessionCount(), 2);
}

} // namespace

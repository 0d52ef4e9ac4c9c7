// The board session's handlers: the one send path, Disconnect, the two session events and the
// closing command at exit. The socket's own behaviour is platform/socket/LineSocket's; the steps
// and texts boardctl shares are link/BoardSession's.
#include "app/TForm1.h"

#include "link/BoardSession.h"
#include "link/LineEncoding.h"
#include "platform/socket/LineSocket.h"
#include "platform/text/Latin1.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <string>

void TForm1::SendButtonForClientSocketClick(QObject* /*Sender*/) {
    if (CliSocket->State() == TSocketState::wsConnected) {
        SendCommandLine();
        return;
    }
    // A refusal of any step raises; it is not caught here and reaches the error box.
    ConnectBoardSession(*CliSocket, QStringToLatin1(ServerEdit->text()),
                        QStringToLatin1(PortEditSockCLient->text()));
}

void TForm1::DisconectButtonClientSocketClick(QObject* /*Sender*/) {
    EndBoardSession(*CliSocket);
}

void TForm1::CliSocketSessionConnected(QObject* /*Sender*/, uint16_t ErrCode) {
    SendButtonForClientSocket->setEnabled(true);
    if (ErrCode != 0) {
        ShowLogLine(CannotConnectLogLine(ErrCode));
        return;
    }
    DisconectButtonClientSocket->setEnabled(true);
    SendCommandLine();
}

void TForm1::CliSocketSessionClosed(QObject* /*Sender*/, uint16_t ErrCode) {
    DisconectButtonClientSocket->setEnabled(false);
    ShowLogLine(DisconnectedLogLine(ErrCode));
    FBoardSnapshot = FBoard;
}

void TForm1::CliSocketSendData(QObject* /*Sender*/, uint16_t /*ErrCode*/) {}

void TForm1::CloseSession() {
    // The socket goes with the window, so what is queued goes out here, with Disconnect's bound,
    // and the board's system has taken all of it before the box says so. What the operator sent
    // first, so that the closing command finds room behind it.
    bool AllSent = CliSocket->Flush() == 0;
    const bool SessionOpen = CliSocket->State() == TSocketState::wsConnected;
    const uint64_t TakenBefore = CliSocket->TakenBytes();
    SendEdit->setText(Latin1ToQString(CloseSessionCommand));
    SendButtonForClientSocketClick(SendButtonForClientSocket);
    // With no session the send has started a connect, whose session takes the command as its
    // first line; an attempt that fails, or is still pending at the bound, has sent nothing.
    if (!SessionOpen)
        AllSent = AllSent && CliSocket->WaitForConnect();
    // The send swallows a refusal, so whether the socket took the command is read from it.
    AllSent = AllSent && CliSocket->TakenBytes() > TakenBefore && CliSocket->Drain() == 0;
    if (AllSent)
        QMessageBox::information(this, QCoreApplication::applicationName(),
                                 Latin1ToQString(CloseSessionNotice));
    else
        QMessageBox::warning(this, QCoreApplication::applicationName(),
                             Latin1ToQString(CloseSessionFailedNotice));
}

void TForm1::SendCommandLine() {
    try {
        const std::optional<std::string> Line = EncodeCommandLine(
            QStringToLatin1(SendEdit->text()),
            AddCRLFCheckBox->isChecked() ? TLineEndChoice::CrLf : TLineEndChoice::None,
            AllowBinaryCheckBox->isChecked() ? TEscapeChoice::Decode : TEscapeChoice::SendAsTyped);
        if (Line)
            CliSocket->SendStr(*Line);
    } catch (...) {
        // Sending reports nothing: a bad escape sends nothing, and a broken connection has
        // already been reported by the session-closed handler inside the send.
    }
    SendEdit->setFocus();
    SendEdit->selectAll();
}

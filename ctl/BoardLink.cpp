/*
 * Turns an address text into host and port, and keeps a line session with that board over an
 * event-driven socket. Open queues Attempt; the socket's callbacks become the Connected,
 * ConnectFailed and Disconnected signals, and a failed attempt or a lost session arms a timer that
 * leads back to Attempt. Received pieces go through the report parser, whose records reach
 * FRecords and FState before LineReceived is emitted. FSessionUp tells a lost session from a
 * failed attempt, and FEnding, set by EndSession, holds off attempts until Open clears it.
 */
#include "ctl/BoardLink.h"

#include "link/SessionConstants.h"
#include "pins/PinCommands.h"
#include "platform/socket/LineSocket.h"
#include "platform/text/TextToInt.h"
#include "telemetry/LineIntake.h"
#include "telemetry/ReportText.h"

#include <algorithm>
#include <utility>

// Splits at the last colon: "board:2323" gives host "board" and port "2323", while "board" alone
// keeps the default port. "::1" splits into ":" and "1" and is refused, as a host may hold no
// colon.
std::optional<TBoardAddress> ParseBoardAddress(std::string_view Text) {
    TBoardAddress Address{std::string(Text), DefaultBoardPort};
    if (const size_t Colon = Text.rfind(':'); Colon != std::string_view::npos) {
        Address.Host = std::string(Text.substr(0, Colon));
        const std::string_view Port = Text.substr(Colon + 1);
        // Five digits at most keep the number within 99999, so the conversion below cannot
        // overflow.
        const bool AllDigits =
            !Port.empty() && Port.size() <= 5 &&
            std::all_of(Port.begin(), Port.end(), [](char C) { return C >= '0' && C <= '9'; });
        if (!AllDigits)
            return std::nullopt;
        const int32_t Number = *TextToInt32(Port);
        // "0" and "70000" pass the digit test and are refused here.
        if (Number < 1 || Number > 65535)
            return std::nullopt;
        // Written back from the number, so "00080" becomes "80".
        Address.Port = std::to_string(Number);
    }
    if (Address.Host.empty() || Address.Host.find_first_of(" :\t") != std::string::npos)
        return std::nullopt;
    return Address;
}

void TBoardLink::TRecordCollector::TakeAppliedRecord(char Kind, int32_t Number, int32_t Value) {
    FLink.FRecords.push_back({Kind, Number, Value});
    FLink.FState.MarkReported(FLink.FRecords.back());
}

TBoardLink::TBoardLink(TBoardAddress Address, TReconnect Reconnect, QObject* Parent)
    : QObject(Parent), FAddress(std::move(Address)), FReconnect(Reconnect),
      FSocket(std::make_unique<TLineSocket>()) {
    FSocket->OnSessionConnected = [this](uint16_t ErrCode) { OnSessionConnected(ErrCode); };
    FSocket->OnSessionClosed = [this](uint16_t ErrCode) { OnSessionClosed(ErrCode); };
    FSocket->OnDataAvailable = [this](uint16_t) { OnDataAvailable(); };
    FRetryTimer.setSingleShot(true);
    connect(&FRetryTimer, &QTimer::timeout, this, &TBoardLink::Attempt);
}

TBoardLink::~TBoardLink() {
    // The socket's destruction raises nothing; the handlers go first all the same.
    FSocket->OnSessionConnected = nullptr;
    FSocket->OnSessionClosed = nullptr;
    FSocket->OnDataAvailable = nullptr;
}

bool TBoardLink::IsConnected() const {
    return FSocket->State() == TSocketState::wsConnected;
}

void TBoardLink::Open() {
    FEnding = false;
    FRetryDelay.Reset();
    // From the event loop, as every other outcome comes, so the caller connects to the signals
    // first.
    QTimer::singleShot(std::chrono::milliseconds{0}, this, &TBoardLink::Attempt);
}

void TBoardLink::Attempt() {
    // A timer or a second Open that fires while a session is up or under way changes nothing.
    if (FEnding || FSocket->State() != TSocketState::wsClosed)
        return;
    // Close forgets address and port, so they are set again for every attempt.
    try {
        ConnectBoardSession(*FSocket, FAddress.Host, FAddress.Port);
    } catch (const ESocketException& Error) {
        // A failure that is thrown has no socket error code, so it goes out as 0 with the
        // exception's text.
        emit ConnectFailed(0, Error.what());
        ScheduleRetry();
    }
}

void TBoardLink::ScheduleRetry() {
    if (FReconnect == TReconnect::Off || FEnding)
        return;
    const std::chrono::milliseconds Delay = FRetryDelay.Take();
    // Starting a timer that already runs restarts it, so at most one retry is pending.
    FRetryTimer.start(Delay);
    emit RetryScheduled(Delay);
}

void TBoardLink::OnSessionConnected(uint16_t ErrCode) {
    if (ErrCode != 0) {
        emit ConnectFailed(ErrCode, "error #" + std::to_string(ErrCode));
        ScheduleRetry();
        return;
    }
    FRetryDelay.Reset();
    // Set before the signal, so a close raised from within a slot of Connected still counts as a
    // loss.
    FSessionUp = true;
    emit Connected();
}

void TBoardLink::OnSessionClosed(uint16_t ErrCode) {
    // A failed attempt closes its socket too; only the end of a session that was up is a loss.
    const bool WasUp = std::exchange(FSessionUp, false);
    // A failed attempt had its retry scheduled in OnSessionConnected; going on here would schedule
    // another.
    if (FEnding || !WasUp)
        return;
    emit Disconnected(ErrCode);
    ScheduleRetry();
}

void TBoardLink::OnDataAvailable() {
    const std::optional<std::string_view> Received = ReceiveLinePiece(*FSocket, FRcvBuf);
    if (!Received)
        return;
    const std::string_view Piece = *Received;
    // The collector appends during the parse, so without this an event would also carry the
    // records of earlier pieces.
    FRecords.clear();
    TLineVerdict Verdict = TLineVerdict::Report;
    try {
        TakeReportLine(
            Piece, [](std::string_view) {}, FTokenPos, FToken, FLineDone, FReportKind, FState.Board,
            FCollector);
    } catch (const EConvertError&) {
        // Where the window's handler would end the session, a record of the line is kept and
        // the session goes on.
        Verdict = TLineVerdict::BadReport;
    }
    const TLineEvent Event{std::chrono::system_clock::now(), LogTextOfReceivedLine(Piece, "\r\n"),
                           FRecords, FState, Verdict};
    emit LineReceived(Event);
}

TSendResult TBoardLink::SendCommandLine(std::string_view Text, TLineEndChoice LineEnd,
                                        TEscapeChoice Escapes) {
    // Encoded before the connection is looked at, so a bad escape is reported even while offline.
    const std::optional<std::string> Line = EncodeCommandLine(Text, LineEnd, Escapes);
    if (!Line)
        return TSendResult::BadEscape;
    if (FSocket->State() != TSocketState::wsConnected)
        return TSendResult::NotConnected;
    try {
        return FSocket->SendStr(*Line) < 0 ? TSendResult::NotConnected : TSendResult::Sent;
    } catch (const ESocketException&) {
        return TSendResult::QueueFull;
    }
}

TSendResult TBoardLink::SendPinCommand(char Letter, int32_t Pin, uint8_t Value) {
    return SendCommandLine(ComposeSinglePinCommand(Letter, Pin, Value), TLineEndChoice::CrLf,
                           TEscapeChoice::SendAsTyped);
}

TSessionEnd TBoardLink::EndSession(std::chrono::steady_clock::time_point Deadline) {
    // Set before the socket is closed, so OnSessionClosed neither emits Disconnected nor schedules
    // a retry, and an Attempt still queued by Open returns at once.
    FEnding = true;
    FRetryTimer.stop();
    return EndBoardSession(*FSocket, Deadline);
}

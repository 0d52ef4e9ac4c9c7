// One board session for a console program: the window's own line socket in line mode with CR LF,
// every received line run through the window's intake into a board state, with which entries the
// board has reported, and the window's command encoding and single-pin command for sending. It
// can reconnect after a loss (1 s, doubling to 30 s). Printing, files and exit statuses are the
// caller's. The API of this header (TBoardAddress, ParseBoardAddress, TLineEvent, TBoardLink) is
// kept stable: boardctl's commands and its MQTT bridge stand on it.
#pragma once

#include "ctl/RetryDelay.h"
#include "link/BoardSession.h"
#include "link/LineEncoding.h"
#include "pins/ReportedState.h"
#include "telemetry/RecordLoop.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TLineSocket;

// A board named ADDRESS[:PORT]: Host a numeric IPv4 address or a host name, Port its decimal
// text (1 to 65535), DefaultBoardPort when left out.
struct TBoardAddress {
    std::string Host;
    std::string Port;

    // "Host:Port", as messages name the board.
    std::string Shown() const { return Host + ":" + Port; }
    bool operator==(const TBoardAddress&) const = default;
};

// Nothing when Text is not ADDRESS[:PORT]: an empty host, a host holding a blank or a colon, or a
// port that is not a whole number from 1 to 65535. No name is looked up here.
std::optional<TBoardAddress> ParseBoardAddress(std::string_view Text);

enum class TLineVerdict { Report, BadReport };

// A line as the intake took it. Valid only during the signal that carries it.
struct TLineEvent {
    std::chrono::system_clock::time_point Time;
    // As received, its 8-bit text untouched, without its CR LF (a piece of a longer line, or a
    // last rest with no line end, has none).
    std::string_view Line;
    // The records applied, in order; for a bad report, those before the bad token.
    const std::vector<TReportRecord>& Records;
    // The state after the line.
    const TReportedState& State;
    TLineVerdict Verdict = TLineVerdict::Report;
};

enum class TReconnect { Off, On };

enum class TSendResult {
    Sent,
    // An escape was not "$" and two hex digits: nothing was sent.
    BadEscape,
    // No session, or the connection was found broken (Disconnected has been raised).
    NotConnected,
    // The board reads nothing and the send queue is full: nothing was sent.
    QueueFull,
};

class TBoardLink : public QObject {
    Q_OBJECT
public:
    explicit TBoardLink(TBoardAddress Address, TReconnect Reconnect, QObject* Parent = nullptr);
    ~TBoardLink() override;

    const TBoardAddress& Address() const { return FAddress; }
    const TReportedState& State() const { return FState; }
    bool IsConnected() const;

    // Starts the first attempt; its outcome is Connected or ConnectFailed, from the event loop.
    void Open();
    // The window's send: EncodeCommandLine with these choices, then one send.
    TSendResult SendCommandLine(std::string_view Text, TLineEndChoice LineEnd,
                                TEscapeChoice Escapes);
    // The window's single-pin command for pin Pin of 'D' or 'P', sent as the window's single-pin
    // mode sends it (CR LF, escapes as typed).
    TSendResult SendPinCommand(char Letter, int32_t Pin, uint8_t Value);
    // The window's Disconnect: waits until the board's system has acknowledged every byte (or
    // the socket's stall limit passes, or Deadline), then closes in order. Raises no
    // Disconnected; no retry follows.
    TSessionEnd EndSession(std::chrono::steady_clock::time_point Deadline =
                               std::chrono::steady_clock::time_point::max());

signals:
    void Connected();
    // An attempt failed: ErrCode is the Winsock number the window logs ("Can't connect, error
    // #..."), 0 when the address could not even be tried; Reason says it in words for a message.
    // With reconnecting on, a retry follows (RetryScheduled).
    void ConnectFailed(uint16_t ErrCode, const std::string& Reason);
    // The session was lost: ErrCode as the window logs it ("Disconnected, error #..."), 0 for an
    // orderly close by the board.
    void Disconnected(uint16_t ErrCode);
    void RetryScheduled(std::chrono::milliseconds Delay);
    void LineReceived(const TLineEvent& Event);

private:
    class TRecordCollector : public TReportDisplays {
    public:
        explicit TRecordCollector(TBoardLink& Link) : FLink(Link) {}
        void SetAnalogSection(int, const std::string&) override {}
        void SetDialPosition(int32_t) override {}
        void SetPinItem(TPinPanelId, int, const std::string&, bool) override {}
        void TakeAppliedRecord(char Kind, int32_t Number, int32_t Value) override;

    private:
        TBoardLink& FLink;
    };

    void Attempt();
    void ScheduleRetry();
    void OnSessionConnected(uint16_t ErrCode);
    void OnSessionClosed(uint16_t ErrCode);
    void OnDataAvailable();

    TBoardAddress FAddress;
    TReconnect FReconnect;
    std::unique_ptr<TLineSocket> FSocket;
    TRecordCollector FCollector{*this};
    TReportedState FState;
    std::vector<TReportRecord> FRecords;
    // The reader's fields, held as the window holds them.
    std::array<char, 1024> FRcvBuf{};
    int32_t FTokenPos = 0;
    std::string FToken;
    bool FLineDone = false;
    uint8_t FReportKind = 0;
    bool FEnding = false;
    bool FSessionUp = false;
    QTimer FRetryTimer;
    TRetryDelay FRetryDelay;
};

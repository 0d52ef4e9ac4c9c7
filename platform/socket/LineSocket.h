// A TCP client socket with line mode, on non-blocking BSD sockets driven by the Qt event loop:
// with the system calls under it (SocketCalls.h), the only code that touches the operating
// system's network API. Events are std::function members, called on the thread that owns it.
#pragma once

#include "platform/socket/LineFramer.h"
#include "platform/socket/ReadPace.h"
#include "platform/socket/SendQueue.h"
#include "platform/socket/SocketTypes.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class QEventLoop;
class QSocketNotifier;

// Turns an address and a port as typed into an IPv4 endpoint, or says why it cannot.
struct TResolved {
    std::optional<TIPv4Endpoint> Endpoint;
    std::string Error;
};
using TResolver = std::function<TResolved(const std::string& Addr, const std::string& Port)>;

// getaddrinfo for IPv4 and TCP: numeric addresses and names from the hosts file need no DNS.
TResolved ResolveWithSystem(const std::string& Addr, const std::string& Port);

class TLineSocket : public QObject {
    Q_OBJECT
public:
    using TSocketEvent = std::function<void(uint16_t ErrCode)>;

    explicit TLineSocket(QObject* Parent = nullptr, TResolver Resolver = ResolveWithSystem);
    ~TLineSocket() override;

    // Exactly one for every Connect that returned, with 0 or the connect's error.
    TSocketEvent OnSessionConnected;
    TSocketEvent OnSessionClosed;
    // In line mode one for each received line (or piece of at most 1023 bytes of one), which the
    // handler takes with one Receive. An exception leaving the handler aborts the session: held
    // bytes are dropped, OnSessionClosed comes with 0.
    TSocketEvent OnDataAvailable;
    // Bytes were handed to the network.
    std::function<void(uint16_t ErrCode)> OnSendData;

    TSocketState State() const { return FSession.State; }

    // A different Proto, Addr or Port while not closed raises ESocketException.
    void SetProto(const std::string& Proto);
    void SetAddr(const std::string& Addr);
    void SetPort(const std::string& Port);
    const std::string& Proto() const { return FProto; }
    const std::string& Addr() const { return FAddr; }
    const std::string& Port() const { return FPort; }

    void SetLineMode(bool LineMode);
    bool LineMode() const;
    void SetLineEnd(const std::string& LineEnd);
    const std::string& LineEnd() const;

    // Raises ESocketException for an empty or unresolvable address or port, or while not closed.
    // The host name is resolved before it returns; the TCP connect itself runs in the background.
    void Connect();
    // Sends Data in order, queuing what cannot go out at once. Returns the number of bytes taken
    // (all of them) or -1 when the connection was found broken (the socket has then closed and
    // raised OnSessionClosed with the error; never a SIGPIPE) or no session is open. Raises
    // ESocketException, taking nothing, when the queue would hold more than MaxQueuedBytes were
    // all of Data to wait (so a longer Data is never taken): a board that reads nothing does not
    // make it grow without end, and a line is never cut.
    int SendStr(std::string_view Data);
    using TDeadline = std::chrono::steady_clock::time_point;
    static constexpr TDeadline NoDeadline = TDeadline::max();

    // Runs the event loop until the queue is empty or the socket is gone; gives up when
    // FlushStallLimit passes with no byte sent, or at Deadline. Returns how many of the bytes
    // queued before it or taken while it ran were not handed to the network: still queued when
    // it gave up, or dropped because the session ended. 0 when everything went out.
    size_t Flush(TDeadline Deadline = NoDeadline);
    // Flush, and then waits, with the same bounds, until the board's system has acknowledged
    // every byte, so that a close right after it loses nothing the system still held. Returns the
    // bytes not handed over: those Flush counts and those the system still held (unknown on some
    // systems, where it counts none of them).
    size_t Drain(TDeadline Deadline = NoDeadline);
    // Runs the event loop while an attempt is pending, for at most FlushStallLimit; true when a
    // session is open at the end.
    bool WaitForConnect();
    // Raises OnSessionClosed with 0 before it returns if a socket was open, and forgets Addr and
    // Port; destroying the socket raises nothing. Both end the connection in order: what has
    // arrived unread is discarded first, since the system answers a close over unread bytes with
    // a reset that drops what it still holds to send. But when bytes taken for sending are
    // still queued, and so thrown away, any close is a reset, so that the peer's system reports
    // the stream as cut and a line cut part way is not taken for a whole one. A read that was
    // waiting to be gathered with what follows (ReadPace.h) is handed over before all that.
    void Close();
    // Closes at once, dropping what is queued and held; OnSessionClosed with 0.
    void Abort();
    // Inside OnDataAvailable: takes up to MaxLength bytes of the current piece into Buffer; what
    // the handler leaves of it is dropped when it returns. 0 when nothing is left.
    int Receive(char* Buffer, int MaxLength);

    size_t QueuedBytes() const { return FSession.SendQueue.Size(); }
    // Bytes SendStr has taken since the socket was made: a caller sees whether a send was taken.
    uint64_t TakenBytes() const { return FTakenTotal; }

    static constexpr size_t MaxQueuedBytes = size_t{32} << 20;
    static constexpr std::chrono::milliseconds FlushStallLimit{5000};
    // How long one turn of handing over received pieces may take before the event loop runs.
    static constexpr std::chrono::milliseconds DeliveryBudget{4};

private:
    void OnReadable();
    void ReadNow();
    void OnWritable();
    void FinishConnect();
    void DeliverPieces();
    void ScheduleDelivery();
    void FailAttemptLater(uint16_t ErrCode);
    void ReportFailedAttempt();
    void CloseSocket(uint16_t ErrCode);
    // Writes what the kernel takes of Data now; nothing when the connection was found broken,
    // after the socket has closed and raised the session-closed event.
    std::optional<size_t> WriteNow(std::string_view Data);
    // Sends from the queue until it is empty or the kernel takes no more.
    void WriteQueue();
    enum class TFlushUntil { QueueEmpty, Acknowledged };
    size_t FlushUntil(TFlushUntil Until, TDeadline Deadline);
    size_t UnacknowledgedNow() const;
    void QuitFlushLoops();
    void RequireClosedFor(const char* What, const std::string& Current, const std::string& Wanted);

    // What one socket of the system holds from Connect until it closes; a closed socket holds
    // none of it, so it is reset as a whole.
    struct TSession {
        TSocketState State = TSocketState::wsClosed;
        TSocketHandle Socket = InvalidSocketHandle;
        // Children of the socket; dropped with deleteLater, since one may be inside its own
        // signal.
        QSocketNotifier* ReadNotifier = nullptr;
        QSocketNotifier* WriteNotifier = nullptr;
        // The error of an attempt the system refused at once, reported from the event loop.
        uint16_t FailError = 0;
        bool Delivering = false;
        // Whether a read waits to be gathered with what follows.
        TReadPace Pace;
        // The piece the data-available handler is taking, and how much of it it has taken.
        std::string CurrentPiece;
        size_t CurrentOffset = 0;
        bool HasCurrentPiece = false;
        bool PeerEnded = false;
        uint16_t PeerEndError = 0;
        TSendQueue SendQueue;
    };

    TResolver FResolver;
    TSession FSession;
    // Changes whenever a socket opens or closes: when an event handler closed or reconnected, the
    // code that raised the event sees it and leaves the new state alone.
    uint64_t FSessionGeneration = 0;
    QTimer FDeliveryTimer;
    QTimer FGatherTimer;
    QTimer FFailTimer;
    std::string FProto = "tcp";
    std::string FAddr;
    std::string FPort;
    // Its line mode and line end outlast a session; what it holds does not.
    TLineFramer FFramer;
    uint64_t FTakenTotal = 0;
    uint64_t FSentTotal = 0;
    std::vector<QEventLoop*> FFlushLoops;
    // What the system still held when a session ended while a flush waited.
    size_t FUnacknowledgedAtClose = 0;
};

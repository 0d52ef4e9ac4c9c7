/*
 * Runs one TCP client connection on Qt's event loop. Connect starts an attempt whose outcome
 * arrives through OnSessionConnected; after that, received bytes go through the line framer and
 * are handed out piece by piece through OnDataAvailable and Receive, while bytes the kernel does
 * not take at once wait in the send queue. Failure, Close and Abort all end in CloseSocket, which
 * resets the session and raises FSerial. Delivery and failure reporting compare that number after
 * a handler has run, because the handler may have closed the socket or connected it anew.
 */
#include "platform/LineSocket.h"

#include "platform/SocketCalls.h"

#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace {

constexpr size_t ReadChunk = 64 * 1024;
// Above this the sent front of the send queue is cut off, so a long queue does not keep it.
constexpr size_t QueueCompactSize = 1 << 20;
constexpr std::chrono::milliseconds FlushWatchInterval{50};

bool IsDecimal(const std::string& Text) {
    return !Text.empty() &&
           std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; });
}

// Only Text is folded, so Word must be given in lower case. Folding covers A to Z alone and does
// not depend on the locale.
bool EqualsIgnoringCase(const std::string& Text, const char* Word) {
    const size_t Length = std::strlen(Word);
    if (Text.size() != Length)
        return false;
    for (size_t Index = 0; Index < Length; ++Index) {
        char C = Text[Index];
        if (C >= 'A' && C <= 'Z')
            C = static_cast<char>(C - 'A' + 'a');
        if (C != Word[Index])
            return false;
    }
    return true;
}

// A NUL byte is shown as \0, so that a message naming the text is not cut short at it.
std::string ShownInMessage(const std::string& Text) {
    std::string Shown;
    for (const char C : Text)
        Shown += C == '\0' ? std::string("\\0") : std::string(1, C);
    return Shown;
}

} // namespace

// Reports a failure as text in the result and throws nothing itself; Connect turns the text into
// its exception. The port is settled first, so a bad one costs no host lookup.
TResolved ResolveWithSystem(const std::string& Addr, const std::string& Port) {
    if (Addr.empty())
        return {std::nullopt, "no address given"};
    if (Port.empty())
        return {std::nullopt, "no port given"};
    // The system's calls would read the text only up to the NUL, so another address would be used.
    if (Addr.find('\0') != std::string::npos)
        return {std::nullopt, "the address holds a NUL byte"};
    if (Port.find('\0') != std::string::npos)
        return {std::nullopt, "the port holds a NUL byte"};

    uint16_t PortNumber = 0;
    if (IsDecimal(Port)) {
        // More than five digits become 0, which the range check refuses, so stoul never sees a
        // number too large for it: "70000" fails as 70000, "123456" as 0. Leading zeros count as
        // digits: "00080" is port 80, "000080" is refused.
        const unsigned long Value = Port.size() <= 5 ? std::stoul(Port) : 0;
        if (Value < 1 || Value > 65535)
            return {std::nullopt, "port " + Port + " is not between 1 and 65535"};
        PortNumber = static_cast<uint16_t>(Value);
    } else {
        const std::optional<uint16_t> Service = LookUpServicePort(Port);
        if (!Service)
            return {std::nullopt, "unknown port or service \"" + Port + "\""};
        PortNumber = *Service;
    }

    const THostLookup Host = LookUpHost(Addr);
    if (!Host.Address)
        return {std::nullopt, "cannot resolve \"" + Addr + "\": " + Host.Error};
    return {TIPv4Endpoint{*Host.Address, PortNumber}, {}};
}

TLineSocket::TLineSocket(QObject* Parent, TResolver Resolver)
    : QObject(Parent), FResolver(std::move(Resolver)) {
    FDeliveryTimer.setSingleShot(true);
    FDeliveryTimer.setInterval(0);
    connect(&FDeliveryTimer, &QTimer::timeout, this, &TLineSocket::DeliverPieces);
    FFailTimer.setSingleShot(true);
    FFailTimer.setInterval(0);
    connect(&FFailTimer, &QTimer::timeout, this, &TLineSocket::ReportFailedAttempt);
}

// OnSessionClosed is not called from here. A Flush still waiting further up the stack is told to
// quit, and finds through its QPointer that the object is gone.
TLineSocket::~TLineSocket() {
    QuitFlushLoops();
    delete FReadNotifier;
    delete FWriteNotifier;
    if (FSocket != InvalidSocketHandle)
        CloseSocketHandle(FSocket);
}

void TLineSocket::RequireClosedFor(const char* What, const std::string& Current,
                                   const std::string& Wanted) {
    // Setting the value already held is accepted in every state; only a real change needs a closed
    // socket.
    if (Wanted != Current && FState != TSocketState::wsClosed)
        throw ESocketException(std::string("Cannot change ") + What + " to \"" +
                               ShownInMessage(Wanted) + "\" while the socket is not closed");
}

void TLineSocket::SetProto(const std::string& Proto) {
    RequireClosedFor("Proto", FProto, Proto);
    FProto = Proto;
}

void TLineSocket::SetAddr(const std::string& Addr) {
    RequireClosedFor("Addr", FAddr, Addr);
    FAddr = Addr;
}

void TLineSocket::SetPort(const std::string& Port) {
    RequireClosedFor("Port", FPort, Port);
    FPort = Port;
}

void TLineSocket::SetLineMode(bool LineMode) {
    FFramer.SetLineMode(LineMode);
}

bool TLineSocket::LineMode() const {
    return FFramer.LineMode();
}

void TLineSocket::SetLineEnd(const std::string& LineEnd) {
    FFramer.SetLineEnd(LineEnd);
}

const std::string& TLineSocket::LineEnd() const {
    return FFramer.LineEnd();
}

// Problems found up to the making of the socket are thrown and leave the state closed; later ones
// arrive as events. CloseSocket empties the address and port, so both must be set again before
// each new attempt.
void TLineSocket::Connect() {
    if (FState != TSocketState::wsClosed)
        throw ESocketException("Cannot connect: the socket is not closed (an attempt is pending or "
                               "a session is open)");
    if (!EqualsIgnoringCase(FProto, "tcp"))
        throw ESocketException("Cannot connect: protocol \"" + FProto +
                               "\" is not supported, only \"tcp\"");
    if (FAddr.empty())
        throw ESocketException("Cannot connect: no address given");
    if (FPort.empty())
        throw ESocketException("Cannot connect: no port given");
    const TResolved Resolved =
        FResolver ? FResolver(FAddr, FPort) : ResolveWithSystem(FAddr, FPort);
    if (!Resolved.Endpoint)
        throw ESocketException("Cannot connect to " + ShownInMessage(FAddr) + " port " +
                               ShownInMessage(FPort) + ": " + Resolved.Error);

    const TSocketHandle Socket = OpenStreamSocket();
    if (Socket == InvalidSocketHandle)
        throw ESocketException("Cannot connect: no socket can be made, error #" +
                               std::to_string(LastSocketError()));
    FSocket = Socket;
    ++FSerial;
    FState = TSocketState::wsConnecting;
    FFramer.Clear();
    FSendQueue.clear();
    FSendOffset = 0;
    FPeerEnded = false;
    FPeerEndError = 0;

    const uint16_t Refused = StartConnect(Socket, *Resolved.Endpoint);
    if (Refused == 0) {
        // A pending attempt that ends makes the socket writable. OnWritable tells this from room
        // for more data by the state.
        FWriteNotifier = new QSocketNotifier(Socket, QSocketNotifier::Write, this);
        connect(FWriteNotifier, &QSocketNotifier::activated, this, &TLineSocket::OnWritable);
    } else {
        FailAttemptLater(Refused);
    }
}

void TLineSocket::FailAttemptLater(uint16_t ErrCode) {
    // The outcome of an attempt is always an event, even when the system knew it at once.
    FFailError = ErrCode;
    FFailTimer.start();
}

// The state stays wsConnecting while the handler runs, so a handler that wants to retry must close
// first or wait for OnSessionClosed, which follows with code 0.
void TLineSocket::ReportFailedAttempt() {
    const uint64_t Serial = FSerial;
    const uint16_t ErrCode = FFailError;
    // The handler may run an event loop, in which a live notifier could bring up the same attempt
    // again.
    if (FWriteNotifier)
        FWriteNotifier->setEnabled(false);
    try {
        if (OnSessionConnected)
            OnSessionConnected(ErrCode);
    } catch (...) {
        if (Serial == FSerial)
            CloseSocket(0);
        throw;
    }
    if (Serial == FSerial)
        CloseSocket(0);
}

void TLineSocket::OnWritable() {
    if (FState == TSocketState::wsConnecting)
        FinishConnect();
    else if (FState == TSocketState::wsConnected)
        WriteQueue();
}

void TLineSocket::FinishConnect() {
    const uint16_t Error = PendingConnectError(FSocket);
    if (Error != 0) {
        FFailError = Error;
        ReportFailedAttempt();
        return;
    }
    FState = TSocketState::wsConnected;
    // Needed again only while something is queued.
    FWriteNotifier->setEnabled(false);
    // From here until CloseSocket both notifiers exist, and DeliverPieces and SendStr rely on that
    // without a null check. The handler comes last, so it can already send.
    FReadNotifier = new QSocketNotifier(FSocket, QSocketNotifier::Read, this);
    connect(FReadNotifier, &QSocketNotifier::activated, this, &TLineSocket::OnReadable);
    if (OnSessionConnected)
        OnSessionConnected(0);
}

void TLineSocket::OnReadable() {
    if (FState != TSocketState::wsConnected || FPeerEnded)
        return;
    // Read data is in the framer before any handler runs, so one buffer serves every socket.
    static thread_local std::array<char, ReadChunk> Buffer;
    // One read per event is enough: whatever stays in the kernel makes the notifier fire again.
    const TTransfer Received = ReceiveSome(FSocket, Buffer.data(), Buffer.size());
    if (Received.WouldBlock)
        return;
    if (Received.Count > 0) {
        FFramer.Feed(std::string_view(Buffer.data(), Received.Count));
    } else {
        // A count of 0 is the peer's orderly end when Error is 0, otherwise a failed read. Either
        // way the session closes only after DeliverPieces has handed over the pieces already
        // framed.
        FPeerEnded = true;
        FPeerEndError = Received.Error;
    }
    if (FPeerEnded)
        FReadNotifier->setEnabled(false);
    DeliverPieces();
}

void TLineSocket::ScheduleDelivery() {
    // While pieces wait, nothing more is read, so the peer is slowed by flow control.
    if (FReadNotifier)
        FReadNotifier->setEnabled(false);
    FDeliveryTimer.start();
}

// Hands over pieces until none is left, the time budget is spent or the session ends. Reading
// resumes only in the first case; in the second the timer calls this again after other events have
// had their turn.
void TLineSocket::DeliverPieces() {
    if (FState != TSocketState::wsConnected)
        return;
    if (FDelivering) {
        // A handler runs an event loop of its own; the delivery under way goes on afterwards.
        if (FFramer.HasPiece() && FReadNotifier)
            FReadNotifier->setEnabled(false);
        return;
    }
    const uint64_t Serial = FSerial;
    const auto Start = std::chrono::steady_clock::now();
    FDelivering = true;
    // The clock is read every few pieces: a piece takes microseconds, the budget milliseconds.
    constexpr unsigned PiecesPerClockRead = 16;
    unsigned Delivered = 0;
    for (;;) {
        while (FFramer.HasPiece()) {
            FCurrentPiece = FFramer.TakePiece();
            FCurrentOffset = 0;
            FHasCurrentPiece = true;
            try {
                if (OnDataAvailable)
                    OnDataAvailable(0);
            } catch (...) {
                // The handler's error ends the session; it goes no further.
                if (Serial == FSerial)
                    Abort();
                return;
            }
            // FDelivering is left alone here: CloseSocket has already reset it, and a new session
            // may have set it again for its own delivery.
            if (Serial != FSerial)
                return;
            // Whatever the handler did not fetch of this piece is lost; the event is not repeated
            // for it.
            FHasCurrentPiece = false;
            // The time is checked after pieces 16, 32, 48 and so on, and only if another piece
            // waits, since otherwise the loop ends anyway.
            if (++Delivered % PiecesPerClockRead == 0 && FFramer.HasPiece() &&
                std::chrono::steady_clock::now() - Start >= DeliveryBudget) {
                FDelivering = false;
                ScheduleDelivery();
                return;
            }
        }
        if (!FPeerEnded)
            break;
        // After an orderly end a rest without line end is the last line; after a reset it is not.
        if (FPeerEndError == 0 && FFramer.HeldRestSize() > 0) {
            FFramer.FinishStream();
            continue;
        }
        CloseSocket(FPeerEndError);
        return;
    }
    FDelivering = false;
    FReadNotifier->setEnabled(true);
}

// Copies the next part of the current piece, without a terminating NUL. A 1000-byte piece read
// with a 400-byte buffer gives 400, 400, 200 and then 0.
int TLineSocket::Receive(char* Buffer, int MaxLength) {
    if (!FHasCurrentPiece || Buffer == nullptr || MaxLength <= 0)
        return 0;
    const size_t Count =
        std::min(static_cast<size_t>(MaxLength), FCurrentPiece.size() - FCurrentOffset);
    std::memcpy(Buffer, FCurrentPiece.data() + FCurrentOffset, Count);
    FCurrentOffset += Count;
    if (FCurrentOffset >= FCurrentPiece.size())
        FHasCurrentPiece = false;
    return static_cast<int>(Count);
}

// Returns the number of bytes accepted, whether sent or queued, or -1 when not connected or when
// the write failed. In the latter case the session is already closed and OnSessionClosed has run.
int TLineSocket::SendStr(std::string_view Data) {
    if (FState != TSocketState::wsConnected)
        return -1;
    if (Data.empty())
        return 0;
    const int Taken = static_cast<int>(std::min<size_t>(Data.size(), INT_MAX));
    if (QueuedBytes() > 0) {
        // Behind what is queued, to keep the order.
        FSendQueue.append(Data);
        return Taken;
    }
    const std::optional<size_t> Written = WriteNow(Data);
    if (!Written)
        return -1;
    const size_t Sent = *Written;
    FSentTotal += Sent;
    // If the kernel takes 6000 of 10000 bytes, the other 4000 are queued and the result is still
    // 10000. The notifier then drives WriteQueue.
    if (Sent < Data.size()) {
        FSendQueue.assign(Data.substr(Sent));
        FSendOffset = 0;
        FWriteNotifier->setEnabled(true);
    }
    if (Sent > 0 && OnSendData)
        OnSendData(0);
    return Taken;
}

// No value means that CloseSocket has run, its handler included, so callers must return without
// touching the session. A count below the size means that the kernel's buffer is full.
std::optional<size_t> TLineSocket::WriteNow(std::string_view Data) {
    size_t Sent = 0;
    while (Sent < Data.size()) {
        const TTransfer Transfer = SendSome(FSocket, Data.data() + Sent, Data.size() - Sent);
        if (Transfer.Error != 0) {
            CloseSocket(Transfer.Error);
            return std::nullopt;
        }
        // Taking nothing without an error is the kernel's buffer being full, like would-block.
        if (Transfer.Count == 0)
            break;
        Sent += Transfer.Count;
    }
    return Sent;
}

void TLineSocket::WriteQueue() {
    const std::optional<size_t> Written =
        WriteNow(std::string_view(FSendQueue).substr(FSendOffset, QueuedBytes()));
    if (!Written)
        return;
    const size_t Sent = *Written;
    FSendOffset += Sent;
    FSentTotal += Sent;
    if (QueuedBytes() == 0) {
        FSendQueue.clear();
        FSendOffset = 0;
        FWriteNotifier->setEnabled(false);
        QuitFlushLoops();
    } else if (FSendOffset >= QueueCompactSize && FSendOffset * 2 >= FSendQueue.size()) {
        FSendQueue.erase(0, FSendOffset);
        FSendOffset = 0;
    }
    if (Sent > 0 && OnSendData)
        OnSendData(0);
}

// Waits in a nested event loop, so handlers and other events run meanwhile and the socket may be
// closed on return. It also gives up on a stalled peer, without reporting it.
void TLineSocket::Flush() {
    if (FState != TSocketState::wsConnected || QueuedBytes() == 0)
        return;
    const QPointer<TLineSocket> Alive(this);
    QEventLoop Loop;
    QTimer Watch;
    uint64_t LastSent = FSentTotal;
    auto LastProgress = std::chrono::steady_clock::now();
    connect(&Watch, &QTimer::timeout, &Loop, [&] {
        if (!Alive || FState != TSocketState::wsConnected || QueuedBytes() == 0) {
            Loop.quit();
            return;
        }
        const auto Now = std::chrono::steady_clock::now();
        // The limit runs from the last progress, not from the start, so a slow peer that keeps
        // taking bytes is waited for. The total is compared because the queue itself may grow
        // meanwhile.
        if (FSentTotal != LastSent) {
            LastSent = FSentTotal;
            LastProgress = Now;
        } else if (Now - LastProgress >= FlushStallLimit) {
            // A peer that takes nothing for this long would otherwise hold the caller forever.
            Loop.quit();
        }
    });
    Watch.start(FlushWatchInterval);
    FFlushLoops.push_back(&Loop);
    Loop.exec();
    // Once the object is destroyed its list of loops is gone too, so it must not be touched.
    if (!Alive)
        return;
    FFlushLoops.erase(std::remove(FFlushLoops.begin(), FFlushLoops.end(), &Loop),
                      FFlushLoops.end());
}

void TLineSocket::QuitFlushLoops() {
    for (QEventLoop* Loop : FFlushLoops)
        Loop->quit();
}

// Shuts down sending first, which Abort does not. Bytes still queued are dropped; call Flush
// before to get them out. Closing a pending attempt brings OnSessionClosed without
// OnSessionConnected.
void TLineSocket::Close() {
    if (FState == TSocketState::wsClosed)
        return;
    if (FState == TSocketState::wsConnected)
        ShutDownSending(FSocket);
    CloseSocket(0);
}

void TLineSocket::Abort() {
    if (FState == TSocketState::wsClosed)
        return;
    CloseSocket(0);
}

void TLineSocket::CloseSocket(uint16_t ErrCode) {
    // Notifiers are disabled before the descriptor goes, and deleted later, since this may run
    // inside one of their own signals.
    for (QSocketNotifier** Notifier : {&FReadNotifier, &FWriteNotifier}) {
        if (*Notifier) {
            (*Notifier)->setEnabled(false);
            (*Notifier)->deleteLater();
            *Notifier = nullptr;
        }
    }
    // A timeout left over from this session would otherwise strike the next one, for example by
    // reporting the old failure for a new attempt.
    FDeliveryTimer.stop();
    FFailTimer.stop();
    if (FSocket != InvalidSocketHandle) {
        CloseSocketHandle(FSocket);
        FSocket = InvalidSocketHandle;
    }
    FState = TSocketState::wsClosed;
    // Raised before the handler runs, so that callers further up the stack see that their session
    // is over even if the handler connects again.
    ++FSerial;
    FAddr.clear();
    FPort.clear();
    FFramer.Clear();
    FCurrentPiece.clear();
    FCurrentOffset = 0;
    FHasCurrentPiece = false;
    // Without this, a session opened from inside a data handler could not deliver until that
    // handler returned.
    FDelivering = false;
    FPeerEnded = false;
    FPeerEndError = 0;
    FSendQueue.clear();
    FSendOffset = 0;
    QuitFlushLoops();
    // Set up before the event, so that its handler may connect again at once.
    if (OnSessionClosed)
        OnSessionClosed(ErrCode);
}

#include "platform/socket/LineSocket.h"

#include "platform/socket/SocketCalls.h"
#include "platform/text/CaseFolding.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstring>
#include <functional>

namespace {

constexpr size_t ReadChunk = 64 * 1024;
constexpr std::chrono::milliseconds FlushWatchInterval{50};

bool IsDecimal(const std::string& Text) {
    return !Text.empty() &&
           std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; });
}

// One buffer serves every socket of a thread: what is read goes into the framer before any
// handler runs.
std::array<char, ReadChunk>& ReadBuffer() {
    static thread_local std::array<char, ReadChunk> Buffer;
    return Buffer;
}

// Reads and drops what has arrived unread, so that closing the socket sends an orderly end rather
// than a reset. Bounded, so that a peer that floods cannot hold the close.
void DiscardUnread(TSocketHandle Socket) {
    constexpr int MaxReads = 256;
    std::array<char, ReadChunk>& Buffer = ReadBuffer();
    for (int Read = 0; Read < MaxReads; ++Read) {
        const TTransfer Received = ReceiveSome(Socket, Buffer.data(), Buffer.size());
        if (Received.Count == 0)
            return;
    }
}

// A NUL byte is shown as \0, so that a message naming the text is not cut short at it.
std::string ShownInMessage(const std::string& Text) {
    std::string Shown;
    for (const char C : Text)
        Shown += C == '\0' ? std::string("\\0") : std::string(1, C);
    return Shown;
}

// Runs Loop's passes while Waiting() holds, for the socket's waits. One pass at a time, rather
// than a nested exec(): exec() returns at once while the application is quitting, and a loop
// around it would then spin without ever reaching its bound. Each pass waits for an event, the
// watch's at the latest, so that Waiting() is asked again even when nothing else happens.
// The passes run inside a handler of the outer loop. Qt's Windows dispatcher forgets, at the
// start of each pass, that the outer loop was asked to end meanwhile (the application quitting),
// and the outer loop would then wait for an event that may never come: interrupted once more
// at the end, it looks again.
void PassEventsWhile(QEventLoop& Loop, const std::function<bool()>& Waiting) {
    QTimer Watch;
    Watch.start(FlushWatchInterval);
    while (Waiting())
        Loop.processEvents(QEventLoop::WaitForMoreEvents);
    if (QAbstractEventDispatcher* Dispatcher = QAbstractEventDispatcher::instance())
        Dispatcher->interrupt();
}

} // namespace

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
        unsigned Value = 0;
        const auto [End, Error] = std::from_chars(Port.data(), Port.data() + Port.size(), Value);
        if (Error != std::errc() || End != Port.data() + Port.size() || Value < 1 || Value > 65535)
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
    FGatherTimer.setSingleShot(true);
    FGatherTimer.setInterval(TReadPace::GatherWait);
    connect(&FGatherTimer, &QTimer::timeout, this, &TLineSocket::ReadNow);
    FFailTimer.setSingleShot(true);
    FFailTimer.setInterval(0);
    connect(&FFailTimer, &QTimer::timeout, this, &TLineSocket::ReportFailedAttempt);
}

TLineSocket::~TLineSocket() {
    QuitFlushLoops();
    delete FSession.ReadNotifier;
    delete FSession.WriteNotifier;
    if (FSession.Socket != InvalidSocketHandle) {
        if (!FSession.SendQueue.Empty())
            ResetOnClose(FSession.Socket);
        else if (State() == TSocketState::wsConnected)
            DiscardUnread(FSession.Socket);
        CloseSocketHandle(FSession.Socket);
    }
}

void TLineSocket::RequireClosedFor(const char* What, const std::string& Current,
                                   const std::string& Wanted) {
    if (Wanted != Current && State() != TSocketState::wsClosed)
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

void TLineSocket::Connect() {
    if (State() != TSocketState::wsClosed)
        throw ESocketException("Cannot connect: the socket is not closed (an attempt is pending or "
                               "a session is open)");
    if (!SameIgnoringCase(FProto, "tcp"))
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
    ++FSessionGeneration;
    FFramer.Clear();
    FSession = TSession{};
    FSession.State = TSocketState::wsConnecting;
    FSession.Socket = Socket;

    const uint16_t Refused = StartConnect(Socket, *Resolved.Endpoint);
    if (Refused == 0) {
        FSession.WriteNotifier = new QSocketNotifier(Socket, QSocketNotifier::Write, this);
        connect(FSession.WriteNotifier, &QSocketNotifier::activated, this,
                &TLineSocket::OnWritable);
    } else {
        FailAttemptLater(Refused);
    }
}

void TLineSocket::FailAttemptLater(uint16_t ErrCode) {
    // The outcome of an attempt is always an event, even when the system knew it at once.
    FSession.FailError = ErrCode;
    FFailTimer.start();
}

void TLineSocket::ReportFailedAttempt() {
    const uint64_t Generation = FSessionGeneration;
    const uint16_t ErrCode = FSession.FailError;
    if (FSession.WriteNotifier)
        FSession.WriteNotifier->setEnabled(false);
    try {
        if (OnSessionConnected)
            OnSessionConnected(ErrCode);
    } catch (...) {
        if (Generation == FSessionGeneration)
            CloseSocket(0);
        throw;
    }
    if (Generation == FSessionGeneration)
        CloseSocket(0);
}

void TLineSocket::OnWritable() {
    if (State() == TSocketState::wsConnecting)
        FinishConnect();
    else if (State() == TSocketState::wsConnected)
        WriteQueue();
}

void TLineSocket::FinishConnect() {
    const uint16_t Error = PendingConnectError(FSession.Socket);
    if (Error != 0) {
        FSession.FailError = Error;
        ReportFailedAttempt();
        return;
    }
    FSession.State = TSocketState::wsConnected;
    // Needed again only while something is queued.
    FSession.WriteNotifier->setEnabled(false);
    FSession.ReadNotifier = new QSocketNotifier(FSession.Socket, QSocketNotifier::Read, this);
    connect(FSession.ReadNotifier, &QSocketNotifier::activated, this, &TLineSocket::OnReadable);
    if (OnSessionConnected)
        OnSessionConnected(0);
}

void TLineSocket::OnReadable() {
    if (State() != TSocketState::wsConnected || FSession.PeerEnded)
        return;
    if (FGatherTimer.isActive() || FSession.Pace.ShouldWait(std::chrono::steady_clock::now())) {
        FSession.ReadNotifier->setEnabled(false);
        if (!FGatherTimer.isActive())
            FGatherTimer.start();
        return;
    }
    ReadNow();
}

void TLineSocket::ReadNow() {
    if (State() != TSocketState::wsConnected || FSession.PeerEnded)
        return;
    FGatherTimer.stop();
    std::array<char, ReadChunk>& Buffer = ReadBuffer();
    const TTransfer Received = ReceiveSome(FSession.Socket, Buffer.data(), Buffer.size());
    // Reading goes on as it would have without the gathering; the delivery decides from here.
    if (Received.WouldBlock) {
        FSession.ReadNotifier->setEnabled(!FFramer.HasPiece());
        return;
    }
    FSession.Pace.NoteRead(std::chrono::steady_clock::now(), Received.Count);
    if (Received.Count > 0) {
        FSession.ReadNotifier->setEnabled(true);
        FFramer.Feed(std::string_view(Buffer.data(), Received.Count));
    } else {
        FSession.PeerEnded = true;
        FSession.PeerEndError = Received.Error;
        FSession.ReadNotifier->setEnabled(false);
    }
    DeliverPieces();
}

void TLineSocket::ScheduleDelivery() {
    // While pieces wait, nothing more is read, so the peer is slowed by flow control.
    if (FSession.ReadNotifier)
        FSession.ReadNotifier->setEnabled(false);
    FDeliveryTimer.start();
}

void TLineSocket::DeliverPieces() {
    if (State() != TSocketState::wsConnected)
        return;
    if (FSession.Delivering) {
        // A handler runs an event loop of its own; the delivery under way goes on afterwards.
        if (FFramer.HasPiece() && FSession.ReadNotifier)
            FSession.ReadNotifier->setEnabled(false);
        return;
    }
    const uint64_t Generation = FSessionGeneration;
    const auto Start = std::chrono::steady_clock::now();
    FSession.Delivering = true;
    // The clock is read every few pieces: a piece takes microseconds, the budget milliseconds.
    constexpr unsigned PiecesPerClockRead = 16;
    unsigned Delivered = 0;
    for (;;) {
        while (FFramer.HasPiece()) {
            FSession.CurrentPiece = FFramer.TakePiece();
            FSession.CurrentOffset = 0;
            FSession.HasCurrentPiece = true;
            try {
                if (OnDataAvailable)
                    OnDataAvailable(0);
            } catch (...) {
                // The handler's error ends the session; it goes no further.
                if (Generation == FSessionGeneration)
                    Abort();
                return;
            }
            if (Generation != FSessionGeneration)
                return;
            FSession.HasCurrentPiece = false;
            if (++Delivered % PiecesPerClockRead == 0 && FFramer.HasPiece() &&
                std::chrono::steady_clock::now() - Start >= DeliveryBudget) {
                FSession.Delivering = false;
                ScheduleDelivery();
                return;
            }
        }
        if (!FSession.PeerEnded)
            break;
        // After an orderly end a rest without line end is the last line; after a reset it is not.
        if (FSession.PeerEndError == 0 && FFramer.HeldRestSize() > 0) {
            FFramer.FinishStream();
            continue;
        }
        CloseSocket(FSession.PeerEndError);
        return;
    }
    FSession.Delivering = false;
    FSession.ReadNotifier->setEnabled(true);
}

int TLineSocket::Receive(char* Buffer, int MaxLength) {
    if (!FSession.HasCurrentPiece || Buffer == nullptr || MaxLength <= 0)
        return 0;
    const std::string& Piece = FSession.CurrentPiece;
    const size_t Count =
        std::min(static_cast<size_t>(MaxLength), Piece.size() - FSession.CurrentOffset);
    std::memcpy(Buffer, Piece.data() + FSession.CurrentOffset, Count);
    FSession.CurrentOffset += Count;
    if (FSession.CurrentOffset >= Piece.size())
        FSession.HasCurrentPiece = false;
    return static_cast<int>(Count);
}

int TLineSocket::SendStr(std::string_view Data) {
    if (State() != TSocketState::wsConnected)
        return -1;
    if (Data.empty())
        return 0;
    const int Taken = static_cast<int>(std::min<size_t>(Data.size(), INT_MAX));
    TSendQueue& Queue = FSession.SendQueue;
    // How much the system takes at once is not known before the write, so a line is taken only
    // when it would fit the bound even if all of it had to wait.
    if (Data.size() > MaxQueuedBytes - std::min(MaxQueuedBytes, Queue.Size())) {
        if (Queue.Empty())
            throw ESocketException("Cannot send " + std::to_string(Data.size()) +
                                   " bytes: more than the " + std::to_string(MaxQueuedBytes) +
                                   " bytes that may wait for the board to take them");
        throw ESocketException("Cannot send " + std::to_string(Data.size()) +
                               " bytes: " + std::to_string(Queue.Size()) +
                               " bytes still wait for the board to take them");
    }
    if (!Queue.Empty()) {
        // Behind what is queued, to keep the order.
        Queue.Append(Data);
        FTakenTotal += Data.size();
        return Taken;
    }
    const std::optional<size_t> Written = WriteNow(Data);
    if (!Written)
        return -1;
    const size_t Sent = *Written;
    FTakenTotal += Data.size();
    FSentTotal += Sent;
    if (Sent < Data.size()) {
        Queue.Append(Data.substr(Sent));
        FSession.WriteNotifier->setEnabled(true);
    }
    if (Sent > 0 && OnSendData)
        OnSendData(0);
    return Taken;
}

std::optional<size_t> TLineSocket::WriteNow(std::string_view Data) {
    size_t Sent = 0;
    while (Sent < Data.size()) {
        const TTransfer Transfer =
            SendSome(FSession.Socket, Data.data() + Sent, Data.size() - Sent);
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
    const std::optional<size_t> Written = WriteNow(FSession.SendQueue.Queued());
    if (!Written)
        return;
    const size_t Sent = *Written;
    FSession.SendQueue.Consume(Sent);
    FSentTotal += Sent;
    if (FSession.SendQueue.Empty()) {
        FSession.WriteNotifier->setEnabled(false);
        QuitFlushLoops();
    }
    if (Sent > 0 && OnSendData)
        OnSendData(0);
}

size_t TLineSocket::Flush(TDeadline Deadline) {
    return FlushUntil(TFlushUntil::QueueEmpty, Deadline);
}

size_t TLineSocket::Drain(TDeadline Deadline) {
    return FlushUntil(TFlushUntil::Acknowledged, Deadline);
}

size_t TLineSocket::UnacknowledgedNow() const {
    if (State() != TSocketState::wsConnected)
        return 0;
    return UnacknowledgedBytes(FSession.Socket).value_or(0);
}

size_t TLineSocket::FlushUntil(TFlushUntil Until, TDeadline Deadline) {
    const auto Unacknowledged = [&] {
        return Until == TFlushUntil::Acknowledged ? UnacknowledgedNow() : 0;
    };
    if (State() != TSocketState::wsConnected || (QueuedBytes() == 0 && Unacknowledged() == 0))
        return 0;
    // What was taken and never sent before this flush is not its concern.
    const uint64_t UnsentBefore = FTakenTotal - FSentTotal - QueuedBytes();
    const QPointer<TLineSocket> Alive(this);
    QEventLoop Loop;
    uint64_t LastSent = FSentTotal;
    size_t LastUnacknowledged = Unacknowledged();
    auto LastProgress = std::chrono::steady_clock::now();
    const auto Finished = [&] {
        const size_t Held = Alive ? Unacknowledged() : 0;
        if (!Alive || State() != TSocketState::wsConnected || (QueuedBytes() == 0 && Held == 0))
            return true;
        const auto Now = std::chrono::steady_clock::now();
        if (FSentTotal != LastSent || Held < LastUnacknowledged)
            LastProgress = Now;
        LastSent = FSentTotal;
        LastUnacknowledged = Held;
        // A peer that takes nothing for this long would otherwise hold the caller forever.
        return Now - LastProgress >= FlushStallLimit || Now >= Deadline;
    };
    FFlushLoops.push_back(&Loop);
    FUnacknowledgedAtClose = 0;
    PassEventsWhile(Loop, [&] { return !Finished(); });
    // The socket went with its owner while the loop ran; nobody is left to be told.
    if (!Alive)
        return 0;
    FFlushLoops.erase(std::remove(FFlushLoops.begin(), FFlushLoops.end(), &Loop),
                      FFlushLoops.end());
    size_t Held = Unacknowledged();
    if (State() != TSocketState::wsConnected && Until == TFlushUntil::Acknowledged)
        Held = FUnacknowledgedAtClose;
    return static_cast<size_t>(FTakenTotal - FSentTotal - UnsentBefore) + Held;
}

bool TLineSocket::WaitForConnect() {
    const QPointer<TLineSocket> Alive(this);
    const auto Deadline = std::chrono::steady_clock::now() + FlushStallLimit;
    QEventLoop Loop;
    PassEventsWhile(Loop, [&] {
        return Alive && State() == TSocketState::wsConnecting &&
               std::chrono::steady_clock::now() < Deadline;
    });
    return Alive && State() == TSocketState::wsConnected;
}

void TLineSocket::QuitFlushLoops() {
    for (QEventLoop* Loop : FFlushLoops)
        Loop->quit();
}

void TLineSocket::Close() {
    if (State() == TSocketState::wsClosed)
        return;
    // What arrived while a read waited to be gathered is handed over, as it would have been had
    // it been read at once; a handler may end the session itself.
    if (FGatherTimer.isActive()) {
        const uint64_t Generation = FSessionGeneration;
        ReadNow();
        if (Generation != FSessionGeneration)
            return;
    }
    // With bytes still queued the close is a reset (CloseSocket), and an orderly end first would
    // let the peer take the line cut part way for a whole one.
    if (State() == TSocketState::wsConnected && FSession.SendQueue.Empty()) {
        ShutDownSending(FSession.Socket);
        DiscardUnread(FSession.Socket);
    }
    CloseSocket(0);
}

void TLineSocket::Abort() {
    if (State() == TSocketState::wsClosed)
        return;
    CloseSocket(0);
}

void TLineSocket::CloseSocket(uint16_t ErrCode) {
    // Notifiers are disabled before the socket goes, and deleted later, since this may run
    // inside one of their own signals.
    for (QSocketNotifier* Notifier : {FSession.ReadNotifier, FSession.WriteNotifier}) {
        if (Notifier) {
            Notifier->setEnabled(false);
            Notifier->deleteLater();
        }
    }
    if (FSession.Socket != InvalidSocketHandle) {
        // A flush under way counts what the system still held as not handed over.
        if (!FFlushLoops.empty())
            FUnacknowledgedAtClose = UnacknowledgedNow();
        // Bytes taken for sending are thrown away: the peer is told the stream was cut.
        if (!FSession.SendQueue.Empty())
            ResetOnClose(FSession.Socket);
        CloseSocketHandle(FSession.Socket);
    }
    FSession = TSession{};
    FDeliveryTimer.stop();
    FGatherTimer.stop();
    FFailTimer.stop();
    ++FSessionGeneration;
    FAddr.clear();
    FPort.clear();
    FFramer.Clear();
    QuitFlushLoops();
    // Set up before the event, so that its handler may connect again at once.
    if (OnSessionClosed)
        OnSessionClosed(ErrCode);
}

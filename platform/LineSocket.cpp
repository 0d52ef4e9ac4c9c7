#include "platform/LineSocket.h"

#include "platform/WinsockErrors.h"

#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t ReadChunk = 64 * 1024;
// Above this the sent front of the send queue is cut off, so a long queue does not keep it.
constexpr size_t QueueCompactSize = 1 << 20;
constexpr std::chrono::milliseconds FlushWatchInterval{50};

bool IsDecimal(const std::string& Text) {
    return !Text.empty() &&
           std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; });
}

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

std::string ErrnoText(int Errno) {
    return std::strerror(Errno);
}

} // namespace

TResolved ResolveWithSystem(const std::string& Addr, const std::string& Port) {
    if (Addr.empty())
        return {std::nullopt, "no address given"};
    if (Port.empty())
        return {std::nullopt, "no port given"};

    addrinfo Hints{};
    Hints.ai_family = AF_INET;
    Hints.ai_socktype = SOCK_STREAM;
    Hints.ai_protocol = IPPROTO_TCP;

    uint16_t PortNumber = 0;
    if (IsDecimal(Port)) {
        const unsigned long Value = Port.size() <= 5 ? std::stoul(Port) : 0;
        if (Value < 1 || Value > 65535)
            return {std::nullopt, "port " + Port + " is not between 1 and 65535"};
        PortNumber = static_cast<uint16_t>(Value);
    } else {
        // A service name from the services file; no host is named, so nothing is looked up.
        addrinfo* Services = nullptr;
        const int Result = ::getaddrinfo(nullptr, Port.c_str(), &Hints, &Services);
        if (Result != 0 || Services == nullptr)
            return {std::nullopt, "unknown port or service \"" + Port + "\""};
        PortNumber = ntohs(reinterpret_cast<const sockaddr_in*>(Services->ai_addr)->sin_port);
        ::freeaddrinfo(Services);
    }

    // A numeric address first, so that it never becomes a name query.
    addrinfo* Hosts = nullptr;
    Hints.ai_flags = AI_NUMERICHOST;
    int Result = ::getaddrinfo(Addr.c_str(), nullptr, &Hints, &Hosts);
    if (Result == EAI_NONAME) {
        Hints.ai_flags = 0;
        Result = ::getaddrinfo(Addr.c_str(), nullptr, &Hints, &Hosts);
    }
    if (Result != 0 || Hosts == nullptr)
        return {std::nullopt, "cannot resolve \"" + Addr + "\": " + ::gai_strerror(Result)};
    sockaddr_in Endpoint{};
    std::memcpy(&Endpoint, Hosts->ai_addr, sizeof Endpoint);
    ::freeaddrinfo(Hosts);
    Endpoint.sin_port = htons(PortNumber);
    return {Endpoint, {}};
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

TLineSocket::~TLineSocket() {
    QuitFlushLoops();
    delete FReadNotifier;
    delete FWriteNotifier;
    if (FFd >= 0)
        ::close(FFd);
}

void TLineSocket::RequireClosedFor(const char* What, const std::string& Current,
                                   const std::string& Wanted) {
    if (Wanted != Current && FState != TSocketState::wsClosed)
        throw ESocketException(std::string("Cannot change ") + What + " to \"" + Wanted +
                               "\" while the socket is not closed");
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
        throw ESocketException("Cannot connect to " + FAddr + " port " + FPort + ": " +
                               Resolved.Error);

    const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (Fd < 0)
        throw ESocketException("Cannot connect: no socket can be made: " + ErrnoText(errno));
    FFd = Fd;
    ++FSerial;
    FState = TSocketState::wsConnecting;
    FFramer.Clear();
    FSendQueue.clear();
    FSendOffset = 0;
    FPeerEnded = false;
    FPeerEndError = 0;

    const sockaddr_in Endpoint = *Resolved.Endpoint;
    const int Result = ::connect(Fd, reinterpret_cast<const sockaddr*>(&Endpoint), sizeof Endpoint);
    // An interrupted non-blocking connect goes on in the background, like one in progress.
    if (Result == 0 || errno == EINPROGRESS || errno == EINTR) {
        FWriteNotifier = new QSocketNotifier(Fd, QSocketNotifier::Write, this);
        connect(FWriteNotifier, &QSocketNotifier::activated, this, &TLineSocket::OnWritable);
    } else {
        FailAttemptLater(errno);
    }
}

void TLineSocket::FailAttemptLater(int Errno) {
    // The outcome of an attempt is always an event, even when the system knew it at once.
    FFailErrno = Errno;
    FFailTimer.start();
}

void TLineSocket::ReportFailedAttempt() {
    const uint64_t Serial = FSerial;
    const uint16_t ErrCode = WinsockErrorFromErrno(FFailErrno);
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
    int Error = 0;
    socklen_t Length = sizeof Error;
    if (::getsockopt(FFd, SOL_SOCKET, SO_ERROR, &Error, &Length) < 0)
        Error = errno;
    if (Error != 0) {
        FFailErrno = Error;
        ReportFailedAttempt();
        return;
    }
    FState = TSocketState::wsConnected;
    // Needed again only while something is queued.
    FWriteNotifier->setEnabled(false);
    FReadNotifier = new QSocketNotifier(FFd, QSocketNotifier::Read, this);
    connect(FReadNotifier, &QSocketNotifier::activated, this, &TLineSocket::OnReadable);
    if (OnSessionConnected)
        OnSessionConnected(0);
}

void TLineSocket::OnReadable() {
    if (FState != TSocketState::wsConnected || FPeerEnded)
        return;
    // Read data is in the framer before any handler runs, so one buffer serves every socket.
    static thread_local std::array<char, ReadChunk> Buffer;
    ssize_t Count = 0;
    do {
        Count = ::recv(FFd, Buffer.data(), Buffer.size(), 0);
    } while (Count < 0 && errno == EINTR);
    if (Count > 0) {
        FFramer.Feed(std::string_view(Buffer.data(), static_cast<size_t>(Count)));
    } else if (Count == 0) {
        FPeerEnded = true;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return;
    } else {
        FPeerEnded = true;
        FPeerEndError = WinsockErrorFromErrno(errno);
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
            if (Serial != FSerial)
                return;
            FHasCurrentPiece = false;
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
    const ssize_t Written = WriteNow(Data);
    if (Written < 0)
        return -1;
    const auto Sent = static_cast<size_t>(Written);
    FSentTotal += Sent;
    if (Sent < Data.size()) {
        FSendQueue.assign(Data.substr(Sent));
        FSendOffset = 0;
        FWriteNotifier->setEnabled(true);
    }
    if (Sent > 0 && OnSendData)
        OnSendData(0);
    return Taken;
}

ssize_t TLineSocket::WriteNow(std::string_view Data) {
    size_t Sent = 0;
    while (Sent < Data.size()) {
        const ssize_t Count = ::send(FFd, Data.data() + Sent, Data.size() - Sent, MSG_NOSIGNAL);
        if (Count > 0) {
            Sent += static_cast<size_t>(Count);
            continue;
        }
        if (Count < 0 && errno == EINTR)
            continue;
        if (Count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        CloseSocket(WinsockErrorFromErrno(errno));
        return -1;
    }
    return static_cast<ssize_t>(Sent);
}

void TLineSocket::WriteQueue() {
    const ssize_t Written =
        WriteNow(std::string_view(FSendQueue).substr(FSendOffset, QueuedBytes()));
    if (Written < 0)
        return;
    const auto Sent = static_cast<size_t>(Written);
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
    if (!Alive)
        return;
    FFlushLoops.erase(std::remove(FFlushLoops.begin(), FFlushLoops.end(), &Loop),
                      FFlushLoops.end());
}

void TLineSocket::QuitFlushLoops() {
    for (QEventLoop* Loop : FFlushLoops)
        Loop->quit();
}

void TLineSocket::Close() {
    if (FState == TSocketState::wsClosed)
        return;
    if (FState == TSocketState::wsConnected)
        ::shutdown(FFd, SHUT_WR);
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
    FDeliveryTimer.stop();
    FFailTimer.stop();
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    FState = TSocketState::wsClosed;
    ++FSerial;
    FAddr.clear();
    FPort.clear();
    FFramer.Clear();
    FCurrentPiece.clear();
    FCurrentOffset = 0;
    FHasCurrentPiece = false;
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

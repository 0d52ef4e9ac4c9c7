/*
 * Wraps the POSIX socket calls, keeping no state but the thread's errno. A handle from
 * OpenStreamSocket goes through StartConnect and, once writable, PendingConnectError, then serves
 * SendSome and ReceiveSome until CloseSocketHandle. Failures are turned into Winsock numbers from
 * errno, which must be read before another call overwrites it.
 */
#include "platform/socket/SocketCalls.h"

#include "platform/socket/WinsockErrors.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/sockios.h>
#endif

namespace {

int Descriptor(TSocketHandle Socket) {
    return static_cast<int>(Socket);
}

// Call it straight after the failed call, while errno is still that call's.
TTransfer FailedTransfer() {
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return {0, true, 0};
    return {0, false, WinsockErrorFromErrno(errno)};
}

} // namespace

int NetworkStartError() {
    return 0;
}

TSocketHandle OpenStreamSocket() {
    // Setting both flags at creation leaves no moment in which another thread's fork and exec
    // could inherit the descriptor.
    const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return Fd < 0 ? InvalidSocketHandle : Fd;
}

uint16_t StartConnect(TSocketHandle Socket, TIPv4Endpoint Endpoint) {
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(Endpoint.Address);
    Address.sin_port = htons(Endpoint.Port);
    const int Result =
        ::connect(Descriptor(Socket), reinterpret_cast<const sockaddr*>(&Address), sizeof Address);
    // An interrupted non-blocking connect goes on in the background, like one in progress.
    if (Result == 0 || errno == EINPROGRESS || errno == EINTR)
        return 0;
    return WinsockErrorFromErrno(errno);
}

uint16_t PendingConnectError(TSocketHandle Socket) {
    int Error = 0;
    socklen_t Length = sizeof Error;
    // Reading SO_ERROR also clears it, so a second call would miss the error.
    if (::getsockopt(Descriptor(Socket), SOL_SOCKET, SO_ERROR, &Error, &Length) < 0)
        Error = errno;
    return WinsockErrorFromErrno(Error);
}

TTransfer SendSome(TSocketHandle Socket, const char* Data, size_t Size) {
    for (;;) {
        // The kernel may take only part: 600 of 1000 bytes gives Count 600, and the caller must
        // keep the other 400.
        const ssize_t Count = ::send(Descriptor(Socket), Data, Size, MSG_NOSIGNAL);
        if (Count >= 0)
            return {static_cast<size_t>(Count), false, 0};
        if (errno != EINTR)
            return FailedTransfer();
    }
}

TTransfer ReceiveSome(TSocketHandle Socket, char* Buffer, size_t Size) {
    for (;;) {
        const ssize_t Count = ::recv(Descriptor(Socket), Buffer, Size, 0);
        // Size must not be 0, or the resulting 0 would look like the peer's end.
        if (Count >= 0)
            return {static_cast<size_t>(Count), false, 0};
        if (errno != EINTR)
            return FailedTransfer();
    }
}

std::optional<size_t> UnacknowledgedBytes(TSocketHandle Socket) {
#ifdef __linux__
    // Linux counts here what was written and not yet acknowledged, sent or not.
    int Count = 0;
    if (::ioctl(Descriptor(Socket), SIOCOUTQ, &Count) < 0 || Count < 0)
        return std::nullopt;
    return static_cast<size_t>(Count);
#else
    static_cast<void>(Socket);
    return std::nullopt;
#endif
}

void ShutDownSending(TSocketHandle Socket) {
    ::shutdown(Descriptor(Socket), SHUT_WR);
}

void ResetOnClose(TSocketHandle Socket) {
    // On, with zero seconds; it acts only at close, so set it before CloseSocketHandle.
    const linger ZeroLinger{1, 0};
    ::setsockopt(Descriptor(Socket), SOL_SOCKET, SO_LINGER, &ZeroLinger, sizeof ZeroLinger);
}

void CloseSocketHandle(TSocketHandle Socket) {
    ::close(Descriptor(Socket));
}

uint16_t LastSocketError() {
    return WinsockErrorFromErrno(errno);
}

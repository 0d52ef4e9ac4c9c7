#include "platform/socket/SocketCalls.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>

namespace {

// Winsock is started once, at the first call that needs it, and stays up for the process's life.
// Its result is kept: when it failed, every later call reports that error.
int WinsockStartError() {
    static const int Error = [] {
        WSADATA Data{};
        return WSAStartup(MAKEWORD(2, 2), &Data);
    }();
    return Error;
}

SOCKET Native(TSocketHandle Socket) {
    return static_cast<SOCKET>(Socket);
}

uint16_t ErrorNumber(int Error) {
    return static_cast<uint16_t>(Error);
}

TTransfer FailedTransfer() {
    const int Error = WSAGetLastError();
    if (Error == WSAEWOULDBLOCK)
        return {0, true, 0};
    return {0, false, ErrorNumber(Error)};
}

int ChunkSize(size_t Size) {
    return static_cast<int>(std::min<size_t>(Size, INT_MAX));
}

} // namespace

int NetworkStartError() {
    return WinsockStartError();
}

TSocketHandle OpenStreamSocket() {
    if (WinsockStartError() != 0)
        return InvalidSocketHandle;
    const SOCKET Socket =
        ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (Socket == INVALID_SOCKET)
        return InvalidSocketHandle;
    u_long NonBlocking = 1;
    if (::ioctlsocket(Socket, FIONBIO, &NonBlocking) != 0) {
        const int Error = WSAGetLastError();
        ::closesocket(Socket);
        WSASetLastError(Error);
        return InvalidSocketHandle;
    }
    return static_cast<TSocketHandle>(Socket);
}

uint16_t StartConnect(TSocketHandle Socket, TIPv4Endpoint Endpoint) {
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(Endpoint.Address);
    Address.sin_port = htons(Endpoint.Port);
    if (::connect(Native(Socket), reinterpret_cast<const sockaddr*>(&Address), sizeof Address) == 0)
        return 0;
    // A non-blocking connect under way says "would block"; its outcome comes with writability.
    const int Error = WSAGetLastError();
    if (Error != WSAEWOULDBLOCK)
        return ErrorNumber(Error);
    // Winsock marks a failed connect as an exception, not as writability, and a failure that came
    // before the event loop asked to hear of the socket is not always announced afterwards (a
    // refusal on loopback comes at once). So a failure already known is reported now.
    fd_set Failed;
    FD_ZERO(&Failed);
    FD_SET(Native(Socket), &Failed);
    timeval NoWait{0, 0};
    if (::select(0, nullptr, nullptr, &Failed, &NoWait) == 1)
        return PendingConnectError(Socket);
    return 0;
}

uint16_t PendingConnectError(TSocketHandle Socket) {
    int Error = 0;
    int Length = sizeof Error;
    if (::getsockopt(Native(Socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&Error),
                     &Length) != 0)
        Error = WSAGetLastError();
    return ErrorNumber(Error);
}

// Winsock raises no signal when the peer has gone, and its calls are not interrupted.
TTransfer SendSome(TSocketHandle Socket, const char* Data, size_t Size) {
    const int Count = ::send(Native(Socket), Data, ChunkSize(Size), 0);
    if (Count == SOCKET_ERROR)
        return FailedTransfer();
    return {static_cast<size_t>(Count), false, 0};
}

TTransfer ReceiveSome(TSocketHandle Socket, char* Buffer, size_t Size) {
    const int Count = ::recv(Native(Socket), Buffer, ChunkSize(Size), 0);
    if (Count == SOCKET_ERROR)
        return FailedTransfer();
    return {static_cast<size_t>(Count), false, 0};
}

std::optional<size_t> UnacknowledgedBytes(TSocketHandle /*Socket*/) {
    // Winsock tells the bytes in flight (SIO_TCP_INFO), but not those still waiting in its send
    // buffer behind them, so how much it holds is not known.
    return std::nullopt;
}

void ShutDownSending(TSocketHandle Socket) {
    ::shutdown(Native(Socket), SD_SEND);
}

void ResetOnClose(TSocketHandle Socket) {
    const linger ZeroLinger{1, 0};
    ::setsockopt(Native(Socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&ZeroLinger),
                 sizeof ZeroLinger);
}

void CloseSocketHandle(TSocketHandle Socket) {
    ::closesocket(Native(Socket));
}

uint16_t LastSocketError() {
    if (const int Error = WinsockStartError(); Error != 0)
        return ErrorNumber(Error);
    return ErrorNumber(WSAGetLastError());
}

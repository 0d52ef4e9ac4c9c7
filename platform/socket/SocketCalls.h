// The operating-system calls under the line-mode socket, one source file per system
// (SocketCallsPosix.cpp, SocketCallsWindows.cpp), with errors as Winsock numbers on every system.
// Internal to the socket library, whose framing, queueing and events know nothing of the system.
#pragma once

#include "platform/socket/SocketTypes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// 0 when the system's network API is ready for use, else its error. Any call here may be the
// process's first network call: the Windows side starts Winsock at the first, once, and keeps the
// outcome for the process's life.
int NetworkStartError();

// The port of a service name from the system's services file; nothing is looked up on the network.
// This look-up and LookUpHost are the same on both systems (AddressLookup.cpp).
std::optional<uint16_t> LookUpServicePort(const std::string& Service);

// An IPv4 address (host byte order) for a numeric address or, failing that, a host name, whose
// look-up waits for the system's resolver; the reason in Error when there is none.
struct THostLookup {
    std::optional<uint32_t> Address;
    std::string Error;
};
THostLookup LookUpHost(const std::string& Host);

// A non-blocking IPv4 TCP socket not inherited by child processes; InvalidSocketHandle when none
// can be made, with the reason in LastSocketError.
TSocketHandle OpenStreamSocket();

// Starts the TCP connect: 0 when it is under way or already done (the socket then becomes
// writable), else the Winsock error the system gave at once.
uint16_t StartConnect(TSocketHandle Socket, TIPv4Endpoint Endpoint);

// After a connect made the socket writable: 0 when it succeeded, else its Winsock error.
uint16_t PendingConnectError(TSocketHandle Socket);

// What one send or receive call did: Count bytes moved; or none, because the call would block, or
// with the connection's Winsock error. A receive of nothing, without either, is the peer's end.
struct TTransfer {
    size_t Count = 0;
    bool WouldBlock = false;
    uint16_t Error = 0;
};
// Never raises a signal when the peer has gone; an interrupted call is retried.
TTransfer SendSome(TSocketHandle Socket, const char* Data, size_t Size);
TTransfer ReceiveSome(TSocketHandle Socket, char* Buffer, size_t Size);

// The bytes sent on a connected socket that the peer's system has not yet acknowledged: still in
// this system's send buffer or on their way. Nothing when the system cannot tell.
std::optional<size_t> UnacknowledgedBytes(TSocketHandle Socket);

void ShutDownSending(TSocketHandle Socket);
// Makes the socket's close a reset (a zero linger): what the system still holds to send is
// dropped, and the peer's system reports the stream as cut rather than ended.
void ResetOnClose(TSocketHandle Socket);
void CloseSocketHandle(TSocketHandle Socket);

// The Winsock number of the error the last failed call of this thread left.
uint16_t LastSocketError();

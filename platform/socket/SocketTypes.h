// The types that the line socket and the system calls under it share: a socket of the system,
// the session states, the socket's exception and an IPv4 endpoint.
#pragma once

#include <cstdint>
#include <stdexcept>

// A socket of the system: a descriptor, or a Windows SOCKET (QSocketNotifier takes the same type).
using TSocketHandle = std::intptr_t;
inline constexpr TSocketHandle InvalidSocketHandle = -1;

enum class TSocketState { wsClosed, wsConnecting, wsConnected };

class ESocketException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An IPv4 address and a TCP port, both in host byte order.
struct TIPv4Endpoint {
    uint32_t Address = 0;
    uint16_t Port = 0;
};

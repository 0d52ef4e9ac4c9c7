// Service and host look-ups through getaddrinfo, which every system has; only the headers and
// the error text's function differ.
#include "platform/socket/SocketCalls.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace {

// Restricting results to IPv4 is what makes the casts to sockaddr_in in both look-ups valid;
// another family would be misread.
addrinfo StreamHints() {
    addrinfo Hints{};
    Hints.ai_family = AF_INET;
    Hints.ai_socktype = SOCK_STREAM;
    Hints.ai_protocol = IPPROTO_TCP;
    return Hints;
}

std::string LookUpErrorText(int Result) {
#ifdef _WIN32
    return ::gai_strerrorA(Result);
#else
    return ::gai_strerror(Result);
#endif
}

} // namespace

std::optional<uint16_t> LookUpServicePort(const std::string& Service) {
    if (NetworkStartError() != 0)
        return std::nullopt;
    const addrinfo Hints = StreamHints();
    addrinfo* Services = nullptr;
    // With no host given, only the service name is looked up. A failed network start and an
    // unknown service both end as nullopt, so the caller cannot tell them apart.
    if (::getaddrinfo(nullptr, Service.c_str(), &Hints, &Services) != 0 || Services == nullptr)
        return std::nullopt;
    // Only the first entry is used, and its port is copied out in host order before the list is
    // freed: bytes 0x00 0x50 give 80.
    const uint16_t Port = ntohs(reinterpret_cast<const sockaddr_in*>(Services->ai_addr)->sin_port);
    ::freeaddrinfo(Services);
    return Port;
}

THostLookup LookUpHost(const std::string& Host) {
    if (const int Error = NetworkStartError(); Error != 0)
        return {std::nullopt, "Winsock cannot start, error #" + std::to_string(Error)};
    // A numeric address first, so that it never becomes a name query.
    addrinfo Hints = StreamHints();
    Hints.ai_flags = AI_NUMERICHOST;
    addrinfo* Hosts = nullptr;
    int Result = ::getaddrinfo(Host.c_str(), nullptr, &Hints, &Hosts);
    // EAI_NONAME here means the text is not a numeric address, so a name query follows; any other
    // error is reported without one.
    if (Result == EAI_NONAME) {
        Hints.ai_flags = 0;
        Result = ::getaddrinfo(Host.c_str(), nullptr, &Hints, &Hosts);
    }
    if (Result != 0 || Hosts == nullptr)
        return {std::nullopt, LookUpErrorText(Result)};
    const uint32_t Address =
        ntohl(reinterpret_cast<const sockaddr_in*>(Hosts->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(Hosts);
    return {Address, {}};
}

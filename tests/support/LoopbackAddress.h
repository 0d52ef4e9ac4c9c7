// What the guards of both systems ask of an address before a connect or a send goes out: whether
// it is on loopback (127.0.0.0/8, ::1, or ::ffff:127.x.y.z), and how to name it when it is not.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstddef>

// Local sockets (X11, D-Bus) and netlink never leave a Linux machine; Winsock has nothing that
// the guard should let through unread.
enum class TOtherFamilies { Pass, Refuse };

inline bool IsLoopbackAddress(const sockaddr* Address, size_t Length, TOtherFamilies Others) {
    if (Address == nullptr)
        return true;
    if (Address->sa_family == AF_INET && Length >= sizeof(sockaddr_in)) {
        const auto* V4 = reinterpret_cast<const sockaddr_in*>(Address);
        return (ntohl(V4->sin_addr.s_addr) >> 24) == 127;
    }
    if (Address->sa_family == AF_INET6 && Length >= sizeof(sockaddr_in6)) {
        const auto* V6 = reinterpret_cast<const sockaddr_in6*>(Address);
        if (IN6_IS_ADDR_LOOPBACK(&V6->sin6_addr))
            return true;
        if (IN6_IS_ADDR_V4MAPPED(&V6->sin6_addr))
            return V6->sin6_addr.s6_addr[12] == 127;
        return false;
    }
    // An IP address too short to read is no loopback address, whatever the other families do.
    if (Address->sa_family == AF_INET || Address->sa_family == AF_INET6)
        return false;
    return Others == TOtherFamilies::Pass;
}

// The address as text into Text ("?" when it is no IP address), and its port.
inline unsigned DescribeAddress(const sockaddr* Address, char (&Text)[INET6_ADDRSTRLEN]) {
    Text[0] = '?';
    Text[1] = '\0';
    if (Address->sa_family == AF_INET) {
        const auto* V4 = reinterpret_cast<const sockaddr_in*>(Address);
        inet_ntop(AF_INET, &V4->sin_addr, Text, sizeof Text);
        return ntohs(V4->sin_port);
    }
    if (Address->sa_family == AF_INET6) {
        const auto* V6 = reinterpret_cast<const sockaddr_in6*>(Address);
        inet_ntop(AF_INET6, &V6->sin6_addr, Text, sizeof Text);
        return ntohs(V6->sin6_port);
    }
    return 0;
}

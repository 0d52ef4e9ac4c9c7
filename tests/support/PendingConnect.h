// A loopback port whose connects stay pending: a listener that never accepts, with its backlog
// filled first. The kernel drops further SYNs, so a new attempt waits until it is abandoned.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

class TPendingConnectPort {
public:
    TPendingConnectPort() {
        FListener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FListener, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
        ::listen(FListener, 0);
        socklen_t Length = sizeof Address;
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&Address), &Length);
        FPort = ntohs(Address.sin_port);
        // A backlog of 0 still queues one connection; fill it, and the next attempts wait.
        for (int Filler = 0; Filler < 2; ++Filler) {
            const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
            FFillers.push_back(Fd);
        }
        ::usleep(50'000);
    }
    ~TPendingConnectPort() {
        for (const int Fd : FFillers)
            ::close(Fd);
        ::close(FListener);
    }
    uint16_t Port() const { return FPort; }

private:
    int FListener = -1;
    uint16_t FPort = 0;
    std::vector<int> FFillers;
};

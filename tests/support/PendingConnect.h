// A loopback port whose connects stay pending: a listener that never accepts, with its backlog
// filled first. The kernel drops further SYNs, so a new attempt waits until it is abandoned.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

class TPendingConnectPort {
public:
#ifdef _WIN32
    using TNativeSocket = SOCKET;
#else
    using TNativeSocket = int;
#endif

    TPendingConnectPort() {
#ifdef _WIN32
        WSADATA Data{};
        WSAStartup(MAKEWORD(2, 2), &Data);
#endif
        FListener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
#ifdef _WIN32
        int Length = sizeof Address;
#else
        socklen_t Length = sizeof Address;
#endif
        if (::bind(FListener, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 ||
            ::listen(FListener, 0) != 0 ||
            ::getsockname(FListener, reinterpret_cast<sockaddr*>(&Address), &Length) != 0) {
            CloseNative(FListener);
#ifdef _WIN32
            WSACleanup();
#endif
            throw std::runtime_error("no pending-connect port on loopback");
        }
        FPort = ntohs(Address.sin_port);
        // A backlog of 0 still queues one connection; fill it, and the next attempts wait.
        for (int Filler = 0; Filler < 2; ++Filler) {
            const TNativeSocket Socket = ::socket(AF_INET, SOCK_STREAM, 0);
            MakeNonBlocking(Socket);
            // A non-blocking connect is in progress when it returns; the attempt fills the queue.
            (void)::connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
            FFillers.push_back(Socket);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~TPendingConnectPort() {
        for (const TNativeSocket Socket : FFillers)
            CloseNative(Socket);
        CloseNative(FListener);
#ifdef _WIN32
        WSACleanup();
#endif
    }
    uint16_t Port() const {
        return FPort;
    }

private:
    static void MakeNonBlocking(TNativeSocket Socket) {
#ifdef _WIN32
        u_long NonBlocking = 1;
        ::ioctlsocket(Socket, FIONBIO, &NonBlocking);
#else
        ::fcntl(Socket, F_SETFL, ::fcntl(Socket, F_GETFL) | O_NONBLOCK);
#endif
    }
    static void CloseNative(TNativeSocket Socket) {
#ifdef _WIN32
        ::closesocket(Socket);
#else
        ::close(Socket);
#endif
    }

    TNativeSocket FListener{};
    uint16_t FPort = 0;
    std::vector<TNativeSocket> FFillers;
};

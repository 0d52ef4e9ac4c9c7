// The guard inside every Windows test program: a Winsock connect or datagram beyond loopback
// never reaches Winsock, whether the program itself, the terminal's socket or Qt's network library
// makes it.
#include "app/TForm1.h"
#include "platform/socket/LineSocket.h"
#include "tests/support/LoopbackOnly.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpSocket>

#include <winsock2.h>
#include <ws2tcpip.h>

namespace {

// Holds Winsock open for a scope. Winsock counts startups and cleanups per process, so this can
// nest with another user of the library.
class TWinsock {
public:
    TWinsock() {
        WSADATA Data{};
        WSAStartup(MAKEWORD(2, 2), &Data);
    }
    ~TWinsock() { WSACleanup(); }
};

sockaddr_in Endpoint(const char* Address, uint16_t Port) {
    sockaddr_in Target{};
    Target.sin_family = AF_INET;
    Target.sin_port = htons(Port);
    inet_pton(AF_INET, Address, &Target.sin_addr);
    return Target;
}

// The Winsock error of a blocking connect, 0 when it connected.
int ConnectTo(const char* Address, uint16_t Port) {
    // Declared first so that it is destroyed last, after the socket calls that need Winsock
    // running.
    const TWinsock Winsock;
    const SOCKET Socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const sockaddr_in Target = Endpoint(Address, Port);
    const int Result = ::connect(Socket, reinterpret_cast<const sockaddr*>(&Target), sizeof Target);
    // Read before closesocket, which may replace the thread's last error.
    const int Error = Result == 0 ? 0 : WSAGetLastError();
    ::closesocket(Socket);
    return Error;
}

class TWinsockGuard : public testing::Test {
protected:
    void SetUp() override {
        // Outside such a network a guard that failed would let these calls really leave the
        // machine, so the tests are skipped before their bodies run.
        if (!InLoopbackOnlyNetwork())
            GTEST_SKIP() << NotInLoopbackOnlyNetwork;
        // This style runs the program afresh for each death statement, so the child builds its own
        // guard before main.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(TWinsockGuard, RefusesAndFailsAConnectToTheDefaultBoardAddress) {
    // The abort ends only the child process; the pattern is matched against what it wrote to
    // stderr.
    EXPECT_DEATH(ConnectTo(DefaultBoardAddress, 1020),
                 "netguard: refused connect to 192.168.1.177 port 1020");
}

TEST_F(TWinsockGuard, RefusesTheTerminalSocketsConnect) {
    EXPECT_DEATH(
        {
            TLineSocket Socket;
            Socket.SetAddr(DefaultBoardAddress);
            Socket.SetPort("1020");
            Socket.Connect();
        },
        "netguard: refused connect to 192.168.1.177 port 1020");
}

// Qt calls WSAConnect from its own module, so this shows that import tables beyond the program's
// are rewritten.
TEST_F(TWinsockGuard, RefusesAConnectThroughQtsNetworkLibrary) {
    EXPECT_DEATH(
        {
            QTcpSocket Socket;
            Socket.connectToHost(QHostAddress(QString::fromLatin1(DefaultBoardAddress)), 1020);
            Socket.waitForConnected(5000);
        },
        "netguard: refused WSAConnect to 192.168.1.177 port 1020");
}

// A datagram needs no connect, so sendto has to be checked by itself.
TEST_F(TWinsockGuard, RefusesADatagramBeyondLoopback) {
    EXPECT_DEATH(
        {
            const TWinsock Winsock;
            const SOCKET Socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
            const sockaddr_in Target = Endpoint(DefaultBoardAddress, 53);
            ::sendto(Socket, "q", 1, 0, reinterpret_cast<const sockaddr*>(&Target), sizeof Target);
        },
        "netguard: refused sendto to 192.168.1.177 port 53");
}

// The death tests alone would also pass with a guard that refused everything.
TEST_F(TWinsockGuard, LetsLoopbackThrough) {
    // Nothing listens on port 1 of loopback: Winsock itself answers, with a refusal.
    EXPECT_EQ(ConnectTo("127.0.0.1", 1), WSAECONNREFUSED);
}

} // namespace

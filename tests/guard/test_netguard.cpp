// The guard that every test binary carries: a connect beyond loopback never reaches the system.
#include "app/TForm1.h"
#include "tests/support/LoopbackOnly.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Returns what connect() returned and leaves connect()'s errno for the caller, so a test can check
// both after the socket is closed.
int ConnectTo(const char* Address, uint16_t Port) {
    const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Target{};
    Target.sin_family = AF_INET;
    Target.sin_port = htons(Port);
    inet_pton(AF_INET, Address, &Target.sin_addr);
    const int Result = ::connect(Fd, reinterpret_cast<const sockaddr*>(&Target), sizeof Target);
    // Saved before close(), which may set errno itself; without the copy the loopback test could
    // read the wrong error.
    const int Error = errno;
    ::close(Fd);
    errno = Error;
    return Result;
}

TEST(NetGuard, RefusesAndFailsAConnectToTheDefaultBoardAddress) {
    if (!InLoopbackOnlyNetwork())
        GTEST_SKIP() << NotInLoopbackOnlyNetwork;
    // The threadsafe style starts the test binary afresh for the child instead of only forking, so
    // the child does not inherit a half-copied multithreaded process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, which has to die and print text matching the pattern;
    // the test process itself carries on.
    EXPECT_DEATH(ConnectTo(DefaultBoardAddress, 1020), "netguard: refused connect to 192");
}

TEST(NetGuard, RefusesADatagramBeyondLoopback) {
    if (!InLoopbackOnlyNetwork())
        GTEST_SKIP() << NotInLoopbackOnlyNetwork;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            const int Fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in Target{};
            Target.sin_family = AF_INET;
            Target.sin_port = htons(53);
            inet_pton(AF_INET, DefaultBoardAddress, &Target.sin_addr);
            ::sendto(Fd, "q", 1, 0, reinterpret_cast<const sockaddr*>(&Target), sizeof Target);
        },
        "netguard: refused sendto");
}

TEST(NetGuard, LetsLoopbackThrough) {
    // Nothing listens on port 1 of loopback: the system itself answers, with a refusal.
    EXPECT_EQ(ConnectTo("127.0.0.1", 1), -1);
    // Depends on ConnectTo putting errno back after its close().
    EXPECT_EQ(errno, ECONNREFUSED);
}

} // namespace

// The test run's last line of defence against traffic beyond loopback: every test binary links
// this library (and child processes get it through LD_PRELOAD), so its connect, sendto and
// sendmsg come before the C library's. A call aimed at any address outside 127.0.0.0/8 and ::1 is
// refused before it reaches the system, and the process aborts, so the test that made it fails.
#include "tests/support/LoopbackAddress.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool IsLoopback(const sockaddr* Address, socklen_t Length) {
    return IsLoopbackAddress(Address, Length, TOtherFamilies::Pass);
}

[[noreturn]] void Refuse(const char* Call, const sockaddr* Address) {
    char Text[INET6_ADDRSTRLEN];
    const unsigned Port = DescribeAddress(Address, Text);
    char Message[200];
    const int Length = std::snprintf(Message, sizeof Message,
                                     "netguard: refused %s to %s port %u: tests stay on loopback\n",
                                     Call, Text, Port);
    if (Length > 0)
        (void)!write(STDERR_FILENO, Message, static_cast<size_t>(Length));
    std::abort();
}

template <typename TFunction> TFunction Next(const char* Name) {
    return reinterpret_cast<TFunction>(dlsym(RTLD_NEXT, Name));
}

} // namespace

extern "C" int connect(int Fd, const sockaddr* Address, socklen_t Length) {
    if (!IsLoopback(Address, Length))
        Refuse("connect", Address);
    static const auto Real = Next<int (*)(int, const sockaddr*, socklen_t)>("connect");
    return Real(Fd, Address, Length);
}

extern "C" ssize_t sendto(int Fd, const void* Buffer, size_t Length, int Flags,
                          const sockaddr* Address, socklen_t AddressLength) {
    if (!IsLoopback(Address, AddressLength))
        Refuse("sendto", Address);
    static const auto Real =
        Next<ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t)>("sendto");
    return Real(Fd, Buffer, Length, Flags, Address, AddressLength);
}

extern "C" ssize_t sendmsg(int Fd, const msghdr* Message, int Flags) {
    if (Message != nullptr &&
        !IsLoopback(static_cast<const sockaddr*>(Message->msg_name), Message->msg_namelen))
        Refuse("sendmsg", static_cast<const sockaddr*>(Message->msg_name));
    static const auto Real = Next<ssize_t (*)(int, const msghdr*, int)>("sendmsg");
    return Real(Fd, Message, Flags);
}

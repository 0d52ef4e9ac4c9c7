// The error numbers the session events carry: the Winsock numbers the log shows on every system.
#include "platform/socket/WinsockErrors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Rows are checked one by one under their own trace, so a failure names its case and the rest
// still run. EPIPE and ECONNRESET both give 10054, so a Winsock number can't be mapped back to one
// errno. The fallback row adds to the system's own EINVAL: where that is 22, 10022 is expected.
// Zero must bypass the fallback, or success would be reported as 10000.
TEST(WinsockErrors, MapsErrnoToTheWinsockNumbers) {
    const struct {
        const char* Name;
        int Errno;
        uint16_t Winsock;
    } Cases[] = {
        {"refused", ECONNREFUSED, 10061},
        {"timed out", ETIMEDOUT, 10060},
        {"no route to host", EHOSTUNREACH, 10065},
        {"network unreachable", ENETUNREACH, 10051},
        {"reset", ECONNRESET, 10054},
        {"broken pipe reads as a reset", EPIPE, 10054},
        {"aborted", ECONNABORTED, 10053},
        {"not connected", ENOTCONN, 10057},
        {"network down", ENETDOWN, 10050},
        {"host down", EHOSTDOWN, 10064},
        {"address not available", EADDRNOTAVAIL, 10049},
        {"address in use", EADDRINUSE, 10048},
        {"access denied", EACCES, 10013},
        {"no buffer space", ENOBUFS, 10055},
        {"too many open files", EMFILE, 10024},
        {"anything else is 10000 plus errno", EINVAL, static_cast<uint16_t>(10000 + EINVAL)},
        {"no error stays no error", 0, 0},
    };
    for (const auto& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        EXPECT_EQ(WinsockErrorFromErrno(Row.Errno), Row.Winsock);
    }
}

} // namespace

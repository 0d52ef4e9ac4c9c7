/*
 * Translates errno values into Winsock numbers through one switch, with no state and no failure
 * result.
 */
#include "platform/socket/WinsockErrors.h"

#include <cerrno>

uint16_t WinsockErrorFromErrno(int Errno) {
    switch (Errno) {
    case 0:
        return 0;
    case ECONNREFUSED:
        return 10061;
    case ETIMEDOUT:
        return 10060;
    case EHOSTUNREACH:
        return 10065;
    case ENETUNREACH:
        return 10051;
    case ECONNRESET:
    // EPIPE comes from writing to a connection whose reading end has gone, so it shares the number
    // of a reset.
    case EPIPE:
        return 10054;
    case ECONNABORTED:
        return 10053;
    case ENOTCONN:
        return 10057;
    case ENETDOWN:
        return 10050;
    case EHOSTDOWN:
        return 10064;
    case EADDRNOTAVAIL:
        return 10049;
    case EADDRINUSE:
        return 10048;
    case EACCES:
        return 10013;
    case ENOBUFS:
        return 10055;
    case EMFILE:
        return 10024;
    default:
        // An errno of 4, for example, becomes 10004.
        return static_cast<uint16_t>(10000 + Errno);
    }
}

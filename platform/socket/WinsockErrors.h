// Session events carry Winsock error numbers, so the log reads the same on every system.
#pragma once

#include <cstdint>

// ECONNREFUSED 10061, ETIMEDOUT 10060, ECONNRESET 10054, ... anything unknown 10000 + errno.
uint16_t WinsockErrorFromErrno(int Errno);

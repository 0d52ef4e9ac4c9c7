// How the bridge reaches its broker, as the command line gives it: the address, the client id,
// and the rules for a password (read from a file or the environment, never from the command
// line, and never sent in the clear beyond this machine unless the user insists).
#pragma once

#include "ctl/Parsed.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr uint16_t DefaultBrokerPort = 1883;

struct TBrokerAddress {
    std::string Host;
    uint16_t Port = DefaultBrokerPort;
};

// HOST, HOST:PORT, or [IPV6]:PORT; port 1 to 65535.
TParsed<TBrokerAddress> ParseBrokerAddress(std::string_view Text);

// 127.0.0.0/8 written as numbers, ::1 and "localhost": the hosts whose traffic stays on this
// machine. A name is not resolved for this, so any other name counts as beyond it.
bool IsLoopbackHost(std::string_view Host);

enum class TTransport { Plain, Tls };
enum class TPlainPassword { Refused, Allowed };

// None when a password may go to Host over Transport; otherwise why not.
std::optional<TRefusal> CheckPasswordTransport(std::string_view Host, TTransport Transport,
                                               TPlainPassword Insecure);

// The password in a password file: its first line, without its line end.
std::string PasswordOfFile(std::string_view Contents);

// "boardctl-<Prefix>-<HostName>", the bridge's client id unless the user gives one.
std::string DefaultClientId(std::string_view Prefix, std::string_view HostName);

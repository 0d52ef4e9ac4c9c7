// How the bridge reaches its brokers, as the command line or a configuration file gives them: the
// list of addresses, the client id, and the rules for a password (read from a file or the
// environment, never from the command line, and never sent in the clear beyond this machine
// unless the user insists).
#pragma once

#include "ctl/Parsed.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr uint16_t DefaultBrokerPort = 1883;

struct TBrokerAddress {
    std::string Host;
    uint16_t Port = DefaultBrokerPort;

    // "Host:Port", or "[Host]:Port" for an IPv6 address, as messages name the broker.
    std::string Shown() const;
    bool operator==(const TBrokerAddress&) const = default;
};

// HOST, HOST:PORT, or [IPV6]:PORT; port 1 to 65535.
TParsed<TBrokerAddress> ParseBrokerAddress(std::string_view Text);

// One address or several, separated by commas (HOST1:1883,HOST2:1883): the brokers in the order
// the bridge tries them. No entry empty, none given twice.
TParsed<std::vector<TBrokerAddress>> ParseBrokerList(std::string_view Text);

// True when a connection to Host stays on this machine, judged as the system will read Host when
// it connects: a numeric address in any form the C library takes (127.1, 0x7f.0.0.1, 0177.0.0.1
// are loopback; 0127.0.0.1 is octal, 87.0.0.1, and is not), ::1 in any spelling, and the name
// "localhost". No name is looked up for this, so any other name counts as beyond this machine.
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

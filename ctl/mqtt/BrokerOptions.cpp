/*
 * Parses broker addresses and lists, judges whether a password may travel to a host, and derives
 * the password and the default client id from their sources. Parsers return either a value or a
 * refusal worded for the user, and the list parser passes on the first refusal it meets. The
 * password check rests on the loopback test, which answers no whenever it cannot tell, so doubt
 * leads to a refusal.
 */
#include "ctl/mqtt/BrokerOptions.h"

#include "platform/socket/SocketCalls.h"
#include "platform/text/QuotedText.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstring>

TParsed<TBrokerAddress> ParseBrokerAddress(std::string_view Text) {
    TBrokerAddress Address;
    std::string_view Host = Text;
    std::string_view Port;
    // Brackets set an IPv6 host's own colons apart from the one before the port: "[::1]:1884"
    // gives host "::1" and port "1884".
    if (Text.starts_with('[')) {
        const size_t Close = Text.find(']');
        if (Close == std::string_view::npos)
            return TRefusal{"broker " + QuoteText(Text) + " lacks its closing ']'"};
        Host = Text.substr(1, Close - 1);
        const std::string_view Rest = Text.substr(Close + 1);
        if (!Rest.empty() && !Rest.starts_with(':'))
            return TRefusal{"broker " + QuoteText(Text) + " is not [ADDRESS]:PORT"};
        if (!Rest.empty())
            Port = Rest.substr(1);
        else
            Port = {};
    } else if (const size_t Colon = Text.rfind(':'); Colon != std::string_view::npos) {
        // The first and last colon differ when there are several, and then it is unclear where the
        // port would begin, as in "::1:1884".
        if (Text.find(':') != Colon)
            return TRefusal{"broker " + QuoteText(Text) + ": write an IPv6 address as [ADDRESS]"};
        Host = Text.substr(0, Colon);
        Port = Text.substr(Colon + 1);
        if (Port.empty())
            return TRefusal{"broker " + QuoteText(Text) + " has an empty port"};
    }
    if (Host.empty())
        return TRefusal{"broker " + QuoteText(Text) + " has no host"};
    Address.Host = std::string(Host);
    // Without a port the default stays. End must reach the end of the text, or "1883x" would pass
    // as 1883, and the range is checked before the cast, which would turn 65536 into 0.
    if (!Port.empty()) {
        unsigned Value = 0;
        const auto [End, Error] = std::from_chars(Port.data(), Port.data() + Port.size(), Value);
        if (Error != std::errc() || End != Port.data() + Port.size() || Value < 1 || Value > 65535)
            return TRefusal{"broker port " + QuoteText(Port) + " is not 1 to 65535"};
        Address.Port = static_cast<uint16_t>(Value);
    }
    return Address;
}

std::string TBrokerAddress::Shown() const {
    // The brackets are put back where the host holds a colon, so the text can be parsed again.
    const std::string Shown = Host.find(':') == std::string::npos ? Host : "[" + Host + "]";
    return Shown + ":" + std::to_string(Port);
}

TParsed<std::vector<TBrokerAddress>> ParseBrokerList(std::string_view Text) {
    std::vector<TBrokerAddress> Brokers;
    const std::string_view Whole = Text;
    while (true) {
        const size_t Comma = Text.find(',');
        const std::string_view Entry = Text.substr(0, Comma);
        // This also catches an empty list and a trailing comma: after "a," the remaining text is
        // empty and is taken as one more entry.
        if (Entry.empty())
            return TRefusal{"the broker list " + QuoteText(Whole) + " has an empty entry"};
        TParsed<TBrokerAddress> Broker = ParseBrokerAddress(Entry);
        if (!Broker)
            return TRefusal{Broker.Reason()};
        // Parsed addresses are compared, so "a" and "a:1883" count as the same broker. Hosts are
        // compared as spelled, without a lookup.
        if (std::find(Brokers.begin(), Brokers.end(), *Broker) != Brokers.end())
            return TRefusal{"broker " + QuoteText(Broker->Shown()) + " is given twice"};
        Brokers.push_back(std::move(*Broker));
        if (Comma == std::string_view::npos)
            return Brokers;
        Text.remove_prefix(Comma + 1);
    }
}

// Returns true just when every address found is loopback; a failed network start or parse gives
// false. A NUL is refused because c_str() would end there and a shorter host would be judged than
// the one given.
bool IsLoopbackHost(std::string_view Host) {
    if (Host == "localhost")
        return true;
    // The parse of getaddrinfo, which the broker client connects through, made numeric only so
    // that no name is looked up.
    if (NetworkStartError() != 0 || Host.find('\0') != std::string_view::npos)
        return false;
    addrinfo Hints{};
    Hints.ai_flags = AI_NUMERICHOST;
    // Naming one socket type keeps getaddrinfo from returning the same address once for each type.
    Hints.ai_socktype = SOCK_STREAM;
    addrinfo* Found = nullptr;
    if (getaddrinfo(std::string(Host).c_str(), nullptr, &Hints, &Found) != 0)
        return false;
    bool Loopback = Found != nullptr;
    for (const addrinfo* Entry = Found; Entry != nullptr; Entry = Entry->ai_next) {
        if (Entry->ai_family == AF_INET) {
            sockaddr_in Address{};
            std::memcpy(&Address, Entry->ai_addr, sizeof Address);
            Loopback = Loopback && (ntohl(Address.sin_addr.s_addr) >> 24) == 127;
        } else if (Entry->ai_family == AF_INET6) {
            sockaddr_in6 Address{};
            std::memcpy(&Address, Entry->ai_addr, sizeof Address);
            static constexpr unsigned char One[16] = {0, 0, 0, 0, 0, 0, 0, 0,
                                                      0, 0, 0, 0, 0, 0, 0, 1};
            Loopback = Loopback && std::memcmp(Address.sin6_addr.s6_addr, One, sizeof One) == 0;
        } else {
            Loopback = false;
        }
    }
    freeaddrinfo(Found);
    return Loopback;
}

std::optional<TRefusal> CheckPasswordTransport(std::string_view Host, TTransport Transport,
                                               TPlainPassword Insecure) {
    // The loopback test comes last, so it runs just when neither TLS nor the user's consent has
    // settled the matter.
    if (Transport == TTransport::Tls || Insecure == TPlainPassword::Allowed || IsLoopbackHost(Host))
        return std::nullopt;
    return TRefusal{"a password would go to " + QuoteText(Host) +
                    " without TLS: give --cafile, or --insecure to send it in the clear"};
}

std::string PasswordOfFile(std::string_view Contents) {
    // Without a newline, find gives npos and the whole text is the line. One '\r' is dropped for
    // files with CRLF ends; spaces stay, as they may belong to the password.
    std::string_view Line = Contents.substr(0, Contents.find('\n'));
    if (Line.ends_with('\r'))
        Line.remove_suffix(1);
    return std::string(Line);
}

std::string DefaultClientId(std::string_view Prefix, std::string_view HostName) {
    // The prefix keeps two bridges on one host apart: an MQTT broker drops the older connection
    // when a second comes with the same client id.
    return "boardctl-" + std::string(Prefix) + "-" + std::string(HostName);
}

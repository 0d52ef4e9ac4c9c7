#include "ctl/mqtt/BrokerOptions.h"

#include <charconv>

TParsed<TBrokerAddress> ParseBrokerAddress(std::string_view Text) {
    TBrokerAddress Address;
    std::string_view Host = Text;
    std::string_view Port;
    if (Text.starts_with('[')) {
        const size_t Close = Text.find(']');
        if (Close == std::string_view::npos)
            return TRefusal{"broker \"" + std::string(Text) + "\" lacks its closing ']'"};
        Host = Text.substr(1, Close - 1);
        const std::string_view Rest = Text.substr(Close + 1);
        if (!Rest.empty() && !Rest.starts_with(':'))
            return TRefusal{"broker \"" + std::string(Text) + "\" is not [ADDRESS]:PORT"};
        if (!Rest.empty())
            Port = Rest.substr(1);
        else
            Port = {};
    } else if (const size_t Colon = Text.rfind(':'); Colon != std::string_view::npos) {
        if (Text.find(':') != Colon)
            return TRefusal{"broker \"" + std::string(Text) +
                            "\": write an IPv6 address as [ADDRESS]"};
        Host = Text.substr(0, Colon);
        Port = Text.substr(Colon + 1);
        if (Port.empty())
            return TRefusal{"broker \"" + std::string(Text) + "\" has an empty port"};
    }
    if (Host.empty())
        return TRefusal{"broker \"" + std::string(Text) + "\" has no host"};
    // Brackets only enclose an IPv6 address; within a host they are no name's, and no address's.
    if (Host.find_first_of("[]") != std::string_view::npos)
        return TRefusal{"broker \"" + std::string(Text) + "\" holds a bracket in its host"};
    Address.Host = std::string(Host);
    if (!Port.empty()) {
        unsigned Value = 0;
        const auto [End, Error] = std::from_chars(Port.data(), Port.data() + Port.size(), Value);
        if (Error != std::errc() || End != Port.data() + Port.size() || Value < 1 || Value > 65535)
            return TRefusal{"broker port \"" + std::string(Port) + "\" is not 1 to 65535"};
        Address.Port = static_cast<uint16_t>(Value);
    }
    return Address;
}

bool IsLoopbackHost(std::string_view Host) {
    if (Host == "localhost" || Host == "::1")
        return true;
    // Four decimal parts of 0 to 255, the first 127.
    int Parts = 0;
    unsigned First = 0;
    while (!Host.empty()) {
        unsigned Value = 0;
        const auto [End, Error] = std::from_chars(Host.data(), Host.data() + Host.size(), Value);
        if (Error != std::errc() || End == Host.data() || Value > 255)
            return false;
        if (Parts++ == 0)
            First = Value;
        Host.remove_prefix(static_cast<size_t>(End - Host.data()));
        if (Host.empty())
            break;
        if (Host.front() != '.' || Host.size() == 1)
            return false;
        Host.remove_prefix(1);
    }
    return Parts == 4 && First == 127;
}

std::optional<TRefusal> CheckPasswordTransport(std::string_view Host, TTransport Transport,
                                               TPlainPassword Insecure) {
    if (Transport == TTransport::Tls || Insecure == TPlainPassword::Allowed || IsLoopbackHost(Host))
        return std::nullopt;
    return TRefusal{"a password would go to " + std::string(Host) +
                    " without TLS: give --cafile, or --insecure to send it in the clear"};
}

std::string PasswordOfFile(std::string_view Contents) {
    std::string_view Line = Contents.substr(0, Contents.find('\n'));
    if (Line.ends_with('\r'))
        Line.remove_suffix(1);
    return std::string(Line);
}

std::string DefaultClientId(std::string_view Prefix, std::string_view HostName) {
    return "boardctl-" + std::string(Prefix) + "-" + std::string(HostName);
}

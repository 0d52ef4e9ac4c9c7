// The bridge's boards file and broker options over any text: a boards file reads into boards
// whose names stand as one topic level and whose boards are given, written out again as NAME=BOARD
// lines it reads the same, and a refusal names its file and a line of it; a broker address, and a
// list of them, reads into hosts and ports that, written back, read the same; a password goes in
// the clear only to loopback (as the C library reads the host) or where the user insists, and the
// password of a file is its first line.
#include "ctl/mqtt/BridgeBoards.h"
#include "ctl/mqtt/BrokerOptions.h"
#include "fuzz/FuzzCheck.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The first byte of an IPv4 address as the C library reads the text, its short and hexadecimal
// forms included; -1 where it reads none. Windows has inet_addr for inet_aton, which only the
// broadcast address, never loopback, cannot be told apart from a refusal with.
int FirstIpv4Byte(const std::string& Host) {
#ifdef _WIN32
    const unsigned long Address = inet_addr(Host.c_str());
    return Address == INADDR_NONE ? -1 : static_cast<int>(ntohl(Address) >> 24);
#else
    in_addr Four{};
    return inet_aton(Host.c_str(), &Four) == 0 ? -1 : static_cast<int>(ntohl(Four.s_addr) >> 24);
#endif
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view Text(reinterpret_cast<const char*>(Data), Size);

    const TParsed<std::vector<TBridgeBoard>> Boards = ParseBoardsFile(Text, "rack.txt");
    if (Boards) {
        std::string Written;
        for (const TBridgeBoard& Board : *Boards) {
            Require(!CheckBoardName(Board.Name), "a board's name is one it takes");
            Require(!Board.Board.empty(), "a board is given");
            Written += Board.Name + "=" + Board.Board + "\n";
        }
        const TParsed<std::vector<TBridgeBoard>> Again = ParseBoardsFile(Written, "again.txt");
        Require(Again && *Again == *Boards, "boards written as NAME=BOARD lines read the same");
    } else {
        const std::string& Reason = Boards.Reason();
        Require(Reason.starts_with("rack.txt:"), "a refusal names the file");
        const int64_t Lines = 1 + std::count(Text.begin(), Text.end(), '\n');
        const int64_t Line = std::atoll(Reason.c_str() + std::string_view("rack.txt:").size());
        Require(Line >= 1 && Line <= Lines, "a refusal names a line of the file");
    }

    const TParsed<TBrokerAddress> Address = ParseBrokerAddress(Text);
    if (Address) {
        Require(!Address->Host.empty() && Address->Port >= 1, "a broker has a host and a port");
        const TParsed<TBrokerAddress> Again = ParseBrokerAddress(Address->Shown());
        Require(Again && *Again == *Address, "a broker written back as it is shown reads the same");
    } else {
        Require(!Address.Reason().empty(), "a refused broker is said why");
    }
    const TParsed<std::vector<TBrokerAddress>> Brokers = ParseBrokerList(Text);
    if (Brokers) {
        std::string Written;
        for (size_t I = 0; I < Brokers->size(); ++I) {
            for (size_t J = 0; J < I; ++J)
                Require(!((*Brokers)[J] == (*Brokers)[I]), "no broker is listed twice");
            Written += (I == 0 ? "" : ",") + (*Brokers)[I].Shown();
        }
        const TParsed<std::vector<TBrokerAddress>> Again = ParseBrokerList(Written);
        Require(!Brokers->empty() && Again && *Again == *Brokers,
                "a list of brokers written back as they are shown reads the same");
    } else {
        Require(!Brokers.Reason().empty(), "a refused list of brokers is said why");
    }
    // The password rule's safety: a host taken for loopback is one the C library reads so.
    if (IsLoopbackHost(Text)) {
        const std::string Host(Text);
        in6_addr Six{};
        std::string Unscoped = Host.substr(0, Host.find('%'));
#ifdef _WIN32
        // Wine's getaddrinfo reads an IPv6 address in brackets whatever follows them ("[::1]:1883"
        // as ::1), where Windows' refuses the brackets.
        if (Unscoped.starts_with('[') && Unscoped.find(']') != std::string::npos)
            Unscoped = Unscoped.substr(1, Unscoped.find(']') - 1);
#endif
        Require(
            Host == "localhost" || FirstIpv4Byte(Host) == 127 ||
                (inet_pton(AF_INET6, Unscoped.c_str(), &Six) == 1 && IN6_IS_ADDR_LOOPBACK(&Six)),
            "a host taken for loopback is loopback as the C library reads it");
    }

    for (const TTransport Transport : {TTransport::Plain, TTransport::Tls})
        for (const TPlainPassword Insecure : {TPlainPassword::Refused, TPlainPassword::Allowed}) {
            const bool Refused = CheckPasswordTransport(Text, Transport, Insecure).has_value();
            Require(Refused == (Transport == TTransport::Plain &&
                                Insecure == TPlainPassword::Refused && !IsLoopbackHost(Text)),
                    "a password goes in the clear only to loopback or with --insecure");
        }

    const std::string Password = PasswordOfFile(Text);
    const std::string_view After = Text.substr(std::min(Password.size(), Text.size()));
    Require(Text.starts_with(Password) && Password.find('\n') == std::string::npos &&
                (After.empty() || After == "\r" || After.starts_with('\n') ||
                 After.starts_with("\r\n")),
            "the password of a file is its first line, without its line end");
    return 0;
}

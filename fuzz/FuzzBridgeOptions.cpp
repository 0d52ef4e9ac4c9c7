// The bridge's boards file and broker options over any text: a boards file reads into boards
// whose names stand as one topic level and whose boards are given, written out again as NAME=BOARD
// lines it reads the same, and a refusal names its file and a line of it; a broker address reads
// into a host and a port that, written back, read the same; a password goes in the clear only to
// loopback or where the user insists, and the password of a file is its first line.
#include "ctl/mqtt/BridgeBoards.h"
#include "ctl/mqtt/BrokerOptions.h"
#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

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
        const std::string Host = Address->Host.find(':') == std::string::npos
                                     ? Address->Host
                                     : "[" + Address->Host + "]";
        const TParsed<TBrokerAddress> Again =
            ParseBrokerAddress(Host + ":" + std::to_string(Address->Port));
        Require(Again && Again->Host == Address->Host && Again->Port == Address->Port,
                "a broker written back as HOST:PORT reads the same");
    } else {
        Require(!Address.Reason().empty(), "a refused broker is said why");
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

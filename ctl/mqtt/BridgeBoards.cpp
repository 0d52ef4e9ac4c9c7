/*
 * Turns NAME=BOARD texts, from arguments or from the lines of a file, into pairs of name and
 * address. Both readers use the same pair parser, which checks the name but leaves the address as
 * plain text, and both stop at the first error and then give no boards. Uniqueness is a separate
 * step, so that it can run over a list joined from both sources.
 */
#include "ctl/mqtt/BridgeBoards.h"

#include "platform/text/WhiteSpace.h"

#include <set>

namespace {

// Leaves out '/', '+' and '#', which have a meaning of their own in MQTT topics.
bool IsNameCharacter(char C) {
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '_' ||
           C == '-';
}

// A name shown in a message: its bytes, with those that would garble a terminal escaped.
std::string QuoteName(std::string_view Name) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string Quoted = "\"";
    for (const char C : Name) {
        // Where char is signed, UTF-8 bytes would be negative, count as below 0x20 and index Hex
        // out of range. As unsigned they pass unescaped, while a tab becomes \x09.
        const auto Byte = static_cast<unsigned char>(C);
        if (Byte < 0x20 || Byte == 0x7F || C == '"' || C == '\\') {
            Quoted += "\\x";
            Quoted.push_back(Hex[Byte >> 4]);
            Quoted.push_back(Hex[Byte & 0xF]);
        } else {
            Quoted.push_back(C);
        }
    }
    return Quoted + "\"";
}

// Empty Error and the pair, or the reason.
std::string ParseOnePair(std::string_view Pair, TBridgeBoard& Board) {
    // Later '=' stay in the address: "lab=a=b" is board lab at "a=b".
    const size_t Equals = Pair.find('=');
    if (Equals == std::string_view::npos)
        return "\"" + std::string(Pair) + "\" is not NAME=BOARD";
    const std::string_view Name = Pair.substr(0, Equals);
    const std::string_view Address = Pair.substr(Equals + 1);
    if (std::string Error = CheckBoardName(Name); !Error.empty())
        return Error;
    if (Address.empty())
        return "board " + QuoteName(Name) + " has no address";
    Board = {std::string(Name), std::string(Address)};
    return {};
}

} // namespace

std::string CheckBoardName(std::string_view Name) {
    if (Name.empty())
        return "a board name is empty";
    if (Name.size() > MaxBoardNameLength)
        return "board name " + QuoteName(Name) + " is longer than 64 characters";
    for (const char C : Name)
        if (!IsNameCharacter(C))
            return "board name " + QuoteName(Name) + " holds " +
                   QuoteName(std::string_view(&C, 1)) +
                   "; a name is made of A-Z, a-z, 0-9, '_' and '-'";
    return {};
}

TBridgeBoardList ParseBoardArguments(const std::vector<std::string>& Arguments) {
    TBridgeBoardList List;
    for (const std::string& Argument : Arguments) {
        TBridgeBoard Board;
        List.Error = ParseOnePair(Argument, Board);
        if (!List.Error.empty())
            return {{}, List.Error};
        List.Boards.push_back(std::move(Board));
    }
    return List;
}

TBridgeBoardList ParseBoardsFile(std::string_view Text, std::string_view FileName) {
    TBridgeBoardList List;
    size_t LineNumber = 0;
    while (!Text.empty()) {
        const size_t End = Text.find('\n');
        std::string_view Line = Text.substr(0, End);
        // The last line may have no line end. Adding 1 to npos would give 0, and the loop would
        // read that line forever.
        Text.remove_prefix(End == std::string_view::npos ? Text.size() : End + 1);
        ++LineNumber;
        // The comment is cut before trimming, so the blanks ahead of a '#' go too. A line that is
        // only a comment becomes empty but has been counted.
        Line = TrimWhiteSpace(Line.substr(0, Line.find('#')));
        if (Line.empty())
            continue;
        TBridgeBoard Board;
        if (std::string Error = ParseOnePair(Line, Board); !Error.empty())
            return {{}, std::string(FileName) + ":" + std::to_string(LineNumber) + ": " + Error};
        List.Boards.push_back(std::move(Board));
    }
    return List;
}

std::string CheckUniqueBoardNames(const std::vector<TBridgeBoard>& Boards) {
    // Holds views of the names in Boards, which does not change while they are in use.
    std::set<std::string_view> Seen;
    for (const TBridgeBoard& Board : Boards)
        if (!Seen.insert(Board.Name).second)
            return "board name " + QuoteName(Board.Name) + " is given twice";
    return {};
}

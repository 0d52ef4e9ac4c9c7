/*
 * Turns NAME=BOARD text into a list of boards, from separate arguments or from the lines of a
 * file. Both routes go through ParseOnePair, which checks the name, and the first refusal ends the
 * parse with no partial list. Neither route looks for duplicates: CheckUniqueBoardNames does that
 * on a finished list.
 */
#include "ctl/mqtt/BridgeBoards.h"

#include "platform/text/QuotedText.h"
#include "platform/text/WhiteSpace.h"

#include <set>

namespace {

// Spelled-out ranges keep the answer independent of the locale, and bytes above 127, as in UTF-8
// letters, fall outside them.
bool IsNameCharacter(char C) {
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '_' ||
           C == '-';
}

TParsed<TBridgeBoard> ParseOnePair(std::string_view Pair) {
    // Later '=' signs stay in the address: "a=b=c" gives the name "a" and the address "b=c".
    const size_t Equals = Pair.find('=');
    if (Equals == std::string_view::npos)
        return TRefusal{QuoteText(Pair) + " is not NAME=BOARD"};
    const std::string_view Name = Pair.substr(0, Equals);
    const std::string_view Address = Pair.substr(Equals + 1);
    if (std::optional<TRefusal> Refusal = CheckBoardName(Name))
        return *Refusal;
    if (Address.empty())
        return TRefusal{"board " + QuoteText(Name) + " has no address"};
    return TBridgeBoard{std::string(Name), std::string(Address)};
}

} // namespace

std::optional<TRefusal> CheckBoardName(std::string_view Name) {
    if (Name.empty())
        return TRefusal{"a board name is empty"};
    // The 64 in the message is written by hand, so it must change together with
    // MaxBoardNameLength.
    if (Name.size() > MaxBoardNameLength)
        return TRefusal{"board name " + QuoteText(Name) + " is longer than 64 characters"};
    for (size_t Pos = 0; Pos < Name.size(); ++Pos)
        if (!IsNameCharacter(Name[Pos]))
            return TRefusal{"board name " + QuoteText(Name) + " holds " +
                            QuoteCharacterAt(Name, Pos).Quoted +
                            "; a name is made of A-Z, a-z, 0-9, '_' and '-'"};
    if (Name.front() == '_')
        return TRefusal{"board name " + QuoteText(Name) +
                        " begins with '_': such names are kept for the bridge's own topics"};
    return std::nullopt;
}

TParsed<std::vector<TBridgeBoard>> ParseBoardArguments(const std::vector<std::string>& Arguments) {
    std::vector<TBridgeBoard> Boards;
    for (const std::string& Argument : Arguments) {
        TParsed<TBridgeBoard> Board = ParseOnePair(Argument);
        if (!Board)
            return TRefusal{Board.Reason()};
        Boards.push_back(std::move(*Board));
    }
    return Boards;
}

TParsed<std::vector<TBridgeBoard>> ParseBoardsFile(std::string_view Text,
                                                   std::string_view FileName) {
    std::vector<TBridgeBoard> Boards;
    // A byte-order mark that an editor wrote at the start.
    if (Text.starts_with("\xEF\xBB\xBF"))
        Text.remove_prefix(3);
    size_t LineNumber = 0;
    while (!Text.empty()) {
        const size_t End = Text.find('\n');
        std::string_view Line = Text.substr(0, End);
        // The last line may lack a newline; npos + 1 would wrap to 0, remove nothing and loop
        // forever.
        Text.remove_prefix(End == std::string_view::npos ? Text.size() : End + 1);
        // Counted before blank lines are skipped, so refusals give the line's real place in the
        // file.
        ++LineNumber;
        // The comment is cut before trimming, so "a=b # x" leaves "a=b"; an address therefore
        // cannot hold a '#'.
        Line = TrimWhiteSpace(Line.substr(0, Line.find('#')));
        if (Line.empty())
            continue;
        TParsed<TBridgeBoard> Board = ParseOnePair(Line);
        if (!Board)
            return TRefusal{std::string(FileName) + ":" + std::to_string(LineNumber) + ": " +
                            Board.Reason()};
        Boards.push_back(std::move(*Board));
    }
    return Boards;
}

std::optional<TRefusal> CheckUniqueBoardNames(const std::vector<TBridgeBoard>& Boards) {
    // The views point into Boards, which outlives the set and stays unchanged here. Comparison is
    // by case: "A" and "a" are two names.
    std::set<std::string_view> Seen;
    for (const TBridgeBoard& Board : Boards)
        if (!Seen.insert(Board.Name).second)
            return TRefusal{"board name " + QuoteText(Board.Name) + " is given twice"};
    return std::nullopt;
}

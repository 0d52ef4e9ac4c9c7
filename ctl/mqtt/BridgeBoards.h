// The boards a bridge serves: NAME=BOARD pairs from the command line or a boards file, each name
// checked so that it can stand as one topic level. Reaching a board is the board session's.
#pragma once

#include "ctl/Parsed.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TBridgeBoard {
    std::string Name;
    std::string Board;

    bool operator==(const TBridgeBoard&) const = default;
};

inline constexpr size_t MaxBoardNameLength = 64;

// None when Name is 1 to 64 of A-Z, a-z, 0-9, '_' and '-', not beginning with '_' (the bridge's own
// topics' level begins so); otherwise why not, naming it.
std::optional<TRefusal> CheckBoardName(std::string_view Name);

// NAME=BOARD, split at the first '='; the name checked, the board not empty.
TParsed<std::vector<TBridgeBoard>> ParseBoardArguments(const std::vector<std::string>& Arguments);

// One NAME=BOARD a line; a UTF-8 byte-order mark at the start, blank lines and everything from
// a '#' on are skipped; a refusal names the file and the line. FileName only names the source in
// refusals.
TParsed<std::vector<TBridgeBoard>> ParseBoardsFile(std::string_view Text,
                                                   std::string_view FileName);

// None when every name is used once; otherwise the first name given twice.
std::optional<TRefusal> CheckUniqueBoardNames(const std::vector<TBridgeBoard>& Boards);

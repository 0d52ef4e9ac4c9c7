// The bridge's configuration file, read whole into a value or refused whole with the file and
// line at fault: the broker options by their long names before any section, and the boards of
// its [boards] section. Reading the file from disk, the command line that wins over it, and the
// checks across options are the bridge command's.
#pragma once

#include "ctl/Parsed.h"
#include "ctl/mqtt/BridgeBoards.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The broker options a file and the command line share, by the long name of each.
enum class TBridgeOption {
    Broker,
    Prefix,
    Qos,
    ClientId,
    Username,
    PasswordFile,
    CaFile,
    Cert,
    Key,
    Insecure,
    Discovery,
};
inline constexpr size_t BridgeOptionCount = 11;

// "broker", "client-id", ...: the name in a file, and after "--" on the command line.
std::string_view NameOf(TBridgeOption Option);

// None when Value is one the option takes; otherwise why not, the option called Shown in it
// ("--qos", or "qos" in a file). Only what the value alone shows: the checks across options
// (TLS files, a password and its user) come once every source is read.
std::optional<TRefusal> CheckOptionValue(TBridgeOption Option, std::string_view Value,
                                         std::string_view Shown);

// A value as given, with the line of the file that gave it; line 0 is the command line. Two
// values compare equal whatever their lines, so that a file that only moved its lines about
// reads as the same.
struct TConfigValue {
    std::string Value;
    size_t Line = 0;

    bool operator==(const TConfigValue& Other) const { return Value == Other.Value; }
};

struct TConfigBoard {
    TBridgeBoard Board;
    size_t Line = 0;

    bool operator==(const TConfigBoard& Other) const { return Board == Other.Board; }
};

struct TBridgeConfig {
    std::array<std::optional<TConfigValue>, BridgeOptionCount> Options;
    std::vector<TConfigBoard> Boards;

    const std::optional<TConfigValue>& Option(TBridgeOption Which) const {
        return Options[static_cast<size_t>(Which)];
    }
    std::optional<TConfigValue>& Option(TBridgeOption Which) {
        return Options[static_cast<size_t>(Which)];
    }
    bool operator==(const TBridgeConfig&) const = default;
};

// The file's text: '#' at a line's start or after a blank begins a comment, blank lines are
// skipped, every other line is NAME = VALUE (blanks around both dropped). Before any section the
// broker options, each at most once, insecure as true or false; a password itself is refused,
// and so is a line holding a control character other than a tab (or the CR of a CR LF).
// [boards] holds NAME = BOARD lines, each name once. A refusal starts "FileName:LINE: " and
// never repeats a line it could not read, nor the value under a name it does not know: either
// may be a secret typed in the wrong place.
TParsed<TBridgeConfig> ParseBridgeConfig(std::string_view Text, std::string_view FileName);

// What the bridge runs with: each option of CommandLine where it is set, else File's; the boards
// of both. A board name in both is refused, naming the file's line.
TParsed<TBridgeConfig> MergeBridgeConfig(const TBridgeConfig& CommandLine,
                                         const TBridgeConfig& File, std::string_view FileName);

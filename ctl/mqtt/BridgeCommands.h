// What a message on one of a board's command topics asks for: a pin switched or toggled, or a
// command line sent; or why it is refused. Plain functions: sending is the board session's, and
// whether the session is open is the bridge's to check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

enum class TPinBank { Digital, Expander };
enum class TPinAction { Off, On, Toggle };

struct TPinCommand {
    TPinBank Bank = TPinBank::Digital;
    int32_t Pin = 0;
    TPinAction Action = TPinAction::Off;

    bool operator==(const TPinCommand&) const = default;
};

// A command line as the board reads it (8-bit text), without its line end.
struct TSendCommand {
    std::string Text;

    bool operator==(const TSendCommand&) const = default;
};

// A short text for the board's error topic.
struct TCommandRefusal {
    std::string Reason;

    bool operator==(const TCommandRefusal&) const = default;
};

using TBridgeCommand = std::variant<TPinCommand, TSendCommand, TCommandRefusal>;

inline constexpr size_t MaxSendPayload = 4096;

// Reads a message on Topic, the part after "<prefix>/<NAME>/": "digital/<n>/set" (n 0 to 13) and
// "expander/<n>/set" (n 0 to 7) take 1, 0, on, off or toggle in any case, blanks around them
// allowed; "send" takes one line of at most 4,096 bytes without CR or LF, its UTF-8 read into
// 8-bit text (a character that does not fit becomes "?").
TBridgeCommand ParseBridgeCommand(std::string_view Topic, std::string_view Payload);

// The value the single-pin command for Command sends: toggle sends the opposite of the entry the
// board last reported (Reported), as a click on the window's pin panel does, and is refused when
// the board has reported none.
std::variant<uint8_t, TCommandRefusal> PinValueOf(const TPinCommand& Command,
                                                  std::optional<uint8_t> Reported);

// 'D' or 'P', as the single-pin command names the bank.
char PinLetterOf(TPinBank Bank);

// The pin entry of the board state table that Command addresses.
int32_t PinEntryOf(const TPinCommand& Command);

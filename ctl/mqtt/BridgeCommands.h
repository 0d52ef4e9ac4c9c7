// What a message on one of a board's command topics asks for: a pin switched or toggled, or a
// command line sent; or why it is refused. Plain functions: sending is the board session's, and
// whether the session is open is the bridge's to check.
#pragma once

#include "pins/PinWords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

struct TPinCommand {
    TPin Pin;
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
// "expander/<n>/set" (n 0 to 7) take the words of ParsePinAction (pins/PinWords.h); "send" takes
// one line of at most 4,096 bytes without CR or LF, its UTF-8 read into 8-bit text (a character
// that does not fit becomes "?").
TBridgeCommand ParseBridgeCommand(std::string_view Topic, std::string_view Payload);

// The value the single-pin command for Command sends (PinValueOf), the board having last
// reported the pin's entry as Reported; a toggle is refused while it has reported none.
std::variant<uint8_t, TCommandRefusal> PinCommandValue(const TPinCommand& Command,
                                                       std::optional<uint8_t> Reported);

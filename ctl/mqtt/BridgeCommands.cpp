/*
 * Turns one message on a board's command topic into a pin action, a line to send, or a refusal
 * worded for the error topic. ParseBridgeCommand picks the form by the topic and leaves pins to
 * ParsePinCommand; PinCommandValue later turns the action into a value, using the board's last
 * report. Nothing here keeps state.
 */
#include "ctl/mqtt/BridgeCommands.h"

#include "platform/text/Latin1.h"

#include <QString>

namespace {

std::string Shown(std::string_view Payload) {
    constexpr size_t MaxShown = 40;
    std::string Text;
    // The cast keeps UTF-8 bytes whole: where char is signed, those from 0x80 up would be negative
    // and turn into "?".
    for (const char C : Payload.substr(0, MaxShown))
        Text.push_back(static_cast<unsigned char>(C) < 0x20 ? '?' : C);
    return "\"" + Text + (Payload.size() > MaxShown ? "...\"" : "\"");
}

TBridgeCommand ParsePinCommand(std::string_view Topic, TPinBank Bank, std::string_view Number,
                               std::string_view Payload) {
    const std::optional<int32_t> Pin = ParsePinNumber(Number, Bank);
    if (!Pin)
        return TCommandRefusal{std::string(Topic) + ": no such pin; pins are 0 to " +
                               std::to_string(PinCountOf(Bank) - 1)};
    const std::optional<TPinAction> Action = ParsePinAction(Payload);
    if (!Action)
        return TCommandRefusal{std::string(Topic) + ": payload " + Shown(Payload) + " is not " +
                               std::string(PinActionWords)};
    return TPinCommand{{Bank, *Pin}, *Action};
}

} // namespace

TBridgeCommand ParseBridgeCommand(std::string_view Topic, std::string_view Payload) {
    if (Topic == "send") {
        if (Payload.size() > MaxSendPayload)
            return TCommandRefusal{"send: payload of " + std::to_string(Payload.size()) +
                                   " bytes; the most is 4096"};
        if (Payload.find_first_of("\r\n") != std::string_view::npos)
            return TCommandRefusal{"send: payload holds CR or LF; one line a message"};
        return TSendCommand{QStringToLatin1(
            QString::fromUtf8(Payload.data(), static_cast<qsizetype>(Payload.size())))};
    }
    for (const auto& [Kind, Bank] :
         {std::pair{std::string_view("digital/"), TPinBank::Digital},
          std::pair{std::string_view("expander/"), TPinBank::Expander}}) {
        constexpr std::string_view SetSuffix = "/set";
        // "digital/5/set" has 13 bytes, more than 8 + 4, and leaves "5". The length test keeps out
        // "digital/set", where both ends match by sharing a slash and the count passed to substr
        // would wrap below zero.
        if (Topic.size() > Kind.size() + SetSuffix.size() && Topic.starts_with(Kind) &&
            Topic.ends_with(SetSuffix))
            return ParsePinCommand(
                Topic, Bank,
                Topic.substr(Kind.size(), Topic.size() - Kind.size() - SetSuffix.size()), Payload);
    }
    return TCommandRefusal{std::string(Topic) + ": not a command topic"};
}

std::variant<uint8_t, TCommandRefusal> PinCommandValue(const TPinCommand& Command,
                                                       std::optional<uint8_t> Reported) {
    if (const std::optional<uint8_t> Value = PinValueOf(Command.Action, Reported))
        return *Value;
    return TCommandRefusal{PinNameOf(Command.Pin) +
                           ": toggle refused; the board has not reported this pin"};
}

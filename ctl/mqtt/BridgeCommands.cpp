/*
 * Decides what a command message asks for without sending anything. A topic and payload become a
 * pin command, a command line or a refusal with its reason; for a pin command, further functions
 * give its entry in the state table, its bank letter and the value to send. Toggle is settled
 * last, because it needs the value the board reported and the message does not hold it.
 */
#include "ctl/mqtt/BridgeCommands.h"

#include "pins/BoardState.h"
#include "platform/text/CaseFolding.h"
#include "platform/text/Latin1.h"
#include "platform/text/WhiteSpace.h"

#include <QString>

namespace {

// A pin number written as the topics write it: decimal, no sign, no leading zero.
std::optional<int32_t> ReadPinNumber(std::string_view Text) {
    // "0", "5" and "13" pass this line; "05" and "013" do not. Two digits at most keep the value
    // under 100, so it cannot overflow.
    if (Text.empty() || Text.size() > 2 || (Text.size() == 2 && Text[0] == '0'))
        return std::nullopt;
    int32_t Value = 0;
    for (const char C : Text) {
        if (C < '0' || C > '9')
            return std::nullopt;
        Value = Value * 10 + (C - '0');
    }
    return Value;
}

// Keeps a refusal short and on one line: control bytes become '?', and a payload over 40 bytes is
// cut and ends in "...".
std::string Shown(std::string_view Payload) {
    constexpr size_t MaxShown = 40;
    std::string Text;
    for (const char C : Payload.substr(0, MaxShown))
        Text.push_back(static_cast<unsigned char>(C) < 0x20 ? '?' : C);
    return "\"" + Text + (Payload.size() > MaxShown ? "...\"" : "\"");
}

TBridgeCommand ParsePinCommand(std::string_view Topic, TPinBank Bank, std::string_view Number,
                               std::string_view Payload) {
    const int32_t Count = Bank == TPinBank::Digital ? 14 : 8;
    const std::optional<int32_t> Pin = ReadPinNumber(Number);
    if (!Pin || *Pin >= Count)
        return TCommandRefusal{std::string(Topic) + ": no such pin; pins are 0 to " +
                               std::to_string(Count - 1)};
    // Trimmed for the comparison only; a refusal shows the payload as it came.
    const std::string_view Word = TrimWhiteSpace(Payload);
    TPinAction Action;
    if (Word == "1" || SameIgnoringCase(Word, "on"))
        Action = TPinAction::On;
    else if (Word == "0" || SameIgnoringCase(Word, "off"))
        Action = TPinAction::Off;
    else if (SameIgnoringCase(Word, "toggle"))
        Action = TPinAction::Toggle;
    else
        return TCommandRefusal{std::string(Topic) + ": payload " + Shown(Payload) +
                               " is not 1, 0, on, off or toggle"};
    return TPinCommand{Bank, *Pin, Action};
}

} // namespace

TBridgeCommand ParseBridgeCommand(std::string_view Topic, std::string_view Payload) {
    if (Topic == "send") {
        // Counts the bytes of the UTF-8 payload, before the conversion can make it shorter.
        if (Payload.size() > MaxSendPayload)
            return TCommandRefusal{"send: payload of " + std::to_string(Payload.size()) +
                                   " bytes; the most is 4096"};
        // The bridge adds the line end itself, so one inside the payload would give the board two
        // commands.
        if (Payload.find_first_of("\r\n") != std::string_view::npos)
            return TCommandRefusal{"send: payload holds CR or LF; one line a message"};
        return TSendCommand{QStringToLatin1(
            QString::fromUtf8(Payload.data(), static_cast<qsizetype>(Payload.size())))};
    }
    for (const auto& [Kind, Bank] :
         {std::pair{std::string_view("digital/"), TPinBank::Digital},
          std::pair{std::string_view("expander/"), TPinBank::Expander}}) {
        constexpr std::string_view SetSuffix = "/set";
        // Longer, not equal, so that at least one character is left for the number. "digital/set"
        // matches both ends with one shared slash, and the length computed below would wrap
        // around; "digital/5/set" leaves "5".
        if (Topic.size() > Kind.size() + SetSuffix.size() && Topic.starts_with(Kind) &&
            Topic.ends_with(SetSuffix))
            return ParsePinCommand(
                Topic, Bank,
                Topic.substr(Kind.size(), Topic.size() - Kind.size() - SetSuffix.size()), Payload);
    }
    return TCommandRefusal{std::string(Topic) + ": not a command topic"};
}

// Digital pins are their own index, so D5 is entry 5; P3 is ExpanderBase + 3.
int32_t PinEntryOf(const TPinCommand& Command) {
    return Command.Bank == TPinBank::Digital ? Command.Pin
                                             : TBoardState::ExpanderBase + Command.Pin;
}

char PinLetterOf(TPinBank Bank) {
    return Bank == TPinBank::Digital ? 'D' : 'P';
}

std::variant<uint8_t, TCommandRefusal> PinValueOf(const TPinCommand& Command,
                                                  std::optional<uint8_t> Reported) {
    // On and off do not depend on the reported value, so they work before the board has reported
    // the pin.
    if (Command.Action != TPinAction::Toggle)
        return uint8_t{Command.Action == TPinAction::On ? uint8_t{1} : uint8_t{0}};
    if (!Reported)
        return TCommandRefusal{std::string(1, PinLetterOf(Command.Bank)) +
                               std::to_string(Command.Pin) +
                               ": toggle refused; the board has not reported this pin"};
    // A scratch table with just this entry filled in, so that TogglePinEntry decides what the
    // opposite is. The session's own state is not touched.
    TBoardState Board;
    Board.Pins[static_cast<size_t>(PinEntryOf(Command))] = *Reported;
    TogglePinEntry(Board, PinEntryOf(Command));
    return Board.Pins[static_cast<size_t>(PinEntryOf(Command))];
}

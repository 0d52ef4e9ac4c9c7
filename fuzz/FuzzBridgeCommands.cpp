// The bridge's command topics and payloads over any bytes: a pin command only from a pin's set
// topic with an action word, a line to send only from the send topic, of one line within the
// bound, and a reason for every refusal; and the topics it publishes and subscribes, for any
// prefix and name it takes, hold the name as one level and no wildcard.
#include "ctl/mqtt/BridgeBoards.h"
#include "ctl/mqtt/BridgeCommands.h"
#include "ctl/mqtt/BridgeTopics.h"
#include "fuzz/FuzzCheck.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace {

// The part of Rest up to the first NUL, the rest after it.
std::string_view TakeUpToNul(std::string_view& Rest) {
    const size_t Nul = Rest.find('\0');
    const std::string_view Part = Rest.substr(0, Nul);
    Rest.remove_prefix(Nul == std::string_view::npos ? Rest.size() : Nul + 1);
    return Part;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    std::string_view Rest(reinterpret_cast<const char*>(Data), Size);
    const std::string_view Topic = TakeUpToNul(Rest);
    const std::string_view Payload = Rest;

    const TBridgeCommand Command = ParseBridgeCommand(Topic, Payload);
    if (const auto* Pin = std::get_if<TPinCommand>(&Command)) {
        const std::string Kind = Pin->Pin.Bank == TPinBank::Digital ? "digital/" : "expander/";
        Require(Topic == Kind + std::to_string(Pin->Pin.Number) + "/set",
                "a pin command comes from its pin's set topic");
        Require(Pin->Pin.Number >= 0 && Pin->Pin.Number < PinCountOf(Pin->Pin.Bank),
                "a pin command names a pin of its bank");
        Require(ParsePinAction(Payload) == Pin->Action, "a pin command's action is its payload");
        for (const std::optional<uint8_t> Reported :
             {std::optional<uint8_t>{}, std::optional<uint8_t>{0}, std::optional<uint8_t>{255}}) {
            const auto Value = PinCommandValue(*Pin, Reported);
            Require(std::holds_alternative<uint8_t>(Value) ==
                        PinValueOf(Pin->Action, Reported).has_value(),
                    "a pin's value is refused only for a toggle of a pin not reported");
        }
    } else if (const auto* Send = std::get_if<TSendCommand>(&Command)) {
        Require(Topic == "send", "a line to send comes from the send topic");
        Require(Payload.size() <= MaxSendPayload, "a line to send is within the bound");
        Require(Send->Text.find_first_of("\r\n") == std::string::npos &&
                    Send->Text.size() <= Payload.size(),
                "a line to send is one line, no longer than its payload");
    } else {
        Require(!std::get<TCommandRefusal>(Command).Reason.empty(), "a refusal says why");
    }

    // The same bytes as a prefix and a board's name.
    std::string_view Names(reinterpret_cast<const char*>(Data), Size);
    const std::string_view Prefix = TakeUpToNul(Names);
    const std::string_view Name = TakeUpToNul(Names);
    const std::optional<TRefusal> PrefixRefusal = CheckTopicPrefix(Prefix);
    const std::optional<TRefusal> NameRefusal = CheckBoardName(Name);
    Require(!PrefixRefusal || !PrefixRefusal->Reason.empty(), "a refused prefix is said why");
    Require(!NameRefusal || !NameRefusal->Reason.empty(), "a refused name is said why");
    if (PrefixRefusal || NameRefusal)
        return 0;
    const std::string Stem = std::string(Prefix) + "/" + std::string(Name) + "/";
    const std::string Status = BoardTopic(Prefix, Name, "status");
    Require(Status == Stem + "status", "a board's topic is its prefix, its name and the topic");
    Require(Status.find_first_of(std::string_view("+#\0", 3)) == std::string::npos,
            "a board's topic holds no wildcard and no NUL");
    for (const std::string& Subscription : CommandSubscriptions(Prefix, Name)) {
        Require(Subscription.starts_with(Stem) && Subscription.find('#') == std::string::npos,
                "a board subscribes only under its own name, without a multi-level wildcard");
        Require(Subscription.substr(Stem.size()).find_first_of("+#") == std::string::npos ||
                    Subscription.substr(Stem.size()).starts_with("digital/+/") ||
                    Subscription.substr(Stem.size()).starts_with("expander/+/"),
                "a board's command subscriptions take one pin level as their wildcard");
    }
    return 0;
}

/*
 * Builds the names and payloads the bridge publishes under its prefix, and remembers what each
 * board's topics last said. The checks refuse a prefix or client id that would break a topic name;
 * the builders join their parts without checking again, so the checks have to come first. Reported
 * board state becomes a list of readings, and TakeChanges reduces such a list to what differs from
 * the payloads stored before.
 */
#include "ctl/mqtt/BridgeTopics.h"

#include "platform/text/QuotedText.h"
#include "platform/text/TextToInt.h"

namespace {

void AddReading(std::vector<TTopicPayload>& Topics, std::string_view Kind, int N, int32_t Value) {
    std::string Topic(Kind);
    Topic.push_back('/');
    AppendDecimal(Topic, N);
    std::string Payload;
    AppendDecimal(Payload, Value);
    Topics.push_back({std::move(Topic), std::move(Payload)});
}

} // namespace

std::optional<TRefusal> CheckTopicPrefix(std::string_view Prefix) {
    const std::string Quoted = "topic prefix " + QuoteText(Prefix);
    // This test must come before the next, since front() and back() are undefined on an empty
    // view.
    if (Prefix.empty())
        return TRefusal{"the topic prefix is empty"};
    // An empty level is a slash at either end or two in a row: "lab/1" passes, "/lab", "lab/" and
    // "lab//1" do not.
    if (Prefix.front() == '/' || Prefix.back() == '/' || Prefix.find("//") != Prefix.npos)
        return TRefusal{Quoted + " has an empty level"};
    // The length 3 is given because a view made from the literal alone would end at the NUL and
    // never search for it.
    if (Prefix.find_first_of(std::string_view("+#\0", 3)) != Prefix.npos)
        return TRefusal{Quoted + " holds '+', '#' or a NUL byte"};
    return std::nullopt;
}

std::string BoardTopic(std::string_view Prefix, std::string_view Name, std::string_view Suffix) {
    std::string Topic;
    // The 2 is for the two slashes, so the appends need no further allocation.
    Topic.reserve(Prefix.size() + Name.size() + Suffix.size() + 2);
    Topic.append(Prefix).append("/").append(Name).append("/").append(Suffix);
    return Topic;
}

std::string BridgeOwnTopic(std::string_view Prefix, std::string_view ClientId,
                           std::string_view Suffix) {
    // The reserved level and the client id together take the place of a board's name, which puts
    // the bridge's topics beside the boards'.
    return BoardTopic(Prefix, std::string(BridgeTopicsLevel) + "/" + std::string(ClientId), Suffix);
}

std::optional<TRefusal> CheckClientId(std::string_view ClientId) {
    if (ClientId.find_first_of(std::string_view("+#\0", 3)) != ClientId.npos)
        return TRefusal{QuoteText(ClientId) +
                        " holds '+', '#' or a NUL byte; the client id is a level of the "
                        "bridge's own topics"};
    return std::nullopt;
}

std::string BridgeStatsJson(const TBridgeStats& Stats) {
    std::string Json;
    // An empty Json means the first field, which opens the object; later ones begin with a comma.
    // Names are not escaped, so they must be plain literals like those below.
    const auto Field = [&Json](std::string_view Name, int64_t Value) {
        Json.append(Json.empty() ? "{\"" : ",\"").append(Name).append("\":");
        Json.append(std::to_string(Value));
    };
    Field("boards", static_cast<int64_t>(Stats.Boards));
    Field("online", static_cast<int64_t>(Stats.Online));
    Field("lines_in", static_cast<int64_t>(Stats.LinesIn));
    Field("messages_out", static_cast<int64_t>(Stats.MessagesOut));
    Field("dropped", static_cast<int64_t>(Stats.Dropped));
    Field("broker_reconnects", static_cast<int64_t>(Stats.BrokerReconnects));
    Field("uptime_s", Stats.UptimeSeconds);
    return Json.append("}");
}

std::vector<std::string> CommandSubscriptions(std::string_view Prefix, std::string_view Name) {
    return {BoardTopic(Prefix, Name, "digital/+/set"), BoardTopic(Prefix, Name, "expander/+/set"),
            BoardTopic(Prefix, Name, "send")};
}

std::vector<TTopicPayload> ReadingTopics(const TReportedState& State) {
    std::vector<TTopicPayload> Topics;
    for (int N = 0; N < TBoardState::AnalogCount; ++N)
        if (State.AnalogReported(N))
            AddReading(Topics, "analog", N, State.Board.Analog[static_cast<size_t>(N)]);
    // Pins holds digital entries first, then the expander's, and each group is numbered from 0:
    // the entry equal to ExpanderBase becomes expander/0. Entries not reported get no topic,
    // rather than a made-up value.
    for (int Entry = 0; Entry < TBoardState::RBase; ++Entry) {
        if (!State.PinReported(Entry))
            continue;
        const int32_t Value = State.Board.Pins[static_cast<size_t>(Entry)];
        if (Entry < TBoardState::ExpanderBase)
            AddReading(Topics, "digital", Entry, Value);
        else
            AddReading(Topics, "expander", Entry - TBoardState::ExpanderBase, Value);
    }
    return Topics;
}

std::vector<TTopicPayload> TPublishedTopics::TakeChanges(const std::vector<TTopicPayload>& Now) {
    std::vector<TTopicPayload> Changes;
    for (const TTopicPayload& Topic : Now) {
        // A new topic is inserted and returned even though its payload then matches. If digital/3
        // was "0" and Now says "1", the "1" is stored and returned, and the same call again
        // returns nothing. Topics absent from Now stay stored.
        const auto [Where, Added] = FPayloads.try_emplace(Topic.Topic, Topic.Payload);
        if (!Added && Where->second == Topic.Payload)
            continue;
        Where->second = Topic.Payload;
        Changes.push_back(Topic);
    }
    return Changes;
}

// The result comes sorted by topic name, the map's order, not in the order the readings were
// taken.
std::vector<TTopicPayload> TPublishedTopics::All() const {
    std::vector<TTopicPayload> Topics;
    Topics.reserve(FPayloads.size());
    for (const auto& [Topic, Payload] : FPayloads)
        Topics.push_back({Topic, Payload});
    return Topics;
}

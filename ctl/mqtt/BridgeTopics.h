// The topics of the bridge under its prefix: each board's readings, state, line, error and status,
// the commands it takes, which readings changed since they were last published, and the bridge's
// own status and stats. Publishing them is the broker client's.
#pragma once

#include "ctl/Parsed.h"
#include "pins/ReportedState.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view DefaultTopicPrefix = "boardterm";

// A topic under one board (its part after "<prefix>/<NAME>/") and its payload.
struct TTopicPayload {
    std::string Topic;
    std::string Payload;

    bool operator==(const TTopicPayload&) const = default;
};

// None when Prefix can lead every topic: not empty, no empty level, no '+', '#' or NUL.
std::optional<TRefusal> CheckTopicPrefix(std::string_view Prefix);

// "<Prefix>/<Name>/<Suffix>".
std::string BoardTopic(std::string_view Prefix, std::string_view Name, std::string_view Suffix);

// The level under the prefix that holds each bridge's own topics: no board's name begins with '_',
// so no board's topics meet these.
inline constexpr std::string_view BridgeTopicsLevel = "_bridge";

// "<Prefix>/_bridge/<ClientId>/<Suffix>".
std::string BridgeOwnTopic(std::string_view Prefix, std::string_view ClientId,
                           std::string_view Suffix);

// None when ClientId can be a level of the bridge's own topics: no '+', '#' or NUL; otherwise
// why not, beginning with the quoted id.
std::optional<TRefusal> CheckClientId(std::string_view ClientId);

// What the bridge's stats topic says of it.
struct TBridgeStats {
    size_t Boards = 0;
    // Boards whose session is open.
    size_t Online = 0;
    // Lines received from the boards since the start.
    uint64_t LinesIn = 0;
    // Messages handed to the broker since the start.
    uint64_t MessagesOut = 0;
    // Messages not retained that were dropped since the start, the broker not taking them.
    uint64_t Dropped = 0;
    // Connections to a broker made again after the first.
    uint64_t BrokerReconnects = 0;
    int64_t UptimeSeconds = 0;
};

// A JSON object of one line: {"boards":3,"online":2,"lines_in":...,"uptime_s":...}.
std::string BridgeStatsJson(const TBridgeStats& Stats);

// The command topics to subscribe for a board: its digital and expander pins' set topics (one
// level wildcard for the pin) and its send topic.
std::vector<std::string> CommandSubscriptions(std::string_view Prefix, std::string_view Name);

// analog/<n>, digital/<n> and expander/<n>, each with its decimal value, for the entries reported.
std::vector<TTopicPayload> ReadingTopics(const TReportedState& State);

// The retained topics of one board as last published, so that only what changed goes out again.
class TPublishedTopics {
public:
    // The topics of Now whose payload differs from the one last taken, which they then become.
    std::vector<TTopicPayload> TakeChanges(const std::vector<TTopicPayload>& Now);
    // Every topic as last taken, to publish whole again to a broker that may have lost them.
    std::vector<TTopicPayload> All() const;

private:
    std::map<std::string, std::string> FPayloads;
};

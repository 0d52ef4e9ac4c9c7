// The topics of the bridge under its prefix: each board's readings, state, line, error and status,
// the commands it takes, and which readings changed since they were last published. Publishing
// them is the broker client's.
#pragma once

#include "ctl/Parsed.h"
#include "pins/ReportedState.h"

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

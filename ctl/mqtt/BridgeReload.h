// What a reload of the bridge's configuration changes, worked out from the settings the bridge
// runs with and the settings read again: the boards that come, go and stay, and whether the broker
// connections must be made again, with what becomes of the topics under the names used so far.
// Carrying the plan out is the bridge's.
#pragma once

#include "ctl/mqtt/BridgeSettings.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What becomes of topics the bridge published under names that a reconnect to the broker leaves.
enum class TOldTopics {
    // The same topics at the same broker follow at once: nothing is published.
    Kept,
    // The bridge publishes offline there, as at an orderly end.
    Offline,
    // The bridge publishes offline for whoever listens, then clears every retained topic.
    Cleared,
};

struct TReloadPlan {
    // In the order of the running settings.
    std::vector<std::string> Removed;
    // In the order of the settings read.
    std::vector<TBridgeBoardAddress> Added;
    std::vector<std::string> Kept;
    // Boards whose address changed: each among Removed and Added alike, so that nothing the
    // board at the old address reported stays under its name.
    std::vector<std::string> Readdressed;
    // The broker options that changed, by their names ("broker", "prefix", "qos",
    // "client-id", "credentials", "tls", "discovery"); none, and the broker connections stay.
    std::vector<std::string_view> BrokerChanges;
    // With BrokerChanges: the boards' topics, and the bridge's own.
    TOldTopics BoardTopics = TOldTopics::Kept;
    TOldTopics OwnTopics = TOldTopics::Kept;
    // With BrokerChanges: the discovery configurations published so far go.
    bool ClearDiscovery = false;

    bool Reconnects() const { return !BrokerChanges.empty(); }
};

// ConnectedBroker is the index, in Running's list, of the broker the bridge is on now.
TReloadPlan PlanReload(const TBridgeSettings& Running, const TBridgeSettings& Read,
                       size_t ConnectedBroker);

// The reload's log line: "reloaded lab.conf: 2 boards added, 1 removed, 5 kept", with the boards
// that moved to a new address and the broker options that changed where there are any.
std::string DescribeReload(const TReloadPlan& Plan, std::string_view FileName);

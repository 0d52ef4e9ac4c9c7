// What a bridge runs with, as its options and boards were read: the boards by name and address,
// the topics' prefix, the broker connection's settings and the discovery to publish. Reading them
// from the command line and the configuration file is the bridge command's.
#pragma once

#include "ctl/BoardLink.h"
#include "ctl/mqtt/BridgeTopics.h"
#include "ctl/mqtt/MqttClient.h"

#include <chrono>
#include <string>
#include <vector>

enum class TDiscovery { None, HomeAssistant };

struct TBridgeBoardAddress {
    std::string Name;
    TBoardAddress Address;

    bool operator==(const TBridgeBoardAddress&) const = default;
};

struct TBridgeSettings {
    std::vector<TBridgeBoardAddress> Boards;
    std::string Prefix{DefaultTopicPrefix};
    // The brokers, credentials, TLS and QoS; the client id is the data connection's and the stem
    // of each will connection's; the will and the subscriptions are the bridge's to set.
    TMqttSettings Broker;
    TDiscovery Discovery = TDiscovery::None;
    // How often the bridge's own stats topic is published; no option sets it, tests do.
    std::chrono::milliseconds StatsInterval{std::chrono::seconds(10)};
};

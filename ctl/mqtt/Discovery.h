// The MQTT discovery configuration of Home Assistant for one board: a device with six sensors
// (the analog readings) and 22 switches (the digital and expander pins), each available while the
// board's status topic says online. Publishing it, or the empty payloads that remove it, is the
// bridge's.
#pragma once

#include "ctl/mqtt/BridgeTopics.h"

#include <string_view>
#include <vector>

inline constexpr std::string_view HomeAssistantDiscoveryPrefix = "homeassistant";

// Each configuration's whole topic and its JSON payload, in a fixed order: the sensors, then the
// digital pins' switches, then the expander's.
std::vector<TTopicPayload> HomeAssistantConfigs(std::string_view Prefix, std::string_view Name);

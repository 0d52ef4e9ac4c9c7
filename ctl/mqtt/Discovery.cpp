/*
 * Describes a board to Home Assistant as one JSON configuration for each reading or pin.
 * HomeAssistantConfigs supplies what differs between sensors and switches, and ConfigOf adds the
 * identity, availability and device that they share. The state and command topics have to match
 * those that ReadingTopics publishes and CommandSubscriptions listens to, so a change of suffix
 * there must be made here too.
 */
#include "ctl/mqtt/Discovery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace {

QString FromUtf8(std::string_view Text) {
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

// A node id may hold only A-Z, a-z, 0-9, '_' and '-'; a prefix may hold more.
std::string NodeIdOf(std::string_view Prefix, std::string_view Name) {
    std::string Id;
    // A prefix "home/lab" with board "X" gives "home_lab_X"; a '/' left in would add a level to
    // the discovery topic. The test is by byte, so a two-byte UTF-8 character becomes two
    // underscores. Name is appended unchanged and must already keep to the allowed characters.
    for (const char C : Prefix) {
        const bool Kept = (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') ||
                          (C >= '0' && C <= '9') || C == '_' || C == '-';
        Id.push_back(Kept ? C : '_');
    }
    return Id.append("_").append(Name);
}

TTopicPayload ConfigOf(std::string_view Component, std::string_view Prefix, std::string_view Name,
                       std::string_view Object, QJsonObject Config) {
    const std::string NodeId = NodeIdOf(Prefix, Name);
    // The same identifier goes into every configuration of the board, which is how Home Assistant
    // groups them under one device.
    const QJsonObject Device{{"identifiers", QJsonArray{FromUtf8(NodeId)}},
                             {"name", FromUtf8(Name)},
                             {"manufacturer", "boardterm"},
                             {"model", "networked board"}};
    Config.insert("unique_id", FromUtf8(NodeId + "_" + std::string(Object)));
    Config.insert("object_id", FromUtf8(NodeId + "_" + std::string(Object)));
    // This topic is built from the prefix as given, not from the node id, because it must equal
    // the one the bridge publishes to.
    Config.insert("availability_topic", FromUtf8(BoardTopic(Prefix, Name, "status")));
    Config.insert("payload_available", "online");
    Config.insert("payload_not_available", "offline");
    Config.insert("device", Device);
    std::string Topic(HomeAssistantDiscoveryPrefix);
    // For the sensor analog_0 of board X under "boardterm" this makes
    // homeassistant/sensor/boardterm_X/analog_0/config.
    Topic.append("/").append(Component).append("/").append(NodeId).append("/").append(Object);
    Topic.append("/config");
    return {Topic, QJsonDocument(Config).toJson(QJsonDocument::Compact).toStdString()};
}

} // namespace

std::vector<TTopicPayload> HomeAssistantConfigs(std::string_view Prefix, std::string_view Name) {
    std::vector<TTopicPayload> Configs;
    for (int N = 0; N < 6; ++N) {
        // The state topic has a '/' before the number and the object id a '_', since the object id
        // has to fit in one topic level.
        const std::string Suffix = "analog/" + std::to_string(N);
        Configs.push_back(ConfigOf("sensor", Prefix, Name, "analog_" + std::to_string(N),
                                   {{"name", QStringLiteral("A%1").arg(N)},
                                    {"state_topic", FromUtf8(BoardTopic(Prefix, Name, Suffix))},
                                    {"state_class", "measurement"}}));
    }
    // The counts give D0 to D13 and P0 to P7, numbered as in the digital/<n> and expander/<n>
    // topics.
    for (const auto& [Kind, Letter, Count] : {std::tuple{std::string_view("digital"), 'D', 14},
                                              std::tuple{std::string_view("expander"), 'P', 8}}) {
        for (int N = 0; N < Count; ++N) {
            const std::string Suffix = std::string(Kind) + "/" + std::to_string(N);
            // payload_on and payload_off are what Home Assistant sends to the command topic;
            // state_on and state_off are compared with the decimal text that ReadingTopics gives
            // for the pin.
            Configs.push_back(
                ConfigOf("switch", Prefix, Name, std::string(Kind) + "_" + std::to_string(N),
                         {{"name", QStringLiteral("%1%2").arg(QChar(Letter)).arg(N)},
                          {"state_topic", FromUtf8(BoardTopic(Prefix, Name, Suffix))},
                          {"command_topic", FromUtf8(BoardTopic(Prefix, Name, Suffix + "/set"))},
                          {"payload_on", "1"},
                          {"payload_off", "0"},
                          {"state_on", "1"},
                          {"state_off", "0"}}));
        }
    }
    return Configs;
}

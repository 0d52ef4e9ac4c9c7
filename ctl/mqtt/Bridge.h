// The bridge: every board's session, each board's state as retained topics published when they
// change, every line it sends, and its pins and command line driven from the command topics, all
// on one data connection to the broker; each board's last will on a connection of its own that
// only keeps alive. Reading the command line and the process's exit are boardctl's.
#pragma once

#include "ctl/BoardLink.h"
#include "ctl/mqtt/BridgeBoards.h"
#include "ctl/mqtt/BridgeTopics.h"
#include "ctl/mqtt/MqttClient.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

enum class TDiscovery { None, HomeAssistant };

struct TBridgeBoardAddress {
    std::string Name;
    TBoardAddress Address;
};

struct TBridgeSettings {
    std::vector<TBridgeBoardAddress> Boards;
    std::string Prefix{DefaultTopicPrefix};
    // The brokers, credentials, TLS and QoS; the client id is the data connection's and the stem
    // of each will connection's; the will and the subscriptions are the bridge's to set.
    TMqttSettings Broker;
    TDiscovery Discovery = TDiscovery::None;
};

class TBridge : public QObject {
    Q_OBJECT
public:
    explicit TBridge(TBridgeSettings Settings, QObject* Parent = nullptr);
    ~TBridge() override;

    // A line for the program's log.
    std::function<void(const std::string& Text)> OnLog;

    void Start();
    // Publishes every board offline, sends what waits, closes every connection and calls Done.
    void Finish(std::function<void()> Done);

    // Messages not retained dropped since the start because the broker did not take them.
    uint64_t DroppedMessages() const;
    // Bytes waiting for the broker in the data connection's outbox.
    size_t WaitingBytes() const;
    // The broker of the data connection, as an index into the list.
    size_t BrokerIndex() const;

    // The client id of one board's will connection: the stem, a '-', the board's name.
    static std::string ClientIdOf(const std::string& Stem, const std::string& Name);
    // The descriptors the bridge holds open for Boards boards: a board's socket, its will
    // connection's and the socket pair libmosquitto makes for each connection, and a reserve.
    static uint64_t DescriptorsFor(size_t Boards);

private:
    struct TBoard;

    void OnBoardConnected(TBoard& Board);
    void OnBoardGone(TBoard& Board, const std::string& Why);
    void OnBoardLine(TBoard& Board, const TLineEvent& Event);
    void OnDataConnected();
    void OnWillConnected(TBoard& Board);
    void OnMessage(std::string_view Topic, std::string_view Payload, TRetain Retained);
    void OnCommand(TBoard& Board, std::string_view Topic, std::string_view Payload,
                   TRetain Retained);
    void Publish(const TBoard& Board, std::string_view Suffix, std::string Payload, TRetain Retain);
    // Published only where the board's will is in place on the data connection's broker: there,
    // the broker sets it offline should the bridge die. Its will connection publishes it once up.
    void PublishStatus(TBoard& Board);
    void Refuse(TBoard& Board, const std::string& Reason);
    void Log(const TBoard& Board, const std::string& Text);

    TBridgeSettings FSettings;
    std::vector<std::unique_ptr<TBoard>> FBoards;
    std::unordered_map<std::string_view, TBoard*> FByName;
    std::unique_ptr<TMqttClient> FData;
};

// Publishes empty retained payloads on every discovery topic of the boards, so that Home
// Assistant forgets them, and calls Done with none, or with why it could not.
class TUndiscovery : public QObject {
    Q_OBJECT
public:
    using TDone = std::function<void(const std::optional<std::string>& Failure)>;

    TUndiscovery(TBridgeSettings Settings, TDone Done, QObject* Parent = nullptr);
    void Start();

private:
    TBridgeSettings FSettings;
    TDone FDone;
    std::unique_ptr<TMqttClient> FClient;
    size_t FFailures = 0;
};

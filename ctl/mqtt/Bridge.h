// The bridge: every board's session and its own connection to the broker, each board's state as
// retained topics published when they change, every line it sends, and its pins and command
// line driven from the command topics. Reading the command line and the process's exit are
// boardctl's.
//
// Each board has a connection of its own to the broker, with its own last will on its status
// topic: MQTT gives one will to a connection, and so the broker itself sets every board offline
// when the bridge dies, as a subscriber of any board's status alone expects. It also keeps a
// flooding board's backlog to its own connection, where the others' lines do not wait behind it.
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
#include <vector>

enum class TDiscovery { None, HomeAssistant };

struct TBridgeBoardAddress {
    std::string Name;
    TBoardAddress Address;
};

struct TBridgeSettings {
    std::vector<TBridgeBoardAddress> Boards;
    std::string Prefix{DefaultTopicPrefix};
    // The broker, credentials, TLS and QoS; the client id is the stem of each board's, the will
    // and the subscriptions are each board's own.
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
    // Bytes waiting for the broker in all the connections' outboxes.
    size_t WaitingBytes() const;

    // The client id of one board's connection: the stem, a '-', the board's name.
    static std::string ClientIdOf(const std::string& Stem, const std::string& Name);

private:
    struct TBoard;

    void OnBoardConnected(TBoard& Board);
    void OnBoardGone(TBoard& Board, const std::string& Why);
    void OnBoardLine(TBoard& Board, const TLineEvent& Event);
    void OnBrokerConnected(TBoard& Board);
    void OnCommand(TBoard& Board, std::string_view Topic, std::string_view Payload,
                   TRetain Retained);
    void PublishStatus(TBoard& Board);
    void Refuse(TBoard& Board, const std::string& Reason);
    void Log(const TBoard& Board, const std::string& Text);

    TBridgeSettings FSettings;
    std::vector<std::unique_ptr<TBoard>> FBoards;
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
};

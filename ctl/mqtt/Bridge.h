// The bridge: every board's session, each board's state as retained topics published when they
// change, every line it sends, and its pins and command line driven from the command topics, all
// on one data connection to the broker, which also carries the bridge's own status (its will) and
// stats; each board's last will on a connection of its own that only keeps alive. Boards and
// broker settings change while it runs (Reload). Reading the command line and the configuration
// file, and the process's exit, are boardctl's.
#pragma once

#include "ctl/BoardLink.h"
#include "ctl/mqtt/BridgeBoards.h"
#include "ctl/mqtt/BridgeReload.h"
#include "ctl/mqtt/BridgeSettings.h"
#include "ctl/mqtt/BridgeTopics.h"
#include "ctl/mqtt/MqttClient.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TBridge : public QObject {
    Q_OBJECT
public:
    explicit TBridge(TBridgeSettings Settings, QObject* Parent = nullptr);
    ~TBridge() override;

    // A line for the program's log.
    std::function<void(const std::string& Text)> OnLog;

    void Start();
    // Runs with Settings from now on, and says what that changes: boards added come online as at
    // the start, boards removed go offline with every retained topic of theirs cleared, boards
    // kept keep their sessions and topics untouched; a broker option that changed ends the broker
    // connections in order and makes them again, every retained topic published again. A reload
    // that comes while the connections are made again is carried out once they are.
    TReloadPlan Reload(TBridgeSettings Settings);
    // Publishes every board offline, and the bridge, sends what waits, closes every connection
    // and calls Done.
    void Finish(std::function<void()> Done);

    // Messages not retained dropped since the start because the broker did not take them.
    uint64_t DroppedMessages() const;
    // Bytes waiting for the broker in the data connection's outbox.
    size_t WaitingBytes() const;
    // The broker of the data connection, as an index into the list.
    size_t BrokerIndex() const;
    TBridgeStats Stats() const;

    // The client id of one board's will connection: the stem, a '-', the board's name.
    static std::string ClientIdOf(const std::string& Stem, const std::string& Name);
    // The descriptors the bridge holds open for Boards boards: a board's socket, its will
    // connection's and the socket pair libmosquitto makes for each connection, and a reserve.
    static uint64_t DescriptorsFor(size_t Boards);

private:
    struct TBoard;

    // The board's session and will connection made, neither started.
    TBoard& AddBoard(const TBridgeBoardAddress& Entry);
    void MakeWill(TBoard& Board);
    void MakeData();
    // Out of the running boards, its session closed; its will connection stays.
    std::unique_ptr<TBoard> Detach(std::string_view Name);
    // The will connection follows the data connection to its broker, once there is one, and once
    // a board of the same name that is leaving has closed its own.
    void StartWill(TBoard& Board);
    // By the board's serial number: the board may have gone meanwhile.
    void CloseWill(uint64_t Serial);
    void Forget(uint64_t Serial);
    void Apply(TBridgeSettings Settings);
    void Reconnect(const TReloadPlan& Plan, TBridgeSettings Settings);
    void EndOldConnections(std::shared_ptr<TBridgeSettings> Settings);
    // Once the data connection has ended: every will connection says goodbye, or is dropped
    // where that end was not in order; then Done.
    void EndWills(std::function<void()> Done);
    void StartNewConnections(TBridgeSettings Settings);
    void FinishDeferred();

    void OnBoardConnected(TBoard& Board);
    void OnBoardGone(TBoard& Board, const std::string& Why);
    void OnBoardLine(TBoard& Board, const TLineEvent& Event);
    void OnDataConnected();
    void OnWillConnected(TBoard& Board);
    void OnMessage(std::string_view Topic, std::string_view Payload, TRetain Retained);
    void OnCommand(TBoard& Board, std::string_view Topic, std::string_view Payload,
                   TRetain Retained);
    // Nothing goes out while the broker connections are made again: what is retained is
    // published whole once they are, what is not is counted dropped.
    void Publish(const TBoard& Board, std::string_view Suffix, std::string Payload, TRetain Retain);
    // Published only where the board's will is in place on the data connection's broker: there,
    // the broker sets it offline should the bridge die. Its will connection publishes it once up.
    void PublishStatus(TBoard& Board);
    void PublishStats();
    // Offline for whoever listens, then an empty retained payload on each retained topic the
    // board had, discovery included, so that nothing of it stays at the broker.
    void ClearTopics(const TBoard& Board);
    void ClearDiscovery(const TBoard& Board);
    void Refuse(TBoard& Board, const std::string& Reason);
    void Log(const TBoard& Board, const std::string& Text);

    TBridgeSettings FSettings;
    // What the bridge runs with once the reloads under way are carried out.
    TBridgeSettings FTarget;
    std::vector<std::unique_ptr<TBoard>> FBoards;
    std::unordered_map<std::string_view, TBoard*> FByName;
    // Each board by its source on the data connection; a slot left by a board removed is empty
    // until a board added takes it.
    std::vector<TBoard*> FBySource;
    // Boards removed whose will connections wait until their topics are cleared.
    std::vector<std::unique_ptr<TBoard>> FLeaving;
    uint64_t FNextSerial = 0;
    std::unique_ptr<TMqttClient> FData;
    bool FReconnecting = false;
    bool FFinishing = false;
    std::optional<TBridgeSettings> FPendingReload;
    std::function<void()> FFinishAfterReconnect;

    QTimer FStatsTimer;
    std::chrono::steady_clock::time_point FStartedAt = std::chrono::steady_clock::now();
    uint64_t FLinesIn = 0;
    // Of the data connections before this one, and of the lines while none was there.
    uint64_t FSentBefore = 0;
    uint64_t FDroppedBefore = 0;
    uint64_t FConnections = 0;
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

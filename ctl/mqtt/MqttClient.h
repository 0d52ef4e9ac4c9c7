// One connection to an MQTT 3.1.1 broker on libmosquitto: connects and reconnects with a backoff,
// carries a last will, subscribes, and publishes with a bounded outbox: retained topics coalesce
// to their newest payload, other messages past a bound are dropped, counted and logged, so a
// broker that stops reading costs bounded memory.
//
// It runs on the Qt event loop of the thread that made it, its socket under QSocketNotifier
// (readable: mosquitto_loop_read; writable, watched only while libmosquitto has bytes waiting:
// mosquitto_loop_write) and a timer for mosquitto_loop_misc every third of the keep-alive. It is
// not a thread of its own because the board sessions and the bridge live on this same loop:
// libmosquitto's loop calls are made for an outside loop, so nothing needs a lock or a queued
// hand-over, and a message goes out in the turn of the loop in which its line arrived.
#pragma once

#include "ctl/RetryDelay.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QSocketNotifier;
struct mosquitto;
struct mosquitto_message;

struct TMqttSettings {
    std::string Host;
    uint16_t Port = 1883;
    std::string ClientId;
    std::string Username;
    std::optional<std::string> Password;
    // TLS when CaFile is set; CertFile and KeyFile for a client certificate.
    std::string CaFile;
    std::string CertFile;
    std::string KeyFile;
    int Qos = 1;
    // Published, retained, by the broker when the connection ends without a goodbye.
    std::string WillTopic;
    std::string WillPayload;
    std::vector<std::string> Subscriptions;
};

enum class TRetain { No, Yes };

class TMqttClient : public QObject {
    Q_OBJECT
public:
    explicit TMqttClient(TMqttSettings Settings, QObject* Parent = nullptr);
    ~TMqttClient() override;

    // The connection is up and subscribed: the place to publish every retained topic again.
    std::function<void()> OnConnected;
    // The connection ended or an attempt failed, with a reason; it retries by itself.
    std::function<void(const std::string& Reason)> OnConnectionLost;
    // Retained is Yes for a message the broker kept and hands over at the subscription, not one
    // published while the subscription held.
    std::function<void(std::string_view Topic, std::string_view Payload, TRetain Retained)>
        OnMessage;
    // A line for the program's log (dropped messages, refused connections).
    std::function<void(const std::string& Text)> OnLog;

    // Connects; every failure retries after 1 s, doubling up to 30 s (TRetryDelay).
    void Start();
    // Queues a message and sends what the connection takes now. A retained topic already waiting
    // takes the new payload in its place; a message that is not retained is dropped when too many
    // wait already.
    void Publish(std::string Topic, std::string Payload, TRetain Retain);
    // Sends what waits, then says goodbye (so the will is not published) and calls Done; after
    // FinishLimit it gives up and closes, and Done is called all the same.
    void Finish(std::function<void()> Done);

    bool Connected() const { return FConnected; }
    uint64_t DroppedMessages() const { return FDropped; }
    size_t WaitingMessages() const { return FQueue.size(); }
    size_t WaitingBytes() const { return FEventBytes + FRetainedBytes; }

    static constexpr std::chrono::seconds KeepAlive{30};
    static constexpr std::chrono::seconds FinishLimit{3};
    // Messages handed to libmosquitto and not yet through: its own queue never holds more.
    static constexpr int InFlightWindow = 64;
    static constexpr size_t MaxWaitingEvents = 256;
    static constexpr size_t MaxWaitingEventBytes = size_t{64} << 10;
    // While messages are dropped, how often the count so far is logged.
    static constexpr std::chrono::seconds DropReportInterval{10};

private:
    struct TOutgoing {
        std::string Topic;
        std::string Payload;
        TRetain Retain = TRetain::No;
    };

    void Connect();
    void ScheduleRetry();
    void OnReadable();
    void OnWritable();
    void OnMiscTimer();
    // After every call into libmosquitto: a lost connection torn down, the write interest and
    // the queue brought up to date.
    void RunLoopCall(int (*Call)(mosquitto*, int), int MaxPackets);
    void AfterLoopCall(int Result);
    void DropConnection();
    // Clears FLostReason: a reason taken from there is taken out first (std::exchange).
    void TearDown(const std::string& Reason);
    void SendWaiting();
    void WatchWrites();
    void EndFinish();
    void Log(const std::string& Text);

    static void OnConnectCallback(mosquitto*, void* Self, int Code);
    static void OnDisconnectCallback(mosquitto*, void* Self, int Code);
    static void OnPublishCallback(mosquitto*, void* Self, int Mid);
    static void OnMessageCallback(mosquitto*, void* Self, const mosquitto_message* Message);

    TMqttSettings FSettings;
    mosquitto* FHandle = nullptr;
    QSocketNotifier* FReadNotifier = nullptr;
    QSocketNotifier* FWriteNotifier = nullptr;
    QTimer FMiscTimer;
    QTimer FRetryTimer;
    QTimer FFinishTimer;
    TRetryDelay FRetryDelay;
    bool FConnected = false;
    bool FFailureLogged = false;
    // Why the connection was found lost: set by the callbacks, acted on once libmosquitto has
    // returned.
    std::optional<std::string> FLostReason;
    bool FSending = false;
    bool FInLibrary = false;
    int FInFlight = 0;
    std::list<TOutgoing> FQueue;
    std::unordered_map<std::string, std::list<TOutgoing>::iterator> FRetainedWaiting;
    size_t FEventsWaiting = 0;
    size_t FEventBytes = 0;
    size_t FRetainedBytes = 0;
    uint64_t FDropped = 0;
    uint64_t FDroppedUnreported = 0;
    std::chrono::steady_clock::time_point FLastDropReport;
    std::function<void()> FFinishDone;
    bool FFinishing = false;
};

// One connection to an MQTT 3.1.1 broker on libmosquitto, taken from a list of brokers: connects
// and reconnects with a backoff, carries a last will, subscribes, and publishes with a bounded
// outbox (retained topics coalesce to their newest payload; other messages past each source's
// bound are dropped, counted and logged), so a broker that stops reading costs bounded memory.
// It runs on the Qt event loop of the thread that made it (MqttClient.cpp says how).
#pragma once

#include "ctl/RetryDelay.h"
#include "ctl/mqtt/BrokerOptions.h"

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

// What a connection does when its broker is lost or does not answer.
enum class TBrokerFailover {
    // Tries the next broker of the list at once; a whole round of failures waits the backoff.
    NextBroker,
    // Tries the same one again after the backoff; MoveTo alone takes it elsewhere.
    SameBroker,
};

struct TMqttSettings {
    // Tried in order, from the first.
    std::vector<TBrokerAddress> Brokers;
    TBrokerFailover Failover = TBrokerFailover::NextBroker;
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
    // The publishers that share the connection, each with its own bound on what waits that is
    // not retained, so that one that floods does not crowd out the others' messages.
    size_t Sources = 1;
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
    // A line for the program's log (refused connections, a move to another broker).
    std::function<void(const std::string& Text)> OnLog;
    // A line about one source's dropped messages; where unset, OnLog takes it, naming the client.
    std::function<void(size_t Source, const std::string& Text)> OnSourceLog;

    // Connects to the first broker; every failure goes on as Failover says, the backoff 1 s,
    // doubling up to 30 s (TRetryDelay).
    void Start();
    // Ends the connection or attempt there is, unless it is with broker Index already, and
    // connects to that one at once.
    void MoveTo(size_t Index);
    // Queues a message and sends what the connection takes now. A retained topic already waiting
    // takes the new payload in its place; a message that is not retained is dropped when too many
    // of Source's wait already.
    void Publish(std::string Topic, std::string Payload, TRetain Retain, size_t Source = 0);
    // Sends what waits, then says goodbye (so the will is not published) and calls Done; after
    // FinishLimit, or when the broker is not there, it ends the connection as it stands. Called
    // again before that, it calls each Done at the same end.
    void Finish(std::function<void()> Done);
    // Ends the connection at once with no goodbye, so that the broker publishes the will.
    void Abandon();
    // Subscribes to Topics too, now where the connection is up and at every connection after.
    void Subscribe(const std::vector<std::string>& Topics);
    // Takes Topics out of the subscriptions, now and for every connection after.
    void Unsubscribe(const std::vector<std::string>& Topics);
    // Makes room for Count sources at least, each with its own bound.
    void GrowSources(size_t Count);
    // Calls Done from the event loop once every message published so far has been taken by the
    // broker (acknowledged at QoS 1, handed over at QoS 0), however many connections that takes.
    // Not called once Finish or Abandon has ended the connection.
    void WhenSent(std::function<void()> Done);

    bool IsConnected() const { return FConnected; }
    // The broker of the connection or of the attempt under way.
    size_t BrokerIndex() const { return FBrokerIndex; }
    // Finish ended with everything sent and a goodbye.
    bool FinishedInOrder() const { return FFinishedInOrder; }
    uint64_t DroppedMessages() const { return FDropped; }
    // Messages handed to the broker since the start.
    uint64_t SentMessages() const { return FSent; }
    size_t WaitingMessages() const { return FQueue.size(); }
    size_t WaitingBytes() const { return FEventBytes + FRetainedBytes; }

    static constexpr std::chrono::seconds KeepAlive{30};
    static constexpr std::chrono::seconds FinishLimit{3};
    // Messages handed to libmosquitto and not yet through, for each source, up to a most for the
    // connection: its own queue never holds more, and a connection that carries a thousand
    // boards is not held to one board's window by the round trip.
    static constexpr int InFlightWindow = 64;
    static constexpr int MostInFlight = 4096;
    // Each source's bound on waiting messages that are not retained.
    static constexpr size_t MaxWaitingEvents = 256;
    static constexpr size_t MaxWaitingEventBytes = size_t{64} << 10;
    // While messages are dropped, how often the count so far is logged.
    static constexpr std::chrono::seconds DropReportInterval{10};

private:
    struct TOutgoing {
        std::string Topic;
        std::string Payload;
        TRetain Retain = TRetain::No;
        size_t Source = 0;
        // In the order of publishing, which is the order of the queue.
        uint64_t Sequence = 0;
    };
    struct TSourceQueue {
        size_t Events = 0;
        size_t Bytes = 0;
        uint64_t DroppedUnreported = 0;
        std::chrono::steady_clock::time_point LastDropReport;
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
    void Enqueue(TOutgoing Message, bool AtFront);
    void TakeBackInFlight();
    void SendWaiting();
    void HoldSegments();
    void ReleaseSegments();
    void WatchWrites();
    // Sends the subscriptions of Topics at once; false, with FLostReason set, when it could not.
    bool SendSubscriptions(const std::vector<std::string>& Topics);
    void CallWhenSent();
    void EndFinish();
    void Log(const std::string& Text);
    void LogSource(size_t Source, const std::string& Text);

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
    size_t FBrokerIndex = 0;
    // Brokers failed one after another since a connection last held.
    size_t FFailuresInRound = 0;
    bool FConnected = false;
    bool FFailureLogged = false;
    // Why the connection was found lost: set by the callbacks, acted on once libmosquitto has
    // returned.
    std::optional<std::string> FLostReason;
    bool FSending = false;
    bool FCorked = false;
    bool FInLibrary = false;
    // Handed to libmosquitto and not yet acknowledged, by message id, and the broker they went
    // to: sent again where a connection moves to another broker, never to the same one twice.
    std::unordered_map<int, TOutgoing> FInFlight;
    size_t FInFlightBroker = 0;
    uint64_t FNextSequence = 0;
    int FInFlightCount = 0;
    int FWindow = InFlightWindow;
    std::list<TOutgoing> FQueue;
    std::unordered_map<std::string, std::list<TOutgoing>::iterator> FRetainedWaiting;
    std::vector<TSourceQueue> FSources;
    size_t FEventBytes = 0;
    size_t FRetainedBytes = 0;
    uint64_t FDropped = 0;
    uint64_t FSent = 0;
    // Each waits for the messages up to its sequence number.
    std::vector<std::pair<uint64_t, std::function<void()>>> FWhenSent;
    // Each caller of Finish is told, however many there are.
    std::vector<std::function<void()>> FFinishDone;
    bool FFinishing = false;
    bool FFinishedInOrder = false;
};

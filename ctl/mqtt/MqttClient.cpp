// The client runs on the Qt event loop of the thread that made it, its socket under
// QSocketNotifier (readable: mosquitto_loop_read; writable, watched only while libmosquitto has
// bytes waiting: mosquitto_loop_write) and a timer for mosquitto_loop_misc every third of the
// keep-alive. It is not a thread of its own because the board sessions and the bridge live on
// this same loop: libmosquitto's loop calls are made for an outside loop, so nothing needs a lock
// or a queued hand-over, and a message goes out in the turn of the loop in which its line arrived.
#include "ctl/mqtt/MqttClient.h"

#include "ctl/mqtt/MqttReasons.h"

#include <QSocketNotifier>

#include <mosquitto.h>

#ifdef __linux__
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

namespace {

// mosquitto_lib_init must not run twice at once, and clients may be made on several threads, so
// call_once lets the first constructor run it while others wait.
void InitialiseLibraryOnce() {
    static std::once_flag Once;
    std::call_once(Once, [] { mosquitto_lib_init(); });
}

// Reads errno as it stands, so call it straight after the library call that failed, before
// anything else can change errno.
std::string ReasonOf(int Code) {
    return MqttResultReason(Code, errno);
}

} // namespace

// FSettings is declared before FSources, so it already holds the moved settings when Sources is
// read from it. At least one source is kept even when 0 is asked for: Publish clamps to size() -
// 1, which would wrap round on an empty vector.
TMqttClient::TMqttClient(TMqttSettings Settings, QObject* Parent)
    : QObject(Parent), FSettings(std::move(Settings)),
      FSources(std::max<size_t>(1, FSettings.Sources)) {
    InitialiseLibraryOnce();
    // The window grows with the sources up to the cap: 1 source gives 64, 10 give 640, and 64 or
    // more give 4096.
    FWindow = static_cast<int>(
        std::min<size_t>(FSources.size() * InFlightWindow, static_cast<size_t>(MostInFlight)));
    FMiscTimer.setInterval(KeepAlive / 3);
    FMiscTimer.setTimerType(Qt::CoarseTimer);
    connect(&FMiscTimer, &QTimer::timeout, this, &TMqttClient::OnMiscTimer);
    FRetryTimer.setSingleShot(true);
    connect(&FRetryTimer, &QTimer::timeout, this, &TMqttClient::Connect);
    FFinishTimer.setSingleShot(true);
    FFinishTimer.setInterval(FinishLimit);
    connect(&FFinishTimer, &QTimer::timeout, this, &TMqttClient::EndFinish);
}

// The notifiers go first, while the socket they watch is still open; mosquitto_destroy closes it.
TMqttClient::~TMqttClient() {
    delete FReadNotifier;
    delete FWriteNotifier;
    if (FHandle != nullptr)
        mosquitto_destroy(FHandle);
}

void TMqttClient::Start() {
    Connect();
}

void TMqttClient::Log(const std::string& Text) {
    if (OnLog)
        OnLog(Text);
}

void TMqttClient::LogSource(size_t Source, const std::string& Text) {
    if (OnSourceLog)
        OnSourceLog(Source, Text);
    else
        Log(Text + " (" + FSettings.ClientId + ")");
}

// An index past the list is ignored, as is any move once finishing. Moving to the current broker
// does nothing while a connection or attempt exists, but during a backoff, when FHandle is null,
// it connects at once. OnConnectionLost is not called for the connection given up here.
void TMqttClient::MoveTo(size_t Index) {
    if (FFinishing || Index >= FSettings.Brokers.size())
        return;
    if (Index == FBrokerIndex && FHandle != nullptr)
        return;
    // A retry left running would call Connect a second time and overwrite the handle made below.
    FRetryTimer.stop();
    if (FHandle != nullptr) {
        FConnected = false;
        DropConnection();
    }
    FBrokerIndex = Index;
    // The new broker starts a fresh round with the shortest backoff, whatever failures came
    // before.
    FFailuresInRound = 0;
    FRetryDelay.Reset();
    Connect();
}

// FFinishing stays set, so Publish still queues but nothing connects again through ScheduleRetry.
// The handle is destroyed without mosquitto_disconnect, which is what makes the broker publish the
// will.
void TMqttClient::Abandon() {
    FWhenSent.clear();
    FFinishing = true;
    FRetryTimer.stop();
    FFinishTimer.stop();
    DropConnection();
}

// Expects FHandle to be null, since it is overwritten here: MoveTo and TearDown drop the old one
// first. Every failure on the way leaves through TearDown, which arranges the next attempt. The
// session is a clean one, so the broker remembers no subscriptions and OnConnectCallback sends
// them all each time.
void TMqttClient::Connect() {
    FHandle = mosquitto_new(FSettings.ClientId.c_str(), true, this);
    if (FHandle == nullptr) {
        TearDown("cannot make a client: " + ReasonOf(MOSQ_ERR_ERRNO));
        return;
    }
    mosquitto_int_option(FHandle, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(FHandle, &TMqttClient::OnConnectCallback);
    mosquitto_disconnect_callback_set(FHandle, &TMqttClient::OnDisconnectCallback);
    mosquitto_publish_callback_set(FHandle, &TMqttClient::OnPublishCallback);
    mosquitto_message_callback_set(FHandle, &TMqttClient::OnMessageCallback);
    // The library's own limit equals the one SendWaiting keeps, so a message handed over is not
    // held back in a second queue inside it.
    mosquitto_max_inflight_messages_set(FHandle, static_cast<unsigned>(FWindow));
    // The will, the credentials and TLS must all be set before connecting. Each step runs only
    // while those before it succeeded, so the error reported is the first one.
    int Result = MOSQ_ERR_SUCCESS;
    if (!FSettings.WillTopic.empty())
        Result = mosquitto_will_set(FHandle, FSettings.WillTopic.c_str(),
                                    static_cast<int>(FSettings.WillPayload.size()),
                                    FSettings.WillPayload.data(), FSettings.Qos, true);
    if (Result == MOSQ_ERR_SUCCESS && !FSettings.Username.empty())
        Result =
            mosquitto_username_pw_set(FHandle, FSettings.Username.c_str(),
                                      FSettings.Password ? FSettings.Password->c_str() : nullptr);
    if (Result == MOSQ_ERR_SUCCESS && !FSettings.CaFile.empty())
        Result = mosquitto_tls_set(
            FHandle, FSettings.CaFile.c_str(), nullptr,
            FSettings.CertFile.empty() ? nullptr : FSettings.CertFile.c_str(),
            FSettings.KeyFile.empty() ? nullptr : FSettings.KeyFile.c_str(), nullptr);
    if (Result != MOSQ_ERR_SUCCESS) {
        TearDown("cannot set up the client: " + ReasonOf(Result));
        return;
    }
    // The list needs at least one broker: at() throws on an empty one.
    const TBrokerAddress& Broker = FSettings.Brokers.at(FBrokerIndex);
    // Only starts the connection. FConnected stays false until the broker's answer reaches
    // OnConnectCallback through a later loop call.
    Result = mosquitto_connect_async(FHandle, Broker.Host.c_str(), Broker.Port,
                                     static_cast<int>(KeepAlive.count()));
    const int Socket = mosquitto_socket(FHandle);
    if (Result != MOSQ_ERR_SUCCESS || Socket < 0) {
        TearDown("cannot connect to " + Broker.Shown() + ": " + ReasonOf(Result));
        return;
    }
    // The notifiers belong to this one socket; DropConnection retires them with it and the next
    // attempt makes a new pair.
    FReadNotifier = new QSocketNotifier(Socket, QSocketNotifier::Read, this);
    connect(FReadNotifier, &QSocketNotifier::activated, this, &TMqttClient::OnReadable);
    FWriteNotifier = new QSocketNotifier(Socket, QSocketNotifier::Write, this);
    connect(FWriteNotifier, &QSocketNotifier::activated, this, &TMqttClient::OnWritable);
    // The connect itself ends in the socket becoming writable, whatever libmosquitto holds.
    FWriteNotifier->setEnabled(true);
    FMiscTimer.start();
}

// FFinishing is asked again because OnConnectionLost, which TearDown calls before this, may itself
// have called Finish or Abandon.
void TMqttClient::ScheduleRetry() {
    if (FFinishing)
        return;
    FRetryTimer.start(FRetryDelay.Take());
}

// The broker's answer to the connect, acknowledgements and incoming messages all surface as the
// static callbacks within this call; what they leave to do is done in AfterLoopCall.
void TMqttClient::OnReadable() {
    RunLoopCall(mosquitto_loop_read, FWindow);
}

void TMqttClient::OnWritable() {
    RunLoopCall(mosquitto_loop_write, 1);
}

// Sends the keep-alive pings and notices a broker that has stopped answering them. It repeats
// RunLoopCall's steps because mosquitto_loop_misc takes no packet count and does not fit its
// signature.
void TMqttClient::OnMiscTimer() {
    if (FHandle == nullptr)
        return;
    FInLibrary = true;
    const int Result = mosquitto_loop_misc(FHandle);
    FInLibrary = false;
    AfterLoopCall(Result);
}

void TMqttClient::RunLoopCall(int (*Call)(mosquitto*, int), int MaxPackets) {
    if (FHandle == nullptr)
        return;
    // While this is set, SendWaiting and CallWhenSent return at once, so a Publish made from a
    // callback only queues. AfterLoopCall makes up for both.
    FInLibrary = true;
    const int Result = Call(FHandle, MaxPackets);
    FInLibrary = false;
    AfterLoopCall(Result);
}

void TMqttClient::AfterLoopCall(int Result) {
    // A reason the callbacks stored during the call says more than the result code, so it is kept;
    // the code is turned into text only when there is none.
    if (Result != MOSQ_ERR_SUCCESS && !FLostReason)
        FLostReason = ReasonOf(Result);
    if (FLostReason || mosquitto_socket(FHandle) < 0) {
        TearDown(std::exchange(FLostReason, std::nullopt).value_or("the connection closed"));
        return;
    }
    // Uses the room in the window that acknowledgements have just freed. It may end in a teardown,
    // so nothing after it may count on FHandle.
    SendWaiting();
    // An acknowledgement with nothing left to send.
    CallWhenSent();
}

// The one way a lost connection or failed attempt ends: drop the handle, choose the next broker,
// tell the owner, arm the retry. While finishing there is no retry, and the callers of Finish are
// told instead.
void TMqttClient::TearDown(const std::string& Reason) {
    // Taken before the flag is cleared, so that the log can tell a lost connection from an attempt
    // that failed.
    const bool WasConnected = FConnected;
    FConnected = false;
    FLostReason.reset();
    DropConnection();
    if (FFinishing) {
        EndFinish();
        return;
    }
    const size_t Count = FSettings.Brokers.size();
    // With three brokers and the first one lost, the index goes to 1 and then 2 at once, as the
    // failures count 1 and 2. The third failure brings the index back to 0 and the count to 3, so
    // the first broker is tried again only after the backoff.
    const bool Moves = FSettings.Failover == TBrokerFailover::NextBroker && Count > 1;
    const std::string Lost = FSettings.Brokers[FBrokerIndex].Shown();
    if (Moves)
        FBrokerIndex = (FBrokerIndex + 1) % Count;
    const std::string Next =
        Moves ? "; trying " + FSettings.Brokers[FBrokerIndex].Shown() : std::string("; retrying");
    // A broker that stays away is said once, not at every retry.
    if (WasConnected || !FFailureLogged)
        Log(BrokerLossLogLine(WasConnected, Count == 1 ? std::string() : Lost, Reason, Next));
    // Stays set until OnConnectCallback accepts a connection, which then logs the return once.
    FFailureLogged = true;
    if (OnConnectionLost)
        OnConnectionLost(Reason);
    // The next broker of the list at once, until each has failed once since the last connection.
    if (Moves && ++FFailuresInRound < Count) {
        // Through the timer rather than a direct call, so that a run of failing brokers does not
        // nest Connect and TearDown in each other.
        FRetryTimer.start(0);
        return;
    }
    FFailuresInRound = 0;
    ScheduleRetry();
}

// Can be called with no connection there. FInFlight is kept on purpose: TakeBackInFlight decides
// at the next connection whether those messages are sent again. Retrying and telling the owner are
// left to the caller.
void TMqttClient::DropConnection() {
    FConnected = false;
    FCorked = false;
    FInFlightCount = 0;
    FMiscTimer.stop();
    // A notifier may be inside its own signal.
    for (QSocketNotifier* Notifier : {FReadNotifier, FWriteNotifier})
        if (Notifier != nullptr) {
            // Disabled now because the deletion waits for the event loop, while the socket is
            // closed a few lines below.
            Notifier->setEnabled(false);
            Notifier->deleteLater();
        }
    FReadNotifier = nullptr;
    FWriteNotifier = nullptr;
    // A connection dropped with messages in flight: those are gone with it.
    if (FHandle != nullptr)
        mosquitto_destroy(FHandle);
    FHandle = nullptr;
}

// Keeps the byte and event counts in step with the queue; the sizes are read before the message is
// moved away. The bounds are checked in Publish alone, so messages taken back from a lost broker
// go in even where their source is full.
void TMqttClient::Enqueue(TOutgoing Message, bool AtFront) {
    const auto Place = AtFront ? FQueue.begin() : FQueue.end();
    if (Message.Retain == TRetain::Yes) {
        FRetainedBytes += Message.Topic.size() + Message.Payload.size();
        // A copy for the map's key, as the message itself moves into the list. The map can hold
        // list iterators because they stay valid while other elements come and go.
        std::string Topic = Message.Topic;
        FRetainedWaiting.emplace(std::move(Topic), FQueue.insert(Place, std::move(Message)));
        return;
    }
    TSourceQueue& Source = FSources[Message.Source];
    ++Source.Events;
    Source.Bytes += Message.Topic.size() + Message.Payload.size();
    FEventBytes += Message.Topic.size() + Message.Payload.size();
    FQueue.insert(Place, std::move(Message));
}

void TMqttClient::Publish(std::string Topic, std::string Payload, TRetain Retain, size_t Source) {
    // A source past the last is counted with the last one.
    Source = std::min(Source, FSources.size() - 1);
    if (Retain == TRetain::Yes) {
        if (const auto Waiting = FRetainedWaiting.find(Topic); Waiting != FRetainedWaiting.end()) {
            // The waiting entry keeps its place and sequence number, and only the payload changes.
            // Adding before subtracting keeps the unsigned total from passing below zero.
            FRetainedBytes += Payload.size();
            FRetainedBytes -= Waiting->second->Payload.size();
            Waiting->second->Payload = std::move(Payload);
            SendWaiting();
            return;
        }
    } else {
        TSourceQueue& Queue = FSources[Source];
        const size_t Bytes = Topic.size() + Payload.size();
        // The new message is the one dropped, not an older one. With 65,000 bytes waiting, 500
        // more fit within the 65,536, but 600 more do not.
        if (Queue.Events >= MaxWaitingEvents || Queue.Bytes + Bytes > MaxWaitingEventBytes) {
            const auto Now = std::chrono::steady_clock::now();
            // The first drop is logged at once, later ones at most every DropReportInterval and
            // only when another drop happens. The count runs on until SendWaiting finds the
            // source's queue empty again.
            if (Queue.DroppedUnreported++ == 0) {
                LogSource(Source,
                          "the broker takes no more messages: dropping what is not retained");
                Queue.LastDropReport = Now;
            } else if (Now - Queue.LastDropReport >= DropReportInterval) {
                LogSource(Source,
                          std::to_string(Queue.DroppedUnreported) + " not retained dropped so far");
                Queue.LastDropReport = Now;
            }
            ++FDropped;
            return;
        }
    }
    // Only a message that really joins the queue takes a sequence number; a dropped or merged one
    // uses none.
    Enqueue({std::move(Topic), std::move(Payload), Retain, Source, FNextSequence++}, false);
    SendWaiting();
}

void TMqttClient::TakeBackInFlight() {
    // Those the lost broker may have had: to the same broker again they could arrive twice.
    if (FInFlight.empty() || FInFlightBroker == FBrokerIndex) {
        // Forgotten here, they no longer hold back the callbacks of WhenSent.
        FInFlight.clear();
        return;
    }
    std::vector<TOutgoing> Taken;
    Taken.reserve(FInFlight.size());
    for (auto& Entry : FInFlight)
        Taken.push_back(std::move(Entry.second));
    FInFlight.clear();
    // The map has no order of its own. Messages 5, 7 and 6 are sorted to 7, 6, 5, and pushing each
    // to the front leaves 5, 6, 7 ahead of an 8 that was already waiting.
    std::sort(Taken.begin(), Taken.end(),
              [](const TOutgoing& A, const TOutgoing& B) { return A.Sequence > B.Sequence; });
    // Newest first, each to the front: the oldest ends first in line.
    for (TOutgoing& Message : Taken) {
        // A newer payload of the topic is waiting, so the old one is not worth sending. As the
        // newest goes back first, this also drops the older of two in flight for one topic.
        if (Message.Retain == TRetain::Yes && FRetainedWaiting.contains(Message.Topic))
            continue;
        Enqueue(std::move(Message), true);
    }
}

void TMqttClient::SendWaiting() {
    // Inside libmosquitto (a callback), the caller of the loop call sends once it has returned.
    if (FSending || FInLibrary || !FConnected || FHandle == nullptr)
        return;
    // LogSource below runs the owner's code, which may call Publish; the flag turns that into
    // plain queuing instead of a second loop over the same queue.
    FSending = true;
    if (!FQueue.empty())
        HoldSegments();
    // libmosquitto writes a message at once when the socket takes it; one that waits for the
    // socket stops the sending here, so its own queue never grows past the window.
    while (!FQueue.empty() && FInFlightCount < FWindow && !mosquitto_want_write(FHandle)) {
        TOutgoing& Next = FQueue.front();
        int Mid = 0;
        // Counted first: at QoS 0 the message is through, and says so, inside the call when the
        // socket takes it at once.
        ++FInFlightCount;
        const int Result = mosquitto_publish(
            FHandle, &Mid, Next.Topic.c_str(), static_cast<int>(Next.Payload.size()),
            Next.Payload.data(), FSettings.Qos, Next.Retain == TRetain::Yes);
        // The message stays at the front of the queue for the next connection. The teardown waits
        // until the loop is left, because it destroys the handle.
        if (Result != MOSQ_ERR_SUCCESS) {
            --FInFlightCount;
            FLostReason = ReasonOf(Result);
            break;
        }
        // Counts hand-overs, so a message sent again to another broker counts twice.
        ++FSent;
        const size_t Bytes = Next.Topic.size() + Next.Payload.size();
        if (Next.Retain == TRetain::Yes) {
            FRetainedBytes -= Bytes;
            // Must happen before pop_front, or the map would keep an iterator to a freed element.
            // The topic's next payload then queues as a message of its own.
            FRetainedWaiting.erase(Next.Topic);
        } else {
            TSourceQueue& Source = FSources[Next.Source];
            --Source.Events;
            Source.Bytes -= Bytes;
            FEventBytes -= Bytes;
            // Waits for the source's queue to empty, not just for one free place, so a source
            // hovering at its bound does not log over and over.
            if (Source.Events == 0 && Source.DroppedUnreported > 0) {
                LogSource(Next.Source, "the broker takes messages again; " +
                                           std::to_string(Source.DroppedUnreported) +
                                           " not retained were dropped");
                Source.DroppedUnreported = 0;
            }
        }
        // At QoS 0 nothing comes back, and nothing is sent again.
        if (FSettings.Qos > 0) {
            // The acknowledgement is read only by a later loop call, so the entry is in the map
            // before OnPublishCallback looks for its id.
            FInFlightBroker = FBrokerIndex;
            FInFlight.emplace(Mid, std::move(Next));
        }
        FQueue.pop_front();
    }
    FSending = false;
    if (FLostReason) {
        TearDown(*std::exchange(FLostReason, std::nullopt));
        return;
    }
    WatchWrites();
    CallWhenSent();
    // A goodbye needs both an empty queue and every message through. Until then each
    // acknowledgement leads back here by way of AfterLoopCall, and FFinishTimer bounds the wait.
    if (FFinishing && FQueue.empty() && FInFlightCount == 0) {
        mosquitto_disconnect(FHandle);
        // Pushes out what is left of the goodbye, since EndFinish destroys the handle right after.
        mosquitto_loop_write(FHandle, 1);
        FFinishedInOrder = true;
        EndFinish();
    }
}

void TMqttClient::HoldSegments() {
#ifdef __linux__
    // libmosquitto writes each message by itself: held (TCP_CORK) until the loop has served what
    // is ready now, a turn's messages leave in full segments, not one segment each.
    if (FCorked)
        return;
    const int Socket = mosquitto_socket(FHandle);
    const int On = 1;
    // Failing to hold is no error: the messages simply leave unheld.
    if (Socket < 0 || setsockopt(Socket, IPPROTO_TCP, TCP_CORK, &On, sizeof On) != 0)
        return;
    FCorked = true;
    // Queued, so it runs from the event loop after the current handler has returned; FCorked keeps
    // it to one request per hold.
    QMetaObject::invokeMethod(this, &TMqttClient::ReleaseSegments, Qt::QueuedConnection);
#endif
}

void TMqttClient::ReleaseSegments() {
#ifdef __linux__
    // DropConnection clears FCorked, so a release still queued for a connection that is gone does
    // nothing.
    if (!std::exchange(FCorked, false) || FHandle == nullptr)
        return;
    const int Off = 0;
    // Letting go sends a last partial segment at once; Linux would otherwise keep it for up to 200
    // ms.
    setsockopt(mosquitto_socket(FHandle), IPPROTO_TCP, TCP_CORK, &Off, sizeof Off);
#endif
}

// A socket is writable nearly all the time, so a notifier left enabled with nothing to write would
// fire at every turn of the loop.
void TMqttClient::WatchWrites() {
    if (FWriteNotifier != nullptr && FHandle != nullptr)
        FWriteNotifier->setEnabled(mosquitto_want_write(FHandle));
}

// With nothing waiting or in flight, SendWaiting says goodbye within this call. Each further call
// adds its Done and starts the FinishLimit wait anew.
void TMqttClient::Finish(std::function<void()> Done) {
    FFinishDone.push_back(std::move(Done));
    FFinishing = true;
    FRetryTimer.stop();
    FFinishTimer.start();
    if (!FConnected) {
        EndFinish();
        return;
    }
    SendWaiting();
}

// Reached from Finish, the time limit, a teardown or a completed goodbye, whichever comes first;
// the others then find FFinishDone empty and leave.
void TMqttClient::EndFinish() {
    FWhenSent.clear();
    if (FFinishDone.empty())
        return;
    FFinishTimer.stop();
    FRetryTimer.stop();
    DropConnection();
    // No later send will report these counts, so they are logged now.
    for (size_t Source = 0; Source < FSources.size(); ++Source)
        if (const uint64_t Dropped = std::exchange(FSources[Source].DroppedUnreported, 0))
            LogSource(Source, std::to_string(Dropped) + " messages not retained were dropped");
    // Called from the event loop, so that a caller inside a libmosquitto callback returns first.
    for (std::function<void()>& Done : std::exchange(FFinishDone, {}))
        QTimer::singleShot(0, this, std::move(Done));
}

// Success means only that libmosquitto took the requests; the broker's answer to them is not
// waited for. 250 topics go as requests of 100, 100 and 50, and an empty list sends nothing and
// returns true.
bool TMqttClient::SendSubscriptions(const std::vector<std::string>& Topics) {
    // Many topics a request: a bridge of 2,000 boards subscribes 6,000.
    constexpr size_t TopicsPerRequest = 100;
    for (size_t First = 0; First < Topics.size(); First += TopicsPerRequest) {
        std::vector<char*> Chunk;
        // The library's signature wants char*, but it only reads the names. The pointers lead into
        // Topics, which outlives the call.
        for (size_t I = First; I < std::min(Topics.size(), First + TopicsPerRequest); ++I)
            Chunk.push_back(const_cast<char*>(Topics[I].c_str()));
        const int Result =
            mosquitto_subscribe_multiple(FHandle, nullptr, static_cast<int>(Chunk.size()),
                                         Chunk.data(), FSettings.Qos, 0, nullptr);
        if (Result != MOSQ_ERR_SUCCESS) {
            FLostReason = "cannot subscribe to " + Topics[First] + ": " + ReasonOf(Result);
            return false;
        }
    }
    return true;
}

void TMqttClient::Subscribe(const std::vector<std::string>& Topics) {
    // Remembered first, so that a topic given while there is no connection, or whose request
    // fails, goes out with the next one. Duplicates are kept and sent as they are.
    FSettings.Subscriptions.insert(FSettings.Subscriptions.end(), Topics.begin(), Topics.end());
    if (!FConnected)
        return;
    if (!SendSubscriptions(Topics)) {
        TearDown(*std::exchange(FLostReason, std::nullopt));
        return;
    }
    WatchWrites();
}

void TMqttClient::Unsubscribe(const std::vector<std::string>& Topics) {
    // Compared as plain text, wildcards included, and every copy of a topic goes.
    std::erase_if(FSettings.Subscriptions, [&](const std::string& Topic) {
        return std::find(Topics.begin(), Topics.end(), Topic) != Topics.end();
    });
    if (!FConnected || Topics.empty())
        return;
    std::vector<char*> All;
    for (const std::string& Topic : Topics)
        All.push_back(const_cast<char*>(Topic.c_str()));
    const int Result = mosquitto_unsubscribe_multiple(
        FHandle, nullptr, static_cast<int>(All.size()), All.data(), nullptr);
    if (Result != MOSQ_ERR_SUCCESS) {
        TearDown("cannot unsubscribe from " + Topics.front() + ": " + ReasonOf(Result));
        return;
    }
    WatchWrites();
}

// Only ever grows, so existing sources keep their index and counts. From 1 source to 20 the window
// goes from 64 to 1280, and a live connection's limit is raised with it.
void TMqttClient::GrowSources(size_t Count) {
    if (Count <= FSources.size())
        return;
    FSources.resize(Count);
    FWindow = static_cast<int>(
        std::min<size_t>(FSources.size() * InFlightWindow, static_cast<size_t>(MostInFlight)));
    if (FHandle != nullptr)
        mosquitto_max_inflight_messages_set(FHandle, static_cast<unsigned>(FWindow));
}

void TMqttClient::WhenSent(std::function<void()> Done) {
    // The number the next message will get: Done waits for all those below it and for none
    // published later.
    FWhenSent.emplace_back(FNextSequence, std::move(Done));
    CallWhenSent();
}

void TMqttClient::CallWhenSent() {
    if (FWhenSent.empty() || FInLibrary)
        return;
    // Every message before this sequence number is through; the queue is in order.
    uint64_t Through = FQueue.empty() ? FNextSequence : FQueue.front().Sequence;
    for (const auto& Entry : FInFlight)
        Through = std::min(Through, Entry.second.Sequence);
    const auto Ready =
        std::stable_partition(FWhenSent.begin(), FWhenSent.end(),
                              [Through](const auto& Waiting) { return Waiting.first > Through; });
    // The stable partition keeps the callbacks in the order they were added. They run from the
    // event loop, so one may call WhenSent again without disturbing this vector.
    for (auto Entry = Ready; Entry != FWhenSent.end(); ++Entry)
        QTimer::singleShot(0, this, std::move(Entry->second));
    FWhenSent.erase(Ready, FWhenSent.end());
}

// Runs inside mosquitto_loop_read, so a refusal is only noted in FLostReason and AfterLoopCall
// tears the connection down once the library has returned.
void TMqttClient::OnConnectCallback(mosquitto*, void* Self, int Code) {
    auto* Client = static_cast<TMqttClient*>(Self);
    if (Code != 0) {
        Client->FLostReason =
            "the broker refused the connection: " + std::string(mosquitto_connack_string(Code));
        return;
    }
    // Sent before FConnected is set, so a failure here counts as a failed attempt, not as a lost
    // connection.
    if (!Client->SendSubscriptions(Client->FSettings.Subscriptions))
        return;
    Client->FConnected = true;
    // Reset only once the broker has accepted, so one that takes the socket but refuses the client
    // still meets a growing backoff.
    Client->FRetryDelay.Reset();
    Client->FFailuresInRound = 0;
    // Comes before OnConnected, so that a retained topic published again there replaces the
    // payload taken back instead of queuing beside it.
    Client->TakeBackInFlight();
    // With a list of brokers, which one took the bridge back is worth knowing.
    if (std::exchange(Client->FFailureLogged, false))
        Client->Log(Client->FSettings.Brokers.size() == 1
                        ? std::string("connected to the broker again")
                        : "connected to the broker " +
                              Client->FSettings.Brokers[Client->FBrokerIndex].Shown());
    if (Client->OnConnected)
        Client->OnConnected();
}

void TMqttClient::OnDisconnectCallback(mosquitto*, void* Self, int Code) {
    auto* Client = static_cast<TMqttClient*>(Self);
    // An earlier reason, such as a refusal, is nearer the cause and is kept.
    if (!Client->FLostReason)
        Client->FLostReason = Code == 0 ? std::string("disconnected") : ReasonOf(Code);
}

// Called on the acknowledgement at QoS 1 and once the message is written at QoS 0, where the map
// holds no entry and the erase does nothing.
void TMqttClient::OnPublishCallback(mosquitto*, void* Self, int Mid) {
    auto* Client = static_cast<TMqttClient*>(Self);
    // A connection dropped has set the count to 0 already.
    Client->FInFlightCount = std::max(0, Client->FInFlightCount - 1);
    Client->FInFlight.erase(Mid);
}

void TMqttClient::OnMessageCallback(mosquitto*, void* Self, const mosquitto_message* Message) {
    auto* Client = static_cast<TMqttClient*>(Self);
    if (!Client->OnMessage)
        return;
    // A view into libmosquitto's own buffer, which lasts only for this callback: a handler must
    // copy what it wants to keep. An empty message gives an empty view.
    const std::string_view Payload(static_cast<const char*>(Message->payload),
                                   static_cast<size_t>(std::max(0, Message->payloadlen)));
    Client->OnMessage(Message->topic, Payload, Message->retain ? TRetain::Yes : TRetain::No);
}

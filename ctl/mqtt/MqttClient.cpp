#include "ctl/mqtt/MqttClient.h"

#include "ctl/mqtt/MqttReasons.h"

#include <QSocketNotifier>

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

namespace {

void InitialiseLibraryOnce() {
    static std::once_flag Once;
    std::call_once(Once, [] { mosquitto_lib_init(); });
}

std::string ReasonOf(int Code) {
    return MqttResultReason(Code, errno);
}

} // namespace

TMqttClient::TMqttClient(TMqttSettings Settings, QObject* Parent)
    : QObject(Parent), FSettings(std::move(Settings)) {
    InitialiseLibraryOnce();
    FMiscTimer.setInterval(KeepAlive / 3);
    FMiscTimer.setTimerType(Qt::CoarseTimer);
    connect(&FMiscTimer, &QTimer::timeout, this, &TMqttClient::OnMiscTimer);
    FRetryTimer.setSingleShot(true);
    connect(&FRetryTimer, &QTimer::timeout, this, &TMqttClient::Connect);
    FFinishTimer.setSingleShot(true);
    FFinishTimer.setInterval(FinishLimit);
    connect(&FFinishTimer, &QTimer::timeout, this, &TMqttClient::EndFinish);
}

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
    mosquitto_max_inflight_messages_set(FHandle, InFlightWindow);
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
    Result = mosquitto_connect_async(FHandle, FSettings.Host.c_str(), FSettings.Port,
                                     static_cast<int>(KeepAlive.count()));
    const int Socket = mosquitto_socket(FHandle);
    if (Result != MOSQ_ERR_SUCCESS || Socket < 0) {
        TearDown("cannot connect to " + FSettings.Host + ":" + std::to_string(FSettings.Port) +
                 ": " + ReasonOf(Result));
        return;
    }
    FReadNotifier = new QSocketNotifier(Socket, QSocketNotifier::Read, this);
    connect(FReadNotifier, &QSocketNotifier::activated, this, &TMqttClient::OnReadable);
    FWriteNotifier = new QSocketNotifier(Socket, QSocketNotifier::Write, this);
    connect(FWriteNotifier, &QSocketNotifier::activated, this, &TMqttClient::OnWritable);
    // The connect itself ends in the socket becoming writable, whatever libmosquitto holds.
    FWriteNotifier->setEnabled(true);
    FMiscTimer.start();
}

void TMqttClient::ScheduleRetry() {
    if (FFinishing)
        return;
    FRetryTimer.start(FRetryDelay.Take());
}

void TMqttClient::OnReadable() {
    RunLoopCall(mosquitto_loop_read, InFlightWindow);
}

void TMqttClient::OnWritable() {
    RunLoopCall(mosquitto_loop_write, 1);
}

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
    FInLibrary = true;
    const int Result = Call(FHandle, MaxPackets);
    FInLibrary = false;
    AfterLoopCall(Result);
}

void TMqttClient::AfterLoopCall(int Result) {
    if (Result != MOSQ_ERR_SUCCESS && !FLostReason)
        FLostReason = ReasonOf(Result);
    if (FLostReason || mosquitto_socket(FHandle) < 0) {
        TearDown(std::exchange(FLostReason, std::nullopt).value_or("the connection closed"));
        return;
    }
    SendWaiting();
}

void TMqttClient::TearDown(const std::string& Reason) {
    const bool WasConnected = FConnected;
    FConnected = false;
    FLostReason.reset();
    DropConnection();
    if (FFinishing) {
        EndFinish();
        return;
    }
    // A broker that stays away is said once, not at every retry.
    if (WasConnected || !FFailureLogged)
        Log(BrokerLossLogLine(WasConnected, Reason));
    FFailureLogged = true;
    if (OnConnectionLost)
        OnConnectionLost(Reason);
    ScheduleRetry();
}

void TMqttClient::DropConnection() {
    FConnected = false;
    FInFlight = 0;
    FMiscTimer.stop();
    // A notifier may be inside its own signal.
    for (QSocketNotifier* Notifier : {FReadNotifier, FWriteNotifier})
        if (Notifier != nullptr) {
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

void TMqttClient::Publish(std::string Topic, std::string Payload, TRetain Retain) {
    if (Retain == TRetain::Yes) {
        if (const auto Waiting = FRetainedWaiting.find(Topic); Waiting != FRetainedWaiting.end()) {
            FRetainedBytes += Payload.size();
            FRetainedBytes -= Waiting->second->Payload.size();
            Waiting->second->Payload = std::move(Payload);
            SendWaiting();
            return;
        }
        FRetainedBytes += Topic.size() + Payload.size();
        FQueue.push_back({Topic, std::move(Payload), Retain});
        FRetainedWaiting.emplace(std::move(Topic), std::prev(FQueue.end()));
    } else {
        const size_t Bytes = Topic.size() + Payload.size();
        if (FEventsWaiting >= MaxWaitingEvents || FEventBytes + Bytes > MaxWaitingEventBytes) {
            const auto Now = std::chrono::steady_clock::now();
            if (FDroppedUnreported++ == 0) {
                Log("the broker takes no more messages: dropping what is not retained (" +
                    FSettings.ClientId + ")");
                FLastDropReport = Now;
            } else if (Now - FLastDropReport >= DropReportInterval) {
                Log(std::to_string(FDroppedUnreported) + " not retained dropped so far (" +
                    FSettings.ClientId + ")");
                FLastDropReport = Now;
            }
            ++FDropped;
            return;
        }
        ++FEventsWaiting;
        FEventBytes += Bytes;
        FQueue.push_back({std::move(Topic), std::move(Payload), Retain});
    }
    SendWaiting();
}

void TMqttClient::SendWaiting() {
    // Inside libmosquitto (a callback), the caller of the loop call sends once it has returned.
    if (FSending || FInLibrary || !FConnected || FHandle == nullptr)
        return;
    FSending = true;
    // libmosquitto writes a message at once when the socket takes it; one that waits for the
    // socket stops the sending here, so its own queue never grows past the window.
    while (!FQueue.empty() && FInFlight < InFlightWindow && !mosquitto_want_write(FHandle)) {
        TOutgoing& Next = FQueue.front();
        const int Result = mosquitto_publish(
            FHandle, nullptr, Next.Topic.c_str(), static_cast<int>(Next.Payload.size()),
            Next.Payload.data(), FSettings.Qos, Next.Retain == TRetain::Yes);
        if (Result != MOSQ_ERR_SUCCESS) {
            FLostReason = ReasonOf(Result);
            break;
        }
        ++FInFlight;
        if (Next.Retain == TRetain::Yes) {
            FRetainedBytes -= Next.Topic.size() + Next.Payload.size();
            FRetainedWaiting.erase(Next.Topic);
        } else {
            --FEventsWaiting;
            FEventBytes -= Next.Topic.size() + Next.Payload.size();
        }
        FQueue.pop_front();
    }
    FSending = false;
    if (FLostReason) {
        TearDown(*std::exchange(FLostReason, std::nullopt));
        return;
    }
    if (FQueue.empty() && FDroppedUnreported > 0) {
        Log("the broker takes messages again; " + std::to_string(FDroppedUnreported) +
            " not retained were dropped (" + FSettings.ClientId + ")");
        FDroppedUnreported = 0;
    }
    WatchWrites();
    if (FFinishing && FQueue.empty() && FInFlight == 0) {
        mosquitto_disconnect(FHandle);
        mosquitto_loop_write(FHandle, 1);
        EndFinish();
    }
}

void TMqttClient::WatchWrites() {
    if (FWriteNotifier != nullptr && FHandle != nullptr)
        FWriteNotifier->setEnabled(mosquitto_want_write(FHandle));
}

void TMqttClient::Finish(std::function<void()> Done) {
    FFinishDone = std::move(Done);
    FFinishing = true;
    FRetryTimer.stop();
    FFinishTimer.start();
    if (!FConnected) {
        EndFinish();
        return;
    }
    SendWaiting();
}

void TMqttClient::EndFinish() {
    if (!FFinishDone)
        return;
    FFinishTimer.stop();
    FRetryTimer.stop();
    DropConnection();
    if (FDroppedUnreported > 0)
        Log(std::to_string(FDroppedUnreported) + " messages not retained were dropped (" +
            FSettings.ClientId + ")");
    FDroppedUnreported = 0;
    // Called from the event loop, so that a caller inside a libmosquitto callback returns first.
    QTimer::singleShot(0, this, std::exchange(FFinishDone, {}));
}

void TMqttClient::OnConnectCallback(mosquitto*, void* Self, int Code) {
    auto* Client = static_cast<TMqttClient*>(Self);
    if (Code != 0) {
        Client->FLostReason =
            "the broker refused the connection: " + std::string(mosquitto_connack_string(Code));
        return;
    }
    for (const std::string& Topic : Client->FSettings.Subscriptions) {
        const int Result =
            mosquitto_subscribe(Client->FHandle, nullptr, Topic.c_str(), Client->FSettings.Qos);
        if (Result != MOSQ_ERR_SUCCESS) {
            Client->FLostReason = "cannot subscribe to " + Topic + ": " + ReasonOf(Result);
            return;
        }
    }
    Client->FConnected = true;
    Client->FRetryDelay.Reset();
    if (std::exchange(Client->FFailureLogged, false))
        Client->Log("connected to the broker again");
    if (Client->OnConnected)
        Client->OnConnected();
}

void TMqttClient::OnDisconnectCallback(mosquitto*, void* Self, int Code) {
    auto* Client = static_cast<TMqttClient*>(Self);
    if (!Client->FLostReason)
        Client->FLostReason = Code == 0 ? std::string("disconnected") : ReasonOf(Code);
}

void TMqttClient::OnPublishCallback(mosquitto*, void* Self, int) {
    auto* Client = static_cast<TMqttClient*>(Self);
    Client->FInFlight = std::max(0, Client->FInFlight - 1);
}

void TMqttClient::OnMessageCallback(mosquitto*, void* Self, const mosquitto_message* Message) {
    auto* Client = static_cast<TMqttClient*>(Self);
    if (!Client->OnMessage)
        return;
    const std::string_view Payload(static_cast<const char*>(Message->payload),
                                   static_cast<size_t>(std::max(0, Message->payloadlen)));
    Client->OnMessage(Message->topic, Payload, Message->retain ? TRetain::Yes : TRetain::No);
}

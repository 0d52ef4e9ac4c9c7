#include "ctl/mqtt/Bridge.h"

#include "ctl/mqtt/BridgeCommands.h"
#include "ctl/mqtt/Discovery.h"
#include "platform/text/Utf8.h"
#include "recording/StateJson.h"

#include <memory>

struct TBridge::TBoard {
    std::string Name;
    size_t Index = 0;
    std::string TopicStem;
    std::unique_ptr<TBoardLink> Link;
    // Holds the board's will at the broker, and nothing else.
    std::unique_ptr<TMqttClient> Will;
    TPublishedTopics Published;
    bool Online = false;
    // Keeps a board that never answers from filling the log with one line a retry.
    bool FailureLogged = false;
};

namespace {

constexpr std::string_view Online = "online";
constexpr std::string_view Offline = "offline";

} // namespace

std::string TBridge::ClientIdOf(const std::string& Stem, const std::string& Name) {
    return Stem + "-" + Name;
}

uint64_t TBridge::DescriptorsFor(size_t Boards) {
    constexpr uint64_t PerBoard = 4;
    constexpr uint64_t Reserve = 64;
    return PerBoard * Boards + Reserve;
}

TBridge::TBridge(TBridgeSettings Settings, QObject* Parent)
    : QObject(Parent), FSettings(std::move(Settings)) {
    TMqttSettings Data = FSettings.Broker;
    Data.Sources = FSettings.Boards.size();
    Data.WillTopic.clear();
    Data.Subscriptions.clear();
    for (const TBridgeBoardAddress& Entry : FSettings.Boards)
        for (std::string& Topic : CommandSubscriptions(FSettings.Prefix, Entry.Name))
            Data.Subscriptions.push_back(std::move(Topic));
    FData = std::make_unique<TMqttClient>(std::move(Data));
    FData->OnConnected = [this] { OnDataConnected(); };
    FData->OnMessage = [this](std::string_view Topic, std::string_view Payload, TRetain Retained) {
        OnMessage(Topic, Payload, Retained);
    };
    FData->OnLog = [this](const std::string& Text) {
        if (OnLog)
            OnLog("broker: " + Text);
    };
    FData->OnSourceLog = [this](size_t Source, const std::string& Text) {
        Log(*FBoards[Source], "broker: " + Text);
    };

    for (const TBridgeBoardAddress& Entry : FSettings.Boards) {
        auto Board = std::make_unique<TBoard>();
        TBoard& B = *Board;
        B.Name = Entry.Name;
        B.Index = FBoards.size();
        B.TopicStem = FSettings.Prefix + "/" + Entry.Name + "/";
        B.Link = std::make_unique<TBoardLink>(Entry.Address, TReconnect::On);
        TMqttSettings Will = FSettings.Broker;
        Will.Failover = TBrokerFailover::SameBroker;
        Will.ClientId = ClientIdOf(FSettings.Broker.ClientId, Entry.Name);
        Will.WillTopic = B.TopicStem + "status";
        Will.WillPayload = Offline;
        Will.Subscriptions.clear();
        B.Will = std::make_unique<TMqttClient>(std::move(Will));
        connect(B.Link.get(), &TBoardLink::Connected, this, [this, &B] { OnBoardConnected(B); });
        connect(B.Link.get(), &TBoardLink::Disconnected, this, [this, &B](uint16_t ErrCode) {
            OnBoardGone(B, "session lost, error #" + std::to_string(ErrCode));
        });
        connect(B.Link.get(), &TBoardLink::ConnectFailed, this,
                [this, &B](uint16_t, const std::string& Reason) { OnBoardGone(B, Reason); });
        connect(B.Link.get(), &TBoardLink::LineReceived, this,
                [this, &B](const TLineEvent& Event) { OnBoardLine(B, Event); });
        B.Will->OnConnected = [this, &B] { OnWillConnected(B); };
        // Where the data connection holds, a will connection that fails there has a fault of
        // its own (the broker refusing its client id or its will, say); else the data
        // connection has said it.
        B.Will->OnLog = [this, &B](const std::string& Text) {
            if (FData->IsConnected() && FData->BrokerIndex() == B.Will->BrokerIndex())
                Log(B, "will connection: " + Text);
        };
        FByName.emplace(B.Name, &B);
        FBoards.push_back(std::move(Board));
    }
}

TBridge::~TBridge() = default;

void TBridge::Log(const TBoard& Board, const std::string& Text) {
    if (OnLog)
        OnLog(Board.Name + ": " + Text);
}

void TBridge::Start() {
    // The will connections follow the data connection to its broker, once it has one.
    FData->Start();
    for (const auto& Board : FBoards)
        Board->Link->Open();
}

void TBridge::Publish(const TBoard& Board, std::string_view Suffix, std::string Payload,
                      TRetain Retain) {
    std::string Topic;
    Topic.reserve(Board.TopicStem.size() + Suffix.size());
    Topic.append(Board.TopicStem).append(Suffix);
    FData->Publish(std::move(Topic), std::move(Payload), Retain, Board.Index);
}

void TBridge::PublishStatus(TBoard& Board) {
    if (!Board.Will->IsConnected() || Board.Will->BrokerIndex() != FData->BrokerIndex())
        return;
    Publish(Board, "status", std::string(Board.Online ? Online : Offline), TRetain::Yes);
}

void TBridge::OnBoardConnected(TBoard& Board) {
    Board.Online = true;
    Board.FailureLogged = false;
    Log(Board, "online (" + Board.Link->Address().Shown() + ")");
    PublishStatus(Board);
}

void TBridge::OnBoardGone(TBoard& Board, const std::string& Why) {
    if (!Board.Online && Board.FailureLogged)
        return;
    Log(Board, "offline: " + Why);
    Board.FailureLogged = true;
    if (!Board.Online)
        return;
    Board.Online = false;
    PublishStatus(Board);
}

void TBridge::OnBoardLine(TBoard& Board, const TLineEvent& Event) {
    Publish(Board, "line", Latin1ToUtf8(Event.Line), TRetain::No);
    std::vector<TTopicPayload> Now = ReadingTopics(Event.State);
    std::string Json;
    AppendStateJson(Json, Event.State);
    Now.push_back({"state", std::move(Json)});
    for (TTopicPayload& Change : Board.Published.TakeChanges(Now))
        Publish(Board, Change.Topic, std::move(Change.Payload), TRetain::Yes);
}

void TBridge::OnDataConnected() {
    // A broker that restarted without persistence, or another broker of the list, has none of
    // them.
    for (const auto& Board : FBoards) {
        Board->Will->MoveTo(FData->BrokerIndex());
        PublishStatus(*Board);
        for (TTopicPayload& Topic : Board->Published.All())
            Publish(*Board, Topic.Topic, std::move(Topic.Payload), TRetain::Yes);
        if (FSettings.Discovery == TDiscovery::HomeAssistant)
            for (TTopicPayload& Config : HomeAssistantConfigs(FSettings.Prefix, Board->Name))
                FData->Publish(std::move(Config.Topic), std::move(Config.Payload), TRetain::Yes,
                               Board->Index);
    }
}

void TBridge::OnWillConnected(TBoard& Board) {
    // The broker may have published the will while this connection was away.
    PublishStatus(Board);
}

void TBridge::OnMessage(std::string_view Topic, std::string_view Payload, TRetain Retained) {
    std::string_view Rest = Topic;
    if (!Rest.starts_with(FSettings.Prefix) || Rest.size() <= FSettings.Prefix.size() ||
        Rest[FSettings.Prefix.size()] != '/')
        return;
    Rest.remove_prefix(FSettings.Prefix.size() + 1);
    const auto Found = FByName.find(Rest.substr(0, Rest.find('/')));
    if (Found != FByName.end())
        OnCommand(*Found->second, Topic, Payload, Retained);
}

void TBridge::Refuse(TBoard& Board, const std::string& Reason) {
    Publish(Board, "error", Reason, TRetain::No);
}

void TBridge::OnCommand(TBoard& Board, std::string_view Topic, std::string_view Payload,
                        TRetain Retained) {
    if (!Topic.starts_with(Board.TopicStem))
        return;
    Topic.remove_prefix(Board.TopicStem.size());
    // A command kept by the broker would act again at every reconnect, however old it is.
    if (Retained == TRetain::Yes) {
        Refuse(Board, std::string(Topic) + ": refused; a retained command is not taken");
        return;
    }
    const TBridgeCommand Command = ParseBridgeCommand(Topic, Payload);
    if (const auto* Refusal = std::get_if<TCommandRefusal>(&Command)) {
        Refuse(Board, Refusal->Reason);
        return;
    }
    // A command kept for later would switch a pin when nobody expects it any more.
    if (!Board.Link->IsConnected()) {
        Refuse(Board, std::string(Topic) + ": refused; the board is offline");
        return;
    }
    TSendResult Result = TSendResult::Sent;
    if (const auto* Send = std::get_if<TSendCommand>(&Command)) {
        Result = Board.Link->SendCommandLine(Send->Text, TLineEndChoice::CrLf,
                                             TEscapeChoice::SendAsTyped);
    } else {
        const auto& Pin = std::get<TPinCommand>(Command);
        const auto Value =
            PinCommandValue(Pin, Board.Link->State().ReportedPin(PinEntryOf(Pin.Pin)));
        if (const auto* Refusal = std::get_if<TCommandRefusal>(&Value)) {
            Refuse(Board, Refusal->Reason);
            return;
        }
        Result = Board.Link->SendPinCommand(PinLetterOf(Pin.Pin.Bank), Pin.Pin.Number,
                                            std::get<uint8_t>(Value));
    }
    if (Result == TSendResult::QueueFull)
        Refuse(Board,
               std::string(Topic) + ": refused; the board reads nothing and its queue is full");
    else if (Result != TSendResult::Sent)
        Refuse(Board, std::string(Topic) + ": refused; the board is offline");
}

void TBridge::Finish(std::function<void()> Done) {
    for (const auto& Board : FBoards) {
        Board->Online = false;
        Publish(*Board, "status", std::string(Offline), TRetain::Yes);
    }
    FData->Finish([this, Done = std::move(Done)] {
        // Where the offline status could not all go out, the broker publishes the wills.
        if (!FData->FinishedInOrder()) {
            for (const auto& Board : FBoards)
                Board->Will->Abandon();
            Done();
            return;
        }
        auto Left = std::make_shared<size_t>(FBoards.size());
        auto Shared = std::make_shared<std::function<void()>>(Done);
        if (FBoards.empty()) {
            Done();
            return;
        }
        for (const auto& Board : FBoards)
            Board->Will->Finish([Left, Shared] {
                if (--*Left == 0)
                    (*Shared)();
            });
    });
}

uint64_t TBridge::DroppedMessages() const {
    return FData->DroppedMessages();
}

size_t TBridge::WaitingBytes() const {
    return FData->WaitingBytes();
}

size_t TBridge::BrokerIndex() const {
    return FData->BrokerIndex();
}

TUndiscovery::TUndiscovery(TBridgeSettings Settings, TDone Done, QObject* Parent)
    : QObject(Parent), FSettings(std::move(Settings)), FDone(std::move(Done)) {}

void TUndiscovery::Start() {
    TMqttSettings Broker = FSettings.Broker;
    Broker.ClientId = TBridge::ClientIdOf(Broker.ClientId, "undiscover");
    const size_t Brokers = Broker.Brokers.size();
    FClient = std::make_unique<TMqttClient>(std::move(Broker));
    FClient->OnConnectionLost = [this, Brokers](const std::string& Reason) {
        // Once each broker of the list has failed: a removal is not worth waiting on a broker.
        if (++FFailures < Brokers)
            return;
        FClient->OnConnectionLost = nullptr;
        FClient->Finish([this, Reason] { FDone(Reason); });
    };
    FClient->OnConnected = [this] {
        FClient->OnConnectionLost = nullptr;
        for (const TBridgeBoardAddress& Board : FSettings.Boards)
            for (TTopicPayload& Config : HomeAssistantConfigs(FSettings.Prefix, Board.Name))
                FClient->Publish(std::move(Config.Topic), {}, TRetain::Yes);
        FClient->Finish([this] { FDone(std::nullopt); });
    };
    FClient->Start();
}

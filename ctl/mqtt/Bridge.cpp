#include "ctl/mqtt/Bridge.h"

#include "ctl/SessionMessages.h"
#include "ctl/mqtt/BridgeCommands.h"
#include "ctl/mqtt/Discovery.h"
#include "platform/text/Utf8.h"
#include "recording/StateJson.h"

#include <numeric>

struct TBridge::TBoard {
    std::string Name;
    std::string TopicStem;
    std::unique_ptr<TBoardLink> Link;
    std::unique_ptr<TMqttClient> Client;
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

TBridge::TBridge(TBridgeSettings Settings, QObject* Parent)
    : QObject(Parent), FSettings(std::move(Settings)) {
    for (const TBridgeBoardAddress& Entry : FSettings.Boards) {
        auto Board = std::make_unique<TBoard>();
        TBoard& B = *Board;
        B.Name = Entry.Name;
        B.TopicStem = FSettings.Prefix + "/" + Entry.Name + "/";
        B.Link = std::make_unique<TBoardLink>(Entry.Address, TReconnect::On);
        TMqttSettings Broker = FSettings.Broker;
        Broker.ClientId = ClientIdOf(FSettings.Broker.ClientId, Entry.Name);
        Broker.WillTopic = B.TopicStem + "status";
        Broker.WillPayload = Offline;
        Broker.Subscriptions = CommandSubscriptions(FSettings.Prefix, Entry.Name);
        B.Client = std::make_unique<TMqttClient>(std::move(Broker));
        connect(B.Link.get(), &TBoardLink::Connected, this, [this, &B] { OnBoardConnected(B); });
        // In the words of boardctl's other commands.
        connect(B.Link.get(), &TBoardLink::Disconnected, this, [this, &B](uint16_t ErrCode) {
            OnBoardGone(B, ConnectionLostMessage(B.Link->Address(), ErrCode));
        });
        connect(B.Link.get(), &TBoardLink::ConnectFailed, this,
                [this, &B](uint16_t, const std::string& Reason) {
                    OnBoardGone(B, CannotConnectMessage(B.Link->Address(), Reason));
                });
        connect(B.Link.get(), &TBoardLink::LineReceived, this,
                [this, &B](const TLineEvent& Event) { OnBoardLine(B, Event); });
        B.Client->OnConnected = [this, &B] { OnBrokerConnected(B); };
        B.Client->OnMessage = [this, &B](std::string_view Topic, std::string_view Payload,
                                         TRetain Retained) {
            OnCommand(B, Topic, Payload, Retained);
        };
        B.Client->OnLog = [this, &B](const std::string& Text) { Log(B, "broker: " + Text); };
        FBoards.push_back(std::move(Board));
    }
}

TBridge::~TBridge() = default;

void TBridge::Log(const TBoard& Board, const std::string& Text) {
    if (OnLog)
        OnLog(Board.Name + ": " + Text);
}

void TBridge::Start() {
    for (const auto& Board : FBoards) {
        Board->Client->Start();
        Board->Link->Open();
    }
}

void TBridge::PublishStatus(TBoard& Board) {
    Board.Client->Publish(Board.TopicStem + "status", std::string(Board.Online ? Online : Offline),
                          TRetain::Yes);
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
    Board.Client->Publish(Board.TopicStem + "line", Latin1ToUtf8(Event.Line), TRetain::No);
    std::vector<TTopicPayload> Now = ReadingTopics(Event.State);
    std::string Json;
    AppendStateJson(Json, Event.State);
    Now.push_back({"state", std::move(Json)});
    for (TTopicPayload& Change : Board.Published.TakeChanges(Now))
        Board.Client->Publish(Board.TopicStem + Change.Topic, std::move(Change.Payload),
                              TRetain::Yes);
}

void TBridge::OnBrokerConnected(TBoard& Board) {
    // A broker that restarted without persistence has lost them all.
    PublishStatus(Board);
    for (TTopicPayload& Topic : Board.Published.All())
        Board.Client->Publish(Board.TopicStem + Topic.Topic, std::move(Topic.Payload),
                              TRetain::Yes);
    if (FSettings.Discovery == TDiscovery::HomeAssistant)
        for (TTopicPayload& Config : HomeAssistantConfigs(FSettings.Prefix, Board.Name))
            Board.Client->Publish(std::move(Config.Topic), std::move(Config.Payload), TRetain::Yes);
}

void TBridge::Refuse(TBoard& Board, const std::string& Reason) {
    Board.Client->Publish(Board.TopicStem + "error", Reason, TRetain::No);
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
    auto Left = std::make_shared<size_t>(FBoards.size());
    auto Shared = std::make_shared<std::function<void()>>(std::move(Done));
    if (FBoards.empty()) {
        (*Shared)();
        return;
    }
    for (const auto& Board : FBoards) {
        Board->Online = false;
        PublishStatus(*Board);
        Board->Client->Finish([Left, Shared] {
            if (--*Left == 0)
                (*Shared)();
        });
    }
}

uint64_t TBridge::DroppedMessages() const {
    return std::accumulate(
        FBoards.begin(), FBoards.end(), uint64_t{0},
        [](uint64_t Sum, const auto& B) { return Sum + B->Client->DroppedMessages(); });
}

size_t TBridge::WaitingBytes() const {
    return std::accumulate(
        FBoards.begin(), FBoards.end(), size_t{0},
        [](size_t Sum, const auto& B) { return Sum + B->Client->WaitingBytes(); });
}

TUndiscovery::TUndiscovery(TBridgeSettings Settings, TDone Done, QObject* Parent)
    : QObject(Parent), FSettings(std::move(Settings)), FDone(std::move(Done)) {}

void TUndiscovery::Start() {
    TMqttSettings Broker = FSettings.Broker;
    Broker.ClientId = TBridge::ClientIdOf(Broker.ClientId, "undiscover");
    FClient = std::make_unique<TMqttClient>(std::move(Broker));
    FClient->OnConnectionLost = [this](const std::string& Reason) {
        // Once, at the first failure: a removal is not worth waiting on a broker for.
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

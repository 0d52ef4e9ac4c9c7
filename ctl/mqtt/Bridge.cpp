/*
 * Carries the boards' lines and states to an MQTT broker, and commands from it back to the boards.
 * One data connection publishes and takes the commands, while each board has a second connection
 * that holds its will. These come up in their own time, so the connect handlers publish again what
 * could not be said before. A reload either changes single boards over the live connections or,
 * through a chain of callbacks, closes them all and starts new ones. FReconnecting and FFinishing
 * mark a changeover and the end, and decide whether a message, a reload or a departing board is
 * handled now, later or not at all.
 */
#include "ctl/mqtt/Bridge.h"

#include "ctl/SessionMessages.h"
#include "ctl/mqtt/BridgeCommands.h"
#include "ctl/mqtt/Discovery.h"
#include "platform/text/Utf8.h"
#include "recording/StateJson.h"

#include <algorithm>
#include <memory>

// Lives behind a unique_ptr, in FBoards or in FLeaving, so that its address holds while those
// lists change: the signal handlers capture it by reference, and FByName and FBySource keep bare
// pointers to it.
struct TBridge::TBoard {
    // Names it among the boards leaving, whichever come and go meanwhile.
    uint64_t Serial = 0;
    std::string Name;
    size_t Index = 0;
    std::string TopicStem;
    std::unique_ptr<TBoardLink> Link;
    // Holds the board's will at the broker, and nothing else.
    std::unique_ptr<TMqttClient> Will;
    // The retained topics as last taken from the board's lines: what is sent again after a data
    // connect, and what has to be cleared when the board goes.
    TPublishedTopics Published;
    bool Online = false;
    // Keeps a board that never answers from filling the log with one line a retry.
    bool FailureLogged = false;
};

namespace {

constexpr std::string_view Online = "online";
constexpr std::string_view Offline = "offline";

} // namespace

// Keeps the connections apart at the broker: the data connection uses the bare stem, the others
// add a name, so "bridge" and "lab" give "bridge-lab".
std::string TBridge::ClientIdOf(const std::string& Stem, const std::string& Name) {
    return Stem + "-" + Name;
}

// Ten boards give 4 * 10 + 64 = 104.
uint64_t TBridge::DescriptorsFor(size_t Boards) {
    constexpr uint64_t PerBoard = 4;
    constexpr uint64_t Reserve = 64;
    return PerBoard * Boards + Reserve;
}

// The boards come before MakeData, which takes its sources and subscriptions from them. FTarget is
// the newest settings asked for and FSettings those in force; they differ while a reload waits.
// Nothing connects until Start.
TBridge::TBridge(TBridgeSettings Settings, QObject* Parent)
    : QObject(Parent), FSettings(std::move(Settings)), FTarget(FSettings) {
    for (const TBridgeBoardAddress& Entry : FSettings.Boards)
        AddBoard(Entry);
    MakeData();
    FStatsTimer.setTimerType(Qt::CoarseTimer);
    connect(&FStatsTimer, &QTimer::timeout, this, &TBridge::PublishStats);
}

TBridge::~TBridge() = default;

// Enters the board in FBoards, FByName and FBySource but leaves its link closed; the caller opens
// it. The topics come from FSettings, so new settings must be in place first. A name still in
// FByName would keep its old entry, so it has to be detached before it is added again.
TBridge::TBoard& TBridge::AddBoard(const TBridgeBoardAddress& Entry) {
    auto Board = std::make_unique<TBoard>();
    TBoard& B = *Board;
    B.Serial = FNextSerial++;
    B.Name = Entry.Name;
    B.TopicStem = BoardTopic(FSettings.Prefix, Entry.Name, "");
    // A slot left by a removed board is used again: with A, empty, C the index is 1. With none
    // free the distance is the list's size, which is the index that push_back fills.
    const auto Free = std::find(FBySource.begin(), FBySource.end(), nullptr);
    B.Index = static_cast<size_t>(Free - FBySource.begin());
    if (Free == FBySource.end())
        FBySource.push_back(&B);
    else
        *Free = &B;
    B.Link = std::make_unique<TBoardLink>(Entry.Address, TReconnect::On);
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
    MakeWill(B);
    FByName.emplace(B.Name, &B);
    FBoards.push_back(std::move(Board));
    return B;
}

// Builds the connection that holds a board's will, without starting it; StartWill does that. It
// takes no part in failover, since a will held at another broker than the data connection's would
// not reach those who read the board's topics.
void TBridge::MakeWill(TBoard& B) {
    TMqttSettings Will = FSettings.Broker;
    Will.Failover = TBrokerFailover::SameBroker;
    Will.ClientId = ClientIdOf(FSettings.Broker.ClientId, B.Name);
    Will.WillTopic = B.TopicStem + "status";
    Will.WillPayload = Offline;
    Will.Subscriptions.clear();
    Will.Sources = 1;
    // The handlers look FData up when they run, not here: in the constructor the wills are made
    // before it exists.
    B.Will = std::make_unique<TMqttClient>(std::move(Will));
    B.Will->OnConnected = [this, &B] { OnWillConnected(B); };
    // Where the data connection holds, a will connection that fails there has a fault of its own
    // (the broker refusing its client id or its will, say); else the data connection has said it.
    B.Will->OnLog = [this, &B](const std::string& Text) {
        if (FData->IsConnected() && FData->BrokerIndex() == B.Will->BrokerIndex())
            Log(B, "will connection: " + Text);
    };
}

void TBridge::MakeData() {
    TMqttSettings Data = FSettings.Broker;
    // Counts the empty slots too, since the boards' indexes run up to the list's size; at least
    // one, even with no boards.
    Data.Sources = std::max<size_t>(1, FBySource.size());
    Data.WillTopic = BridgeOwnTopic(FSettings.Prefix, FSettings.Broker.ClientId, "status");
    Data.WillPayload = Offline;
    Data.Subscriptions.clear();
    for (const auto& Board : FBoards)
        for (std::string& Topic : CommandSubscriptions(FSettings.Prefix, Board->Name))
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
        // A board removed may leave messages behind it.
        if (Source < FBySource.size() && FBySource[Source] != nullptr)
            Log(*FBySource[Source], "broker: " + Text);
        else if (OnLog)
            OnLog("broker: " + Text);
    };
}

void TBridge::Log(const TBoard& Board, const std::string& Text) {
    if (OnLog)
        OnLog(Board.Name + ": " + Text);
}

// The boards are opened without waiting for the broker. What they report before it answers is kept
// in Online and Published, and OnDataConnected sends it.
void TBridge::Start() {
    FStartedAt = std::chrono::steady_clock::now();
    // The will connections follow the data connection to its broker, once it has one.
    FData->Start();
    for (const auto& Board : FBoards)
        Board->Link->Open();
    FStatsTimer.start(FSettings.StatsInterval);
}

// Takes a board out of the three tables and hands it to the caller. Name must be that of a board
// in FBoards, as the search result is used untested. The will connection is left open, for the
// caller to close once the topics are dealt with.
std::unique_ptr<TBridge::TBoard> TBridge::Detach(std::string_view Name) {
    const auto Found = std::find_if(FBoards.begin(), FBoards.end(),
                                    [Name](const auto& Board) { return Board->Name == Name; });
    std::unique_ptr<TBoard> Board = std::move(*Found);
    FBoards.erase(Found);
    FByName.erase(Board->Name);
    // Emptied, not erased: erasing would shift the slots behind it, and the Index of each board
    // there would name another's.
    FBySource[Board->Index] = nullptr;
    // Closed with no signal, so nothing more is published for it.
    Board->Link.reset();
    return Board;
}

// A start passed over here is made up later: OnDataConnected calls this for each board once the
// broker is there, and Forget does so for the successor when the board of the same name has gone.
void TBridge::StartWill(TBoard& Board) {
    // Two connections of one client id would throw each other out, the broker publishing the
    // will of the one thrown out.
    const bool SameNameLeaving = std::any_of(FLeaving.begin(), FLeaving.end(),
                                             [&](const auto& L) { return L->Name == Board.Name; });
    if (!FData->IsConnected() || SameNameLeaving)
        return;
    Board.Will->MoveTo(FData->BrokerIndex());
}

// Boards leaving are looked up by serial, since this may run after a changeover has emptied
// FLeaving, and a name may belong to two of them.
void TBridge::CloseWill(uint64_t Serial) {
    const auto Found = std::find_if(FLeaving.begin(), FLeaving.end(),
                                    [Serial](const auto& L) { return L->Serial == Serial; });
    if (Found == FLeaving.end())
        return;
    // Its goodbye tells the broker not to publish the will over the topics just cleared.
    (*Found)->Will->Finish([this, Serial] {
        // Queued, because Forget destroys the client whose callback is running here. With the
        // bridge as context, the call is dropped should the bridge go first.
        QMetaObject::invokeMethod(
            this, [this, Serial] { Forget(Serial); }, Qt::QueuedConnection);
    });
}

void TBridge::Forget(uint64_t Serial) {
    // A reconnect or the end counts on every will connection it is closing, this one among
    // them, until each has said it is closed; the board goes with the others then.
    if (FReconnecting || FFinishing)
        return;
    const auto Found = std::find_if(FLeaving.begin(), FLeaving.end(),
                                    [Serial](const auto& L) { return L->Serial == Serial; });
    if (Found == FLeaving.end())
        return;
    // Copied, as the erase below destroys the board that holds it.
    const std::string Name = (*Found)->Name;
    FLeaving.erase(Found);
    if (const auto Successor = FByName.find(Name); Successor != FByName.end())
        StartWill(*Successor->second);
}

// The plan returned is measured against FTarget, the last settings asked for, while Apply makes
// its own against those in force. During a changeover the settings wait in FPendingReload, where a
// later reload replaces them; once the end has begun they are not applied.
TReloadPlan TBridge::Reload(TBridgeSettings Settings) {
    TReloadPlan Plan = PlanReload(FTarget, Settings, FReconnecting ? 0 : FData->BrokerIndex());
    FTarget = Settings;
    if (FFinishing)
        return Plan;
    if (FReconnecting)
        FPendingReload = std::move(Settings);
    else
        Apply(std::move(Settings));
    return Plan;
}

void TBridge::Apply(TBridgeSettings Settings) {
    const TReloadPlan Plan = PlanReload(FSettings, Settings, FData->BrokerIndex());
    if (Plan.Reconnects()) {
        Reconnect(Plan, std::move(Settings));
        return;
    }
    // The removals first: a board that moved to a new address is one of them, under its name.
    for (const std::string& Name : Plan.Removed) {
        std::unique_ptr<TBoard> Board = Detach(Name);
        FData->Unsubscribe(CommandSubscriptions(FSettings.Prefix, Name));
        ClearTopics(*Board);
        const uint64_t Serial = Board->Serial;
        FLeaving.push_back(std::move(Board));
        // The will connection must outlast the clearing messages, so it is closed once they are
        // sent. The serial tells this board from a new one of the same name, which the additions
        // below may bring.
        FData->WhenSent([this, Serial] { CloseWill(Serial); });
    }
    // Changed between removals and additions: the old prefix and discovery say which topics to
    // clear, the new ones what AddBoard and the subscriptions use.
    FSettings = std::move(Settings);
    for (const TBridgeBoardAddress& Entry : Plan.Added) {
        TBoard& Board = AddBoard(Entry);
        // The new board's index may lie past the sources the client was made with: a third board
        // beside two needs room for index 2 before anything is published under it.
        FData->GrowSources(FBySource.size());
        FData->Subscribe(CommandSubscriptions(FSettings.Prefix, Board.Name));
        StartWill(Board);
        if (FData->IsConnected() && FSettings.Discovery == TDiscovery::HomeAssistant)
            for (TTopicPayload& Config : HomeAssistantConfigs(FSettings.Prefix, Board.Name))
                FData->Publish(std::move(Config.Topic), std::move(Config.Payload), TRetain::Yes,
                               Board.Index);
        Board.Link->Open();
    }
}

// Says the last words over the old connections, then hands on through EndOldConnections and
// EndWills to StartNewConnections. FReconnecting comes first, so that board messages, reloads and
// an end arriving meanwhile are held off. The farewells go to FData directly, since Publish would
// now drop them. FSettings stays the old one throughout, as the topics to clear are built from it.
void TBridge::Reconnect(const TReloadPlan& Plan, TBridgeSettings Settings) {
    FReconnecting = true;
    const TBridgeSettings& Was = FSettings;
    for (const std::string& Name : Plan.Removed) {
        std::unique_ptr<TBoard> Board = Detach(Name);
        ClearTopics(*Board);
        FLeaving.push_back(std::move(Board));
    }
    for (const auto& Board : FBoards) {
        if (Plan.BoardTopics == TOldTopics::Cleared)
            ClearTopics(*Board);
        else if (Plan.BoardTopics == TOldTopics::Offline)
            FData->Publish(Board->TopicStem + "status", std::string(Offline), TRetain::Yes,
                           Board->Index);
        // ClearTopics has dealt with the discovery topics already where it ran above.
        if (Plan.ClearDiscovery && Plan.BoardTopics != TOldTopics::Cleared)
            ClearDiscovery(*Board);
    }
    const std::string OwnStatus = BridgeOwnTopic(Was.Prefix, Was.Broker.ClientId, "status");
    if (Plan.OwnTopics == TOldTopics::Cleared) {
        FData->Publish(OwnStatus, std::string(Offline), TRetain::No);
        FData->Publish(OwnStatus, {}, TRetain::Yes);
        FData->Publish(BridgeOwnTopic(Was.Prefix, Was.Broker.ClientId, "stats"), {}, TRetain::Yes);
    } else if (Plan.OwnTopics == TOldTopics::Offline) {
        FData->Publish(OwnStatus, std::string(Offline), TRetain::Yes);
    }
    auto Next = std::make_shared<TBridgeSettings>(std::move(Settings));
    FData->Finish([this, Next] { EndOldConnections(Next); });
}

void TBridge::EndOldConnections(std::shared_ptr<TBridgeSettings> Settings) {
    const auto StartNew = [this, Settings] {
        // Queued, because StartNewConnections replaces the clients whose callbacks lead here.
        QMetaObject::invokeMethod(
            this, [this, Settings] { StartNewConnections(std::move(*Settings)); },
            Qt::QueuedConnection);
    };
    EndWills(StartNew);
}

// Ends the will connections of the boards present and leaving, then calls Done once. Three wills
// count Left down from 3, and the last to close calls it. With none to close no callback would
// come, so Done is called directly.
void TBridge::EndWills(std::function<void()> Done) {
    std::vector<TMqttClient*> Wills;
    for (const auto& Board : FBoards)
        Wills.push_back(Board->Will.get());
    for (const auto& Board : FLeaving)
        Wills.push_back(Board->Will.get());
    // Where the data connection's end was not in order, what it was to publish may not have
    // gone out: the broker publishes the wills over what it has.
    if (!FData->FinishedInOrder() || Wills.empty()) {
        for (TMqttClient* Will : Wills)
            Will->Abandon();
        Done();
        return;
    }
    auto Left = std::make_shared<size_t>(Wills.size());
    auto Shared = std::make_shared<std::function<void()>>(std::move(Done));
    for (TMqttClient* Will : Wills)
        Will->Finish([Left, Shared] {
            if (--*Left == 0)
                (*Shared)();
        });
}

void TBridge::StartNewConnections(TBridgeSettings Settings) {
    // Added up before MakeData replaces the client and its counters: 120 carried over and 30 from
    // this one make 150, so the totals in the statistics never fall back.
    FSentBefore += FData->SentMessages();
    FDroppedBefore += FData->DroppedMessages();
    FLeaving.clear();
    FSettings = std::move(Settings);
    for (const auto& Board : FBoards) {
        // A board that stays keeps its link, and so its session, through the changeover; its
        // topics and its will connection are made anew.
        Board->TopicStem = BoardTopic(FSettings.Prefix, Board->Name, "");
        MakeWill(*Board);
    }
    std::vector<TBoard*> Added;
    // Removed boards were detached in Reconnect, so one that changed its address is missing here
    // and is added like a new one.
    for (const TBridgeBoardAddress& Entry : FSettings.Boards)
        if (!FByName.contains(Entry.Name))
            Added.push_back(&AddBoard(Entry));
    MakeData();
    // Cleared before Start, so that what OnDataConnected sends through Publish is not dropped.
    FReconnecting = false;
    FData->Start();
    for (TBoard* Board : Added)
        Board->Link->Open();
    FStatsTimer.start(FSettings.StatsInterval);
    if (FFinishAfterReconnect) {
        // Once the new connections are up, so that the bridge ends there in order; or at most
        // as long as an end waits.
        QTimer::singleShot(TMqttClient::FinishLimit, this, &TBridge::FinishDeferred);
        return;
    }
    if (FPendingReload) {
        // Moved out and the field emptied before Apply, which may begin another changeover that
        // has to find no old settings waiting.
        TBridgeSettings Pending = std::move(*FPendingReload);
        FPendingReload.reset();
        Apply(std::move(Pending));
    }
}

// Reached from OnDataConnected and from the time limit, whichever comes first. The exchange
// empties the field, so the other finds nothing to do.
void TBridge::FinishDeferred() {
    if (FFinishAfterReconnect)
        Finish(std::exchange(FFinishAfterReconnect, {}));
}

// The offline without retain tells those listening now; the empty retained message then makes the
// broker forget the topic, as MQTT has it. The prefix and discovery are read from FSettings, so
// this must run before new settings replace them.
void TBridge::ClearTopics(const TBoard& Board) {
    const std::string Status = Board.TopicStem + "status";
    FData->Publish(Status, std::string(Offline), TRetain::No, Board.Index);
    FData->Publish(Status, {}, TRetain::Yes, Board.Index);
    for (TTopicPayload& Topic : Board.Published.All())
        FData->Publish(Board.TopicStem + Topic.Topic, {}, TRetain::Yes, Board.Index);
    if (FSettings.Discovery == TDiscovery::HomeAssistant)
        ClearDiscovery(Board);
}

void TBridge::ClearDiscovery(const TBoard& Board) {
    for (TTopicPayload& Config : HomeAssistantConfigs(FSettings.Prefix, Board.Name))
        FData->Publish(std::move(Config.Topic), {}, TRetain::Yes, Board.Index);
}

void TBridge::Publish(const TBoard& Board, std::string_view Suffix, std::string Payload,
                      TRetain Retain) {
    // A message without retain is lost here and counted as dropped. A retained one is not, since
    // OnDataConnected sends the board's status and readings anew from what is kept.
    if (FReconnecting) {
        if (Retain == TRetain::No)
            ++FDroppedBefore;
        return;
    }
    std::string Topic;
    Topic.reserve(Board.TopicStem.size() + Suffix.size());
    Topic.append(Board.TopicStem).append(Suffix);
    FData->Publish(std::move(Topic), std::move(Payload), Retain, Board.Index);
}

// Held back until the board's will is in place at the data connection's broker: an "online"
// without it would stay there if the bridge died. Both connect handlers call this, so the later of
// the two sends it.
void TBridge::PublishStatus(TBoard& Board) {
    if (!Board.Will->IsConnected() || Board.Will->BrokerIndex() != FData->BrokerIndex())
        return;
    Publish(Board, "status", std::string(Board.Online ? Online : Offline), TRetain::Yes);
}

void TBridge::PublishStats() {
    if (FReconnecting || FFinishing || !FData->IsConnected())
        return;
    FData->Publish(BridgeOwnTopic(FSettings.Prefix, FSettings.Broker.ClientId, "stats"),
                   BridgeStatsJson(Stats()), TRetain::Yes);
}

void TBridge::OnBoardConnected(TBoard& Board) {
    Board.Online = true;
    Board.FailureLogged = false;
    Log(Board, "online (" + Board.Link->Address().Shown() + ")");
    PublishStatus(Board);
}

// Takes lost sessions and failed attempts alike. A board never reached logs its first failure and
// returns at once on the next. A board that was online logs the loss and publishes offline, and
// its failed retries stay silent until OnBoardConnected resets FailureLogged.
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

// The line goes out each time, without retain, while readings and state go out retained where they
// differ from the last. Bytes are read as Latin-1, so each makes valid UTF-8: E9 becomes C3 A9.
// TakeChanges notes the values even when Publish drops them, which lets OnDataConnected send them
// later.
void TBridge::OnBoardLine(TBoard& Board, const TLineEvent& Event) {
    ++FLinesIn;
    Publish(Board, "line", Latin1ToUtf8(Event.Line), TRetain::No);
    std::vector<TTopicPayload> Now = ReadingTopics(Event.State);
    std::string Json;
    AppendStateJson(Json, Event.State);
    Now.push_back({"state", std::move(Json)});
    for (TTopicPayload& Change : Board.Published.TakeChanges(Now))
        Publish(Board, Change.Topic, std::move(Change.Payload), TRetain::Yes);
}

void TBridge::OnDataConnected() {
    ++FConnections;
    // Its will says offline should the bridge die.
    FData->Publish(BridgeOwnTopic(FSettings.Prefix, FSettings.Broker.ClientId, "status"),
                   std::string(Online), TRetain::Yes);
    PublishStats();
    // A broker that restarted without persistence, or another broker of the list, has none of
    // them.
    for (const auto& Board : FBoards) {
        // A will connection that outlived the data connection gets its status from the next line;
        // one that starts now gets it from OnWillConnected.
        StartWill(*Board);
        PublishStatus(*Board);
        for (TTopicPayload& Topic : Board->Published.All())
            Publish(*Board, Topic.Topic, std::move(Topic.Payload), TRetain::Yes);
        if (FSettings.Discovery == TDiscovery::HomeAssistant)
            for (TTopicPayload& Config : HomeAssistantConfigs(FSettings.Prefix, Board->Name))
                FData->Publish(std::move(Config.Topic), std::move(Config.Payload), TRetain::Yes,
                               Board->Index);
    }
    FinishDeferred();
}

void TBridge::OnWillConnected(TBoard& Board) {
    // The broker may have published the will while this connection was away.
    PublishStatus(Board);
}

// Finds the board from the level after the prefix: with prefix "a/b", "a/b/lab/x" leaves "lab/x"
// and gives "lab". The slash is tested so that "a/b2/lab/x" is not taken for it, and the size
// before it so that the index is in range.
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
        // Worked out from the command and the pin as last reported, so a command that parsed can
        // still be refused here.
        const auto Value =
            PinCommandValue(Pin, Board.Link->State().ReportedPin(PinEntryOf(Pin.Pin)));
        if (const auto* Refusal = std::get_if<TCommandRefusal>(&Value)) {
            Refuse(Board, Refusal->Reason);
            return;
        }
        Result = Board.Link->SendPinCommand(PinLetterOf(Pin.Pin.Bank), Pin.Pin.Number,
                                            std::get<uint8_t>(Value));
    }
    // The link may have gone since the test above, so a result other than sent or a full queue is
    // told as offline.
    if (Result == TSendResult::QueueFull)
        Refuse(Board,
               std::string(Topic) + ": refused; the board reads nothing and its queue is full");
    else if (Result != TSendResult::Sent)
        Refuse(Board, std::string(Topic) + ": refused; the board is offline");
}

// During a changeover the end is kept for FinishDeferred. Otherwise FFinishing comes first, which
// makes Forget leave the wills to EndWills. Online is set to false so that a will connection
// coming back now repeats offline, and the status is sent past PublishStatus, so it goes out for a
// board whose will is not up.
void TBridge::Finish(std::function<void()> Done) {
    if (FReconnecting) {
        FFinishAfterReconnect = std::move(Done);
        return;
    }
    FFinishing = true;
    FStatsTimer.stop();
    for (const auto& Board : FBoards) {
        Board->Online = false;
        Publish(*Board, "status", std::string(Offline), TRetain::Yes);
    }
    FData->Publish(BridgeOwnTopic(FSettings.Prefix, FSettings.Broker.ClientId, "status"),
                   std::string(Offline), TRetain::Yes);
    // The wills end after the data connection, so that the offline messages are out before the
    // connections that vouch for them close.
    FData->Finish([this, Done = std::move(Done)] { EndWills(Done); });
}

uint64_t TBridge::DroppedMessages() const {
    return FDroppedBefore + FData->DroppedMessages();
}

TBridgeStats TBridge::Stats() const {
    TBridgeStats Stats;
    Stats.Boards = FBoards.size();
    Stats.Online = static_cast<size_t>(std::count_if(
        FBoards.begin(), FBoards.end(), [](const auto& Board) { return Board->Online; }));
    Stats.LinesIn = FLinesIn;
    Stats.MessagesOut = FSentBefore + FData->SentMessages();
    Stats.Dropped = DroppedMessages();
    // The first connection is no reconnect: 0 and 1 give 0, 3 gives 2.
    Stats.BrokerReconnects = FConnections > 0 ? FConnections - 1 : 0;
    Stats.UptimeSeconds = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::steady_clock::now() - FStartedAt)
                              .count();
    return Stats;
}

size_t TBridge::WaitingBytes() const {
    return FData->WaitingBytes();
}

size_t TBridge::BrokerIndex() const {
    return FData->BrokerIndex();
}

TUndiscovery::TUndiscovery(TBridgeSettings Settings, TDone Done, QObject* Parent)
    : QObject(Parent), FSettings(std::move(Settings)), FDone(std::move(Done)) {}

// Connects once, sends an empty retained message to each board's discovery topics and ends. FDone
// gets nothing on success, or the reason of the last failure. The client id is its own, so that a
// bridge running under the bare one is not thrown out.
void TUndiscovery::Start() {
    TMqttSettings Broker = FSettings.Broker;
    Broker.ClientId = TBridge::ClientIdOf(Broker.ClientId, "undiscover");
    const size_t Brokers = Broker.Brokers.size();
    FClient = std::make_unique<TMqttClient>(std::move(Broker));
    // With three brokers the first two failures return and leave the client to go on; the third
    // ends it with that reason.
    FClient->OnConnectionLost = [this, Brokers](const std::string& Reason) {
        // Once each broker of the list has failed: a removal is not worth waiting on a broker.
        if (++FFailures < Brokers)
            return;
        FClient->OnConnectionLost = nullptr;
        FClient->Finish([this, Reason] { FDone(Reason); });
    };
    FClient->OnConnected = [this] {
        // Cleared so that the close below is not counted as a broker that failed.
        FClient->OnConnectionLost = nullptr;
        for (const TBridgeBoardAddress& Board : FSettings.Boards)
            for (TTopicPayload& Config : HomeAssistantConfigs(FSettings.Prefix, Board.Name))
                FClient->Publish(std::move(Config.Topic), {}, TRetain::Yes);
        FClient->Finish([this] { FDone(std::nullopt); });
    };
    FClient->Start();
}

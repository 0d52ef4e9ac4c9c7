/*
 * Compares the settings a bridge runs with against those read again, turns the difference into a
 * plan, and words that plan as one log line. Boards are matched by name through a map for each
 * side, so a changed address shows up as a move, while broker options are compared one by one. The
 * fate of topics already published is worked out just when such an option changed; otherwise those
 * fields keep their defaults. Nothing here acts or keeps state: the caller gets values and carries
 * them out.
 */
#include "ctl/mqtt/BridgeReload.h"

#include <algorithm>
#include <map>

namespace {

// The order of the tests is the order in which the log line names the changes. The entries are
// views of string literals, so they outlive both settings. StatsInterval is not compared, so a
// change to it alone causes no reconnect; a new option that needs one must get its own test here.
std::vector<std::string_view> BrokerChangesOf(const TBridgeSettings& Running,
                                              const TBridgeSettings& Read) {
    const TMqttSettings& Was = Running.Broker;
    const TMqttSettings& Is = Read.Broker;
    std::vector<std::string_view> Changes;
    if (Was.Brokers != Is.Brokers)
        Changes.push_back("broker");
    if (Running.Prefix != Read.Prefix)
        Changes.push_back("prefix");
    if (Was.Qos != Is.Qos)
        Changes.push_back("qos");
    if (Was.ClientId != Is.ClientId)
        Changes.push_back("client-id");
    // Just the group's name enters the list, so neither the user name nor the password reaches the
    // log line.
    if (Was.Username != Is.Username || Was.Password != Is.Password)
        Changes.push_back("credentials");
    if (Was.CaFile != Is.CaFile || Was.CertFile != Is.CertFile || Was.KeyFile != Is.KeyFile)
        Changes.push_back("tls");
    if (Running.Discovery != Read.Discovery)
        Changes.push_back("discovery");
    return Changes;
}

std::string Counted(size_t Count, std::string_view One, std::string_view Many) {
    return std::to_string(Count) + " " + std::string(Count == 1 ? One : Many);
}

} // namespace

TReloadPlan PlanReload(const TBridgeSettings& Running, const TBridgeSettings& Read,
                       size_t ConnectedBroker) {
    TReloadPlan Plan;
    // Both maps borrow names and addresses from the settings passed in, which must stay unchanged
    // while the plan is made. If a name occurs twice, emplace keeps the first address.
    std::map<std::string_view, const TBoardAddress*> ReadBoards;
    for (const TBridgeBoardAddress& Board : Read.Boards)
        ReadBoards.emplace(Board.Name, &Board.Address);
    std::map<std::string_view, const TBoardAddress*> RunningBoards;
    for (const TBridgeBoardAddress& Board : Running.Boards) {
        RunningBoards.emplace(Board.Name, &Board.Address);
        const auto Found = ReadBoards.find(Board.Name);
        if (Found == ReadBoards.end()) {
            Plan.Removed.push_back(Board.Name);
        } else if (*Found->second == Board.Address) {
            Plan.Kept.push_back(Board.Name);
        } else {
            Plan.Removed.push_back(Board.Name);
            Plan.Readdressed.push_back(Board.Name);
        }
    }
    // A second pass over the new list gives Added its order and picks up moved boards again, now
    // with their new address.
    for (const TBridgeBoardAddress& Board : Read.Boards) {
        const auto Found = RunningBoards.find(Board.Name);
        if (Found == RunningBoards.end() || !(*Found->second == Board.Address))
            Plan.Added.push_back(Board);
    }

    Plan.BrokerChanges = BrokerChangesOf(Running, Read);
    if (!Plan.Reconnects())
        return Plan;
    // An index past the running list counts as having left the broker, and the size checks come
    // before the indexing they guard. With A, B running, the bridge on index 1 and B, A read, B is
    // compared with B: the list changed, yet the broker is not left.
    const bool NewPrefix = Running.Prefix != Read.Prefix;
    const bool NewClientId = Running.Broker.ClientId != Read.Broker.ClientId;
    // A new start connects to the first broker of the list: where that is another broker, the
    // one left keeps what it was last told.
    const bool LeavesBroker = ConnectedBroker >= Running.Broker.Brokers.size() ||
                              Read.Broker.Brokers.empty() ||
                              !(Running.Broker.Brokers[ConnectedBroker] == Read.Broker.Brokers[0]);
    // The boards keep their names under a new client id; the bridge's own topics are named by it.
    Plan.BoardTopics = NewPrefix                     ? TOldTopics::Cleared
                       : NewClientId || LeavesBroker ? TOldTopics::Offline
                                                     : TOldTopics::Kept;
    // A new client id alone clears these, while the boards' topics just go offline: the id is part
    // of these names, so retained messages would otherwise linger under a name no longer used.
    Plan.OwnTopics = NewPrefix || NewClientId ? TOldTopics::Cleared
                     : LeavesBroker           ? TOldTopics::Offline
                                              : TOldTopics::Kept;
    // A configuration names its board's topics by the prefix.
    Plan.ClearDiscovery = Running.Discovery == TDiscovery::HomeAssistant &&
                          (Read.Discovery != TDiscovery::HomeAssistant || NewPrefix);
    return Plan;
}

std::string DescribeReload(const TReloadPlan& Plan, std::string_view FileName) {
    // A moved board is in both Added and Removed, so it is taken off each count. With 3 added, 2
    // removed and 1 of them moved, the line says 2 boards added, 1 removed, 1 moved.
    const size_t Moved = Plan.Readdressed.size();
    const size_t Added = Plan.Added.size() - Moved;
    const size_t Removed = Plan.Removed.size() - Moved;
    std::string Text = "reloaded " + std::string(FileName) + ": ";
    if (Added == 0 && Removed == 0 && Moved == 0 && !Plan.Reconnects())
        return Text + "nothing changed, " + Counted(Plan.Kept.size(), "board", "boards") + " kept";
    Text += Counted(Added, "board", "boards") + " added, " + std::to_string(Removed) + " removed, ";
    if (Moved > 0)
        Text += std::to_string(Moved) + " moved to a new address, ";
    Text += std::to_string(Plan.Kept.size()) + " kept";
    if (Plan.Reconnects()) {
        Text += "; connecting to the broker again for the new ";
        // Three changes read "broker, qos and tls", two read "broker and qos", and one stands
        // alone.
        for (size_t I = 0; I < Plan.BrokerChanges.size(); ++I)
            Text += (I == 0                               ? ""
                     : I + 1 == Plan.BrokerChanges.size() ? " and "
                                                          : ", ") +
                    std::string(Plan.BrokerChanges[I]);
    }
    return Text;
}

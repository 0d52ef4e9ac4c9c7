// The plan of a reload, worked out from the settings the bridge runs with and those read again:
// which boards come, go and stay, whether the broker connections are made again and what becomes
// of the topics under the names left, and the log line that says it.
#include "ctl/mqtt/BridgeReload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each test compares settings built in memory and opens no connection of its own. Lab gives a base
// with one broker on port 1883 and the client id "lab"; a test builds or alters a second set, and
// PlanReload takes the running set, the set read again and the index of the broker in use within
// the running list. The tests check the plan's fields directly or pass the plan to DescribeReload
// for the log line. They share no state, so their order doesn't matter.
TBridgeSettings Lab(std::vector<std::pair<std::string, std::string>> Boards) {
    TBridgeSettings Settings;
    for (auto& [Name, Port] : Boards)
        Settings.Boards.push_back({Name, TBoardAddress{"127.0.0.1", Port}});
    Settings.Broker.Brokers = {{"127.0.0.1", 1883}};
    Settings.Broker.ClientId = "lab";
    return Settings;
}

} // namespace

TEST(BridgeReload, BoardsAddedRemovedKeptAndMovedToANewAddress) {
    const TBridgeSettings Running = Lab({{"a", "4001"}, {"b", "4002"}, {"c", "4003"}});
    // Against the running list, "a" is gone, "b" has moved from port 4002 to 4012, "c" is the
    // same, and "d" and "e" are new.
    const TBridgeSettings Read = Lab({{"d", "4004"}, {"c", "4003"}, {"b", "4012"}, {"e", "4005"}});
    const TReloadPlan Plan = PlanReload(Running, Read, 0);
    // A moved board is in three lists: Removed for its old address, Added for its new one, and
    // Readdressed to mark the pair as one move.
    EXPECT_EQ(Plan.Removed, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Plan.Kept, (std::vector<std::string>{"c"}));
    EXPECT_EQ(Plan.Readdressed, (std::vector<std::string>{"b"}));
    ASSERT_EQ(Plan.Added.size(), 3U);
    // Added follows the order of the settings read: "d", then "b" at its new port, then "e". Index
    // 1 is skipped because it holds "c", which is kept.
    EXPECT_EQ(Plan.Added[0], Read.Boards[0]);
    EXPECT_EQ(Plan.Added[1], Read.Boards[2]);
    EXPECT_EQ(Plan.Added[2], Read.Boards[3]);
    EXPECT_FALSE(Plan.Reconnects());
    // The line counts a move once: 3 in Added less the moved "b" gives 2 added, and 2 in Removed
    // less "b" gives 1 removed.
    EXPECT_EQ(DescribeReload(Plan, "lab.conf"),
              "reloaded lab.conf: 2 boards added, 1 removed, 1 moved to a new address, 1 kept");
}

TEST(BridgeReload, TheSameSettingsInAnotherOrderChangeNothing) {
    const TReloadPlan Plan =
        PlanReload(Lab({{"a", "4001"}, {"b", "4002"}}), Lab({{"b", "4002"}, {"a", "4001"}}), 0);
    EXPECT_TRUE(Plan.Removed.empty());
    EXPECT_TRUE(Plan.Added.empty());
    EXPECT_EQ(Plan.Kept.size(), 2U);
    EXPECT_FALSE(Plan.Reconnects());
    EXPECT_EQ(DescribeReload(Plan, "lab.conf"),
              "reloaded lab.conf: nothing changed, 2 boards kept");
    // A single board takes the singular, "1 board kept".
    EXPECT_EQ(DescribeReload(PlanReload(Lab({{"a", "1"}}), Lab({{"a", "1"}}), 0), "f"),
              "reloaded f: nothing changed, 1 board kept");
}

TEST(BridgeReload, EachBrokerOptionReconnectsAndSaysWhatBecomesOfTheOldNames) {
    using enum TOldTopics;
    struct TCase {
        const char* Name;
        // A plain function pointer is enough because the lambdas in the table capture nothing; a
        // row that captured a variable would not compile.
        void (*Change)(TBridgeSettings&);
        std::vector<std::string_view> Changes;
        TOldTopics Boards;
        // Held apart from Boards because the two can differ: a new client id sets the boards'
        // topics Offline but has the bridge's own Cleared.
        TOldTopics Own;
        // False in every row, since Running has no discovery to end; the cases that give true have
        // a test of their own below.
        bool ClearDiscovery;
    };
    const TCase Cases[] = {
        {"QoS: the same topics at the same broker",
         [](TBridgeSettings& S) { S.Broker.Qos = 0; },
         {"qos"},
         Kept,
         Kept,
         false},
        {"a prefix: nothing is left under the old one",
         [](TBridgeSettings& S) { S.Prefix = "lab2"; },
         {"prefix"},
         Cleared,
         Cleared,
         false},
        {"a client id: the boards keep their names, the bridge's own topics do not",
         [](TBridgeSettings& S) { S.Broker.ClientId = "lab2"; },
         {"client-id"},
         Offline,
         Cleared,
         false},
        {"another broker: the one left is told offline",
         [](TBridgeSettings& S) {
             S.Broker.Brokers = {{"127.0.0.1", 1884}};
         },
         {"broker"},
         Offline,
         Offline,
         false},
        {"a fallback broker after the one in use: the same broker follows",
         [](TBridgeSettings& S) {
             // Appending leaves port 1883 at index 0, so the broker in use is still the first to
             // be tried.
             S.Broker.Brokers.push_back({"127.0.0.1", 1884});
         },
         {"broker"},
         Kept,
         Kept,
         false},
        {"a password",
         [](TBridgeSettings& S) { S.Broker.Password = "new"; },
         {"credentials"},
         Kept,
         Kept,
         false},
        {"a user",
         [](TBridgeSettings& S) { S.Broker.Username = "u"; },
         {"credentials"},
         Kept,
         Kept,
         false},
        {"an authority",
         [](TBridgeSettings& S) { S.Broker.CaFile = "ca.pem"; },
         {"tls"},
         Kept,
         Kept,
         false},
        {"a client certificate",
         [](TBridgeSettings& S) { S.Broker.CertFile = "c.pem"; },
         {"tls"},
         Kept,
         Kept,
         false},
        {"discovery on",
         [](TBridgeSettings& S) { S.Discovery = TDiscovery::HomeAssistant; },
         {"discovery"},
         Kept,
         Kept,
         false},
        {"the prefix and the QoS",
         [](TBridgeSettings& S) {
             // Two changes at once: both are named, prefix before qos, and the prefix's Cleared
             // wins over the Kept that QoS alone would give.
             S.Prefix = "lab2";
             S.Broker.Qos = 0;
         },
         {"prefix", "qos"},
         Cleared,
         Cleared,
         false},
    };
    const TBridgeSettings Running = Lab({{"a", "4001"}});
    for (const TCase& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        // A fresh copy for each row, so that one row's change does not carry into the next.
        TBridgeSettings Read = Running;
        Row.Change(Read);
        const TReloadPlan Plan = PlanReload(Running, Read, 0);
        EXPECT_EQ(Plan.BrokerChanges, Row.Changes);
        EXPECT_EQ(Plan.BoardTopics, Row.Boards);
        EXPECT_EQ(Plan.OwnTopics, Row.Own);
        EXPECT_EQ(Plan.ClearDiscovery, Row.ClearDiscovery);
        // A changed broker option does not count the board itself as removed or added.
        EXPECT_EQ(Plan.Kept, (std::vector<std::string>{"a"}));
    }
}

// The broker in use now decides, not the first of the list: after a failover, a new list that
// starts with the first broker again leaves the one the bridge is on.
TEST(BridgeReload, TheBrokerLeftIsTheOneInUse) {
    TBridgeSettings Running = Lab({{"a", "4001"}});
    Running.Broker.Brokers = {{"127.0.0.1", 1883}, {"127.0.0.1", 1884}};
    TBridgeSettings Read = Running;
    // The broker list stays the same, so QoS is what makes the bridge reconnect. With index 0 in
    // use it returns to port 1883; with index 1 it leaves port 1884 for 1883, and the topics there
    // go Offline.
    Read.Broker.Qos = 0;
    EXPECT_EQ(PlanReload(Running, Read, 0).BoardTopics, TOldTopics::Kept);
    EXPECT_EQ(PlanReload(Running, Read, 1).BoardTopics, TOldTopics::Offline);
    EXPECT_EQ(PlanReload(Running, Read, 1).OwnTopics, TOldTopics::Offline);
}

TEST(BridgeReload, DiscoveryConfigurationsGoWhenDiscoveryEndsOrThePrefixMoves) {
    TBridgeSettings Running = Lab({{"a", "4001"}});
    Running.Discovery = TDiscovery::HomeAssistant;
    TBridgeSettings Off = Running;
    Off.Discovery = TDiscovery::None;
    EXPECT_TRUE(PlanReload(Running, Off, 0).ClearDiscovery);
    // The copy keeps discovery on, so the moved prefix alone must set ClearDiscovery.
    TBridgeSettings Moved = Running;
    Moved.Prefix = "elsewhere";
    EXPECT_TRUE(PlanReload(Running, Moved, 0).ClearDiscovery);
    TBridgeSettings Qos = Running;
    Qos.Broker.Qos = 0;
    EXPECT_FALSE(PlanReload(Running, Qos, 0).ClearDiscovery);
}

TEST(BridgeReload, TheLogLineNamesTheBrokerOptionsThatChanged) {
    TBridgeSettings Running = Lab({{"a", "4001"}, {"b", "4002"}});
    TBridgeSettings Read = Lab({{"a", "4001"}, {"c", "4003"}});
    Read.Prefix = "lab2";
    Read.Broker.Qos = 0;
    Read.Broker.Password = "p";
    // With no board moved, the line leaves out the "moved to a new address" part. The changed
    // options are joined by commas with "and" before the last, and the password shows only as
    // "credentials".
    EXPECT_EQ(DescribeReload(PlanReload(Running, Read, 0), "lab.conf"),
              "reloaded lab.conf: 1 board added, 1 removed, 1 kept; connecting to the broker "
              "again for the new prefix, qos and credentials");
    TBridgeSettings OnlyQos = Running;
    OnlyQos.Broker.Qos = 0;
    // With a reconnect the counts are written even when they are zero, in place of "nothing
    // changed".
    EXPECT_EQ(DescribeReload(PlanReload(Running, OnlyQos, 0), "lab.conf"),
              "reloaded lab.conf: 0 boards added, 0 removed, 2 kept; connecting to the broker "
              "again for the new qos");
}

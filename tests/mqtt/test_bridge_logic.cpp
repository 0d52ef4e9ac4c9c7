/*
 * Checks the text and value logic of the MQTT bridge by direct calls, with no broker or board
 * started. The tests follow the data outward and back: board names and boards files become topic
 * levels, reported state becomes readings of which just the changes go out, and topics with
 * payloads come back as pin or send commands. The rest covers broker addresses, the rule for
 * sending a password, Home Assistant configurations and the wording of log lines. Parsers hand
 * back either a value or a reason, so a test asserts which one it holds before reading it. Each
 * test builds its own data, so they can run in any order.
 */
#include "ctl/mqtt/BridgeBoards.h"
#include "ctl/mqtt/BridgeCommands.h"
#include "ctl/mqtt/BridgeTopics.h"
#include "ctl/mqtt/BrokerOptions.h"
#include "ctl/mqtt/Discovery.h"
#include "ctl/mqtt/MqttReasons.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <mosquitto.h>

#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <vector>

TEST(BridgeBoards, NamesAreOneTopicLevelOfSafeCharacters) {
    struct TCase {
        const char* Name;
        // Held as std::string because a row contains a NUL byte, which a plain C string would take
        // as its end.
        std::string BoardName;
        // A piece of the message, or empty when the name is taken.
        std::string Refusal;
    };
    const TCase Cases[] = {
        {"letters, digits, _ and -", "Rack_1-a", ""},
        {"64 characters", std::string(64, 'x'), ""},
        {"65 characters", std::string(65, 'x'), "longer than 64"},
        {"empty", "", "empty"},
        {"a slash would add a level", "a/b", "\"a/b\" holds \"/\""},
        {"a hash is a wildcard", "lab#", "\"lab#\" holds \"#\""},
        {"a plus is a wildcard", "+", "\"+\" holds \"+\""},
        {"a blank", "a b", "holds \" \""},
        {"a NUL byte", std::string("a\0b", 3), "\"a\\x00b\" holds \"\\x00\""},
        {"a dot", "a.b", "holds \".\""},
        // The level of the bridge's own topics begins so: no board's topics may meet them.
        {"a leading underscore", "_bridge", "\"_bridge\" begins with '_'"},
        {"an underscore inside", "a_", ""},
        {"a non-ASCII letter, named whole", "caf\xC3\xA9", "holds \"\xC3\xA9\""},
        {"an invisible character, named readably",
         "b\xE2\x80\x8B"
         "1",
         "\"b\\u200B1\" holds \"\\u200B\""},
    };
    for (const TCase& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        const std::optional<TRefusal> Refusal = CheckBoardName(Row.BoardName);
        if (Row.Refusal.empty()) {
            EXPECT_EQ(Refusal, std::nullopt);
        } else {
            // ASSERT rather than EXPECT: the next line dereferences the optional, which must not
            // happen when it is empty.
            ASSERT_TRUE(Refusal);
            EXPECT_NE(Refusal->Reason.find(Row.Refusal), std::string::npos) << Refusal->Reason;
        }
    }
}

// The name ends at the first "=", so "b=host=odd" gives the name "b" and the address "host=odd".
// The address is not judged here: "host=odd" passes as it stands.
TEST(BridgeBoards, ArgumentsSplitAtTheFirstEquals) {
    const TParsed<std::vector<TBridgeBoard>> Boards =
        ParseBoardArguments({"a=127.0.0.1:4000", "b=host=odd"});
    ASSERT_TRUE(Boards) << Boards.Reason();
    EXPECT_EQ(*Boards, (std::vector<TBridgeBoard>{{"a", "127.0.0.1:4000"}, {"b", "host=odd"}}));
    // Each bad argument follows a good one, so these rows also show that one bad entry refuses the
    // whole list instead of being skipped. The cases are no "=", an empty name, an empty address,
    // and a name holding a slash.
    for (const char* Bad : {"noequals", "=127.0.0.1", "a=", "a/b=127.0.0.1"}) {
        SCOPED_TRACE(Bad);
        const TParsed<std::vector<TBridgeBoard>> Refused =
            ParseBoardArguments({"ok=127.0.0.1", Bad});
        EXPECT_FALSE(Refused);
        EXPECT_NE(Refused.Reason(), "");
    }
}

TEST(BridgeBoards, BoardsFileSkipsBlanksAndComments) {
    const TParsed<std::vector<TBridgeBoard>> Boards =
        ParseBoardsFile("# the rack\n"
                        "\n"
                        "  bench1=127.0.0.1:4001  \r\n"
                        "\t\n"
                        "bench2=127.0.0.1:4002 # by the door\n"
                        "bench3=localhost",
                        "rack.txt");
    ASSERT_TRUE(Boards) << Boards.Reason();
    EXPECT_EQ(*Boards, (std::vector<TBridgeBoard>{{"bench1", "127.0.0.1:4001"},
                                                  {"bench2", "127.0.0.1:4002"},
                                                  {"bench3", "localhost"}}));
}

// A boards file saved by an editor that writes a byte-order mark was refused with the mark unseen
// in the name ("\ufeffb1" holds "\xef").
TEST(BridgeBoards, BoardsFileMayStartWithAByteOrderMark) {
    // The mark is a literal of its own because the "b" of "b1" is a hex digit and would otherwise
    // lengthen the \xBF escape.
    const TParsed<std::vector<TBridgeBoard>> Boards =
        ParseBoardsFile("\xEF\xBB\xBF"
                        "b1=127.0.0.1:4001\nb2=127.0.0.1:4002\n",
                        "rack.txt");
    ASSERT_TRUE(Boards) << Boards.Reason();
    EXPECT_EQ(*Boards,
              (std::vector<TBridgeBoard>{{"b1", "127.0.0.1:4001"}, {"b2", "127.0.0.1:4002"}}));
    // Anywhere else it is a character of the name, and the refusal shows it.
    const TParsed<std::vector<TBridgeBoard>> Inside =
        ParseBoardsFile("b1=127.0.0.1:4001\n\xEF\xBB\xBF"
                        "b2=127.0.0.1:4002\n",
                        "rack.txt");
    // The whole message is compared, so a change to its wording or to the way it counts lines
    // shows up here. The mark opens the second line, hence "rack.txt:2".
    ASSERT_FALSE(Inside);
    EXPECT_EQ(Inside.Reason(), "rack.txt:2: board name \"\\uFEFFb2\" holds \"\\uFEFF\"; a name is "
                               "made of A-Z, a-z, 0-9, '_' and '-'");
}

TEST(BridgeBoards, BoardsFileErrorNamesTheLine) {
    const TParsed<std::vector<TBridgeBoard>> Boards =
        ParseBoardsFile("a=127.0.0.1\n\nlab/2=127.0.0.1\n", "rack.txt");
    ASSERT_FALSE(Boards);
    // rfind with position 0 can match at the start alone, so this is a prefix test: the file and
    // line must come first in the message.
    EXPECT_EQ(Boards.Reason().rfind("rack.txt:3: ", 0), 0u) << Boards.Reason();
    EXPECT_NE(Boards.Reason().find("\"lab/2\""), std::string::npos) << Boards.Reason();
}

TEST(BridgeBoards, ANameGivenTwiceIsNamed) {
    // Only names have to differ, since they make the topics. Two boards may share the address "x".
    EXPECT_EQ(CheckUniqueBoardNames({{"a", "x"}, {"b", "x"}}), std::nullopt);
    const std::optional<TRefusal> Refusal =
        CheckUniqueBoardNames({{"a", "x"}, {"b", "y"}, {"a", "z"}});
    ASSERT_TRUE(Refusal);
    EXPECT_NE(Refusal->Reason.find("\"a\" is given twice"), std::string::npos) << Refusal->Reason;
}

TEST(BridgeTopics, PrefixMustLeadEveryTopicSafely) {
    // Unlike a board name, a prefix may span several levels, as "lab/rack-2" does. It may not be
    // empty, start or end with a slash, hold an empty level, or hold the wildcards "+" and "#".
    for (const char* Good : {"boardterm", "lab/rack-2", "a"})
        EXPECT_EQ(CheckTopicPrefix(Good), std::nullopt) << Good;
    for (const char* Bad : {"", "/lab", "lab/", "a//b", "lab/+", "lab/#"}) {
        const std::optional<TRefusal> Refusal = CheckTopicPrefix(Bad);
        ASSERT_TRUE(Refusal) << Bad;
        EXPECT_NE(Refusal->Reason, "") << Bad;
    }
    EXPECT_EQ(BoardTopic("lab/rack", "b1", "digital/3"), "lab/rack/b1/digital/3");
    // One subscription per pin bank and one for send lines. The "+" matches exactly one level, the
    // pin number, so the bridge does not receive the readings it publishes itself on "digital/3".
    EXPECT_EQ(CommandSubscriptions("boardterm", "b1"),
              (std::vector<std::string>{"boardterm/b1/digital/+/set", "boardterm/b1/expander/+/set",
                                        "boardterm/b1/send"}));
}

TEST(BridgeTopics, TheBridgesOwnTopicsAndTheClientIdThatNamesThem) {
    // Board names cannot begin with "_", so the level "_bridge" keeps these topics apart from
    // those of a board under the same prefix.
    EXPECT_EQ(BridgeOwnTopic("lab/rack", "bridge-1", "status"), "lab/rack/_bridge/bridge-1/status");
    for (const char* Good : {"boardctl-boardterm-host", "lab/1", "a"})
        EXPECT_EQ(CheckClientId(Good), std::nullopt) << Good;
    // A client id may hold a slash but no wildcard and no NUL, because it becomes part of a topic.
    // Again the length 3 keeps the bytes after the NUL in the string.
    for (const std::string& Bad : {std::string("a+b"), std::string("#"), std::string("a\0b", 3)}) {
        const std::optional<TRefusal> Refusal = CheckClientId(Bad);
        ASSERT_TRUE(Refusal) << Bad;
        EXPECT_NE(Refusal->Reason.find("own topics"), std::string::npos) << Refusal->Reason;
    }
}

TEST(BridgeTopics, StatsAreOneJsonObjectOfWholeNumbers) {
    TBridgeStats Stats;
    Stats.Boards = 3;
    Stats.Online = 2;
    // Larger than 4,294,967,295, the most 32 bits can hold, so a counter or a conversion narrowed
    // to 32 bits would fail here.
    Stats.LinesIn = 5000000000;
    Stats.MessagesOut = 7;
    Stats.Dropped = 1;
    Stats.BrokerReconnects = 4;
    Stats.UptimeSeconds = 86400;
    const std::string Json = BridgeStatsJson(Stats);
    // Compared as text, which fixes the order of the keys and requires plain digits: 5000000000
    // and not 5e+09.
    EXPECT_EQ(Json, "{\"boards\":3,\"online\":2,\"lines_in\":5000000000,\"messages_out\":7,"
                    "\"dropped\":1,\"broker_reconnects\":4,\"uptime_s\":86400}");
    QJsonParseError Error;
    const QJsonDocument Read = QJsonDocument::fromJson(QByteArray::fromStdString(Json), &Error);
    // Parsing the text again proves it is valid JSON. The comparison as double below is exact,
    // since whole numbers up to 2^53 fit a double without loss.
    ASSERT_EQ(Error.error, QJsonParseError::NoError);
    EXPECT_EQ(Read.object().value("lines_in").toDouble(), 5000000000.0);
}

TEST(BridgeTopics, ReadingsOnlyOfReportedEntries) {
    // One set of bits covers both arrays: bits 0 to 5 are the analog inputs, and pin entry N is
    // bit 6 + N, so digital pin 13 is bit 19. A reported 0 is a reading like any other, which is
    // why "digital/2" appears though no value is set for it here. Entries that were not reported
    // give no topic, and neither does the one at RBase, though it is both set and reported.
    TReportedState State;
    State.Board.Analog[0] = 512;
    State.Board.Analog[5] = -3;
    State.Board.Pins[13] = 1;
    State.Board.Pins[TBoardState::ExpanderBase + 7] = 1;
    State.Board.Pins[TBoardState::RBase] = 1;
    State.Reported.set(0).set(5).set(6 + 2).set(6 + 13).set(6 + TBoardState::ExpanderBase + 7);
    State.Reported.set(6 + TBoardState::RBase);
    EXPECT_EQ(ReadingTopics(State), (std::vector<TTopicPayload>{{"analog/0", "512"},
                                                                {"analog/5", "-3"},
                                                                {"digital/2", "0"},
                                                                {"digital/13", "1"},
                                                                {"expander/7", "1"}}));
}

TEST(BridgeTopics, OnlyChangesArePublishedAgain) {
    // The object remembers the last payload of each topic, so the three calls below depend on
    // their order. In the third, "analog/0" goes from "1" to "2" and "state" is new, so those two
    // come back, while "digital/3" is left out. All() then gives the latest payload of all three.
    TPublishedTopics Published;
    EXPECT_EQ(Published.TakeChanges({{"analog/0", "1"}, {"digital/3", "0"}}),
              (std::vector<TTopicPayload>{{"analog/0", "1"}, {"digital/3", "0"}}));
    // A reading that repeats its value publishes nothing.
    EXPECT_EQ(Published.TakeChanges({{"analog/0", "1"}, {"digital/3", "0"}}),
              std::vector<TTopicPayload>{});
    EXPECT_EQ(Published.TakeChanges({{"analog/0", "2"}, {"digital/3", "0"}, {"state", "{}"}}),
              (std::vector<TTopicPayload>{{"analog/0", "2"}, {"state", "{}"}}));
    EXPECT_EQ(Published.All(),
              (std::vector<TTopicPayload>{{"analog/0", "2"}, {"digital/3", "0"}, {"state", "{}"}}));
}

TEST(BridgeCommands, PinPayloads) {
    struct TCase {
        const char* Name;
        std::string Topic;
        std::string Payload;
        TBridgeCommand Expected;
    };
    const auto Pin = [](TPinBank Bank, int32_t N, TPinAction Action) {
        return TBridgeCommand{TPinCommand{{Bank, N}, Action}};
    };
    // Payloads match in any mix of capitals and with blanks or a line end around them. Topics
    // arrive without the prefix and the board name. Pins 13 and 7 are the highest of their banks.
    const TCase Cases[] = {
        {"1", "digital/3/set", "1", Pin(TPinBank::Digital, 3, TPinAction::On)},
        {"0", "digital/13/set", "0", Pin(TPinBank::Digital, 13, TPinAction::Off)},
        {"ON in capitals", "expander/7/set", "ON", Pin(TPinBank::Expander, 7, TPinAction::On)},
        {"oFf mixed", "expander/0/set", "oFf", Pin(TPinBank::Expander, 0, TPinAction::Off)},
        {"toggle", "digital/0/set", "Toggle", Pin(TPinBank::Digital, 0, TPinAction::Toggle)},
        {"blanks around", "digital/5/set", " on\n", Pin(TPinBank::Digital, 5, TPinAction::On)},
    };
    for (const TCase& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        EXPECT_EQ(ParseBridgeCommand(Row.Topic, Row.Payload), Row.Expected);
    }
}

TEST(BridgeCommands, RefusedPayloadsAndTopics) {
    struct TCase {
        const char* Name;
        std::string Topic;
        std::string Payload;
    };
    // Digital pins end at 13 and expander pins at 7, so 14 and 8 are the first ones refused. "03"
    // is refused so that a pin has a single spelling. A send payload is one line: a CR or LF
    // inside it, even one at its end, would let one message carry more than a line to the board.
    const TCase Cases[] = {
        {"a word that is no state", "digital/3/set", "maybe"},
        {"2 is not a pin state", "digital/3/set", "2"},
        {"empty", "digital/3/set", ""},
        {"two words", "digital/3/set", "on off"},
        {"digital pin 14", "digital/14/set", "1"},
        {"expander pin 8", "expander/8/set", "1"},
        {"a leading zero", "digital/03/set", "1"},
        {"a sign", "digital/-1/set", "1"},
        {"no pin", "digital//set", "1"},
        {"an analog input", "analog/0/set", "1"},
        {"send with CR LF", "send", "S D 3 1\r\nS D 4 1"},
        {"send with LF alone", "send", "x\n"},
        {"send with CR alone", "send", "x\ry"},
        {"send over 4096 bytes", "send", std::string(4097, 'x')},
    };
    for (const TCase& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        const TBridgeCommand Command = ParseBridgeCommand(Row.Topic, Row.Payload);
        // Checked before std::get, which throws when the variant holds another alternative.
        ASSERT_TRUE(std::holds_alternative<TCommandRefusal>(Command));
        EXPECT_NE(std::get<TCommandRefusal>(Command).Reason, "");
    }
}

TEST(BridgeCommands, SendTakesOneLineAsTheBoardReadsIt) {
    // 4096 bytes is the longest line taken, and 4097 is refused in the test above. An empty
    // payload is a valid line for send, though a pin topic refuses it.
    EXPECT_EQ(ParseBridgeCommand("send", std::string(4096, 'x')),
              TBridgeCommand{TSendCommand{std::string(4096, 'x')}});
    EXPECT_EQ(ParseBridgeCommand("send", ""), TBridgeCommand{TSendCommand{""}});
    // UTF-8 in, 8-bit text out: a character past Latin-1 becomes "?".
    EXPECT_EQ(ParseBridgeCommand("send", "caf\xC3\xA9 \xE2\x82\xAC"),
              TBridgeCommand{TSendCommand{"caf\xE9 ?"}});
}

TEST(BridgeCommands, PinValues) {
    struct TCase {
        const char* Name;
        TPinCommand Command;
        std::optional<uint8_t> Reported;
        uint8_t Value;
    };
    // On and off give 1 and 0 whatever the board reported. Toggle works from the reported value
    // and flips its lowest bit alone, so 3 (binary 11) becomes 2 (binary 10) and not 0.
    const TCase Cases[] = {
        {"on, not reported", {{TPinBank::Digital, 3}, TPinAction::On}, std::nullopt, 1},
        {"off, reported on", {{TPinBank::Digital, 12}, TPinAction::Off}, 1, 0},
        {"toggle of 0", {{TPinBank::Digital, 7}, TPinAction::Toggle}, 0, 1},
        {"toggle of 1", {{TPinBank::Expander, 2}, TPinAction::Toggle}, 1, 0},
        {"toggle flips the low bit, as a click does",
         {{TPinBank::Expander, 2}, TPinAction::Toggle},
         3,
         2},
    };
    for (const TCase& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        EXPECT_EQ(PinCommandValue(Row.Command, Row.Reported),
                  (std::variant<uint8_t, TCommandRefusal>{Row.Value}));
    }
    // Without a reported value there is nothing to flip, so toggle is refused instead of assuming
    // the pin is off. The message names the pin by its bank's letter and number.
    EXPECT_EQ(PinCommandValue({{TPinBank::Digital, 7}, TPinAction::Toggle}, std::nullopt),
              (std::variant<uint8_t, TCommandRefusal>{
                  TCommandRefusal{"D7: toggle refused; the board has not reported this pin"}}));
    EXPECT_EQ(PinEntryOf({TPinBank::Expander, 3}), TBoardState::ExpanderBase + 3);
    EXPECT_EQ(PinLetterOf(TPinBank::Expander), 'P');
}

TEST(BrokerOptions, Addresses) {
    struct TCase {
        const char* Text;
        std::string Host;
        uint16_t Port;
    };
    // A missing port means 1883. An IPv6 host needs brackets, because its own colons could not be
    // told from the one before the port. The brackets are not part of the host that comes out.
    const TCase Good[] = {{"127.0.0.1", "127.0.0.1", 1883},
                          {"localhost:1884", "localhost", 1884},
                          {"[::1]:8883", "::1", 8883},
                          {"[::1]", "::1", 1883},
                          {"broker.lab:65535", "broker.lab", 65535}};
    for (const TCase& Row : Good) {
        SCOPED_TRACE(Row.Text);
        const TParsed<TBrokerAddress> Address = ParseBrokerAddress(Row.Text);
        ASSERT_TRUE(Address) << Address.Reason();
        EXPECT_EQ(Address->Host, Row.Host);
        EXPECT_EQ(Address->Port, Row.Port);
    }
    // A bracket within a host was once taken ("[[]" as the host "["): found by fuzzing.
    for (const char* Bad : {"", ":1883", "host:", "host:0", "host:65536", "host:12x", "::1:1883",
                            "[::1", "[::1]x", "[[]", "[[::1]]:1883", "a]b:1883"}) {
        const TParsed<TBrokerAddress> Address = ParseBrokerAddress(Bad);
        EXPECT_FALSE(Address) << Bad;
        EXPECT_NE(Address.Reason(), "") << Bad;
    }
}

TEST(BrokerOptions, BrokerLists) {
    // Entries keep their order. Shown() puts the brackets back around a host with colons, so its
    // text can be parsed again.
    const TParsed<std::vector<TBrokerAddress>> Two = ParseBrokerList("127.0.0.1:1883,[::1]:1884");
    ASSERT_TRUE(Two) << Two.Reason();
    EXPECT_EQ(*Two, (std::vector<TBrokerAddress>{{"127.0.0.1", 1883}, {"::1", 1884}}));
    EXPECT_EQ((*Two)[1].Shown(), "[::1]:1884");
    const TParsed<std::vector<TBrokerAddress>> One = ParseBrokerList("localhost");
    ASSERT_TRUE(One) << One.Reason();
    EXPECT_EQ(*One, (std::vector<TBrokerAddress>{{"localhost", 1883}}));
    struct TCase {
        const char* Text;
        const char* Refusal;
    };
    // An empty entry is refused wherever it stands: first, in the middle or last. "a,a:1883"
    // counts as a repeat because the default port is filled in before the entries are compared.
    const TCase Bad[] = {
        {"", "empty entry"},          {"a:1883,", "empty entry"},
        {",a:1883", "empty entry"},   {"a:1883,,b", "empty entry"},
        {"a:1883,b:0", "port \"0\""}, {"a,a:1883", "\"a:1883\" is given twice"},
    };
    for (const TCase& Row : Bad) {
        SCOPED_TRACE(Row.Text);
        const TParsed<std::vector<TBrokerAddress>> List = ParseBrokerList(Row.Text);
        ASSERT_FALSE(List);
        EXPECT_NE(List.Reason().find(Row.Refusal), std::string::npos) << List.Reason();
    }
}

// Each host is judged as the C library reads it when the connection is made; nothing is looked
// up or connected to, and the hosts beyond loopback are documentation addresses (192.0.2.0/24),
// which no network routes. "0127.0.0.1" was once taken for 127.0.0.1 while the connect went to
// 87.0.0.1, the password in the clear.
TEST(BrokerOptions, APasswordStaysOnLoopbackOrUnderTls) {
    struct TCase {
        const char* Host;
        TTransport Transport;
        TPlainPassword Insecure;
        bool Allowed;
    };
    const TCase Cases[] = {
        {"127.0.0.1", TTransport::Plain, TPlainPassword::Refused, true},
        {"127.255.3.4", TTransport::Plain, TPlainPassword::Refused, true},
        {"localhost", TTransport::Plain, TPlainPassword::Refused, true},
        {"::1", TTransport::Plain, TPlainPassword::Refused, true},
        {"192.0.2.5", TTransport::Plain, TPlainPassword::Refused, false},
        {"128.0.0.1", TTransport::Plain, TPlainPassword::Refused, false},
        {"127.0.0.1.example", TTransport::Plain, TPlainPassword::Refused, false},
        // Connected to as 127.0.0.0, inside 127.0.0.0/8.
        {"127.0.0", TTransport::Plain, TPlainPassword::Refused, true},
        {"broker.lab", TTransport::Plain, TPlainPassword::Refused, false},
        {"0127.0.0.1 (octal: 87.0.0.1)", TTransport::Plain, TPlainPassword::Refused, false},
        {"0177.0.0.1 (octal 127)", TTransport::Plain, TPlainPassword::Refused, true},
        {"0x7f.0.0.1", TTransport::Plain, TPlainPassword::Refused, true},
        {"0x80.0.0.1", TTransport::Plain, TPlainPassword::Refused, false},
        {"127.1 (short: 127.0.0.1)", TTransport::Plain, TPlainPassword::Refused, true},
        {"127.65535 (short, the last part 16 bits)", TTransport::Plain, TPlainPassword::Refused,
         true},
        {"2130706433 (one number)", TTransport::Plain, TPlainPassword::Refused, true},
        {"0x7F000001", TTransport::Plain, TPlainPassword::Refused, true},
        {"017700000001", TTransport::Plain, TPlainPassword::Refused, true},
        {"3221225985 (192.0.2.1)", TTransport::Plain, TPlainPassword::Refused, false},
        {"192.513 (short: 192.0.2.1)", TTransport::Plain, TPlainPassword::Refused, false},
        {"0:0:0:0:0:0:0:1", TTransport::Plain, TPlainPassword::Refused, true},
        {"::2", TTransport::Plain, TPlainPassword::Refused, false},
        {"127.0.0.256", TTransport::Plain, TPlainPassword::Refused, false},
        {"broker.lab", TTransport::Tls, TPlainPassword::Refused, true},
        {"broker.lab", TTransport::Plain, TPlainPassword::Allowed, true},
    };
    for (const TCase& Row : Cases) {
        SCOPED_TRACE(Row.Host);
        // The words in brackets say how the system reads the host.
        const std::string Host = std::string(Row.Host).substr(0, std::string(Row.Host).find(" ("));
        // The check returns a refusal or nothing, so "!" turns it into "allowed".
        EXPECT_EQ(!CheckPasswordTransport(Host, Row.Transport, Row.Insecure), Row.Allowed);
    }
    // The password is the first line without its CR LF. A line end left on it would be sent as
    // part of the password.
    EXPECT_EQ(PasswordOfFile("s3cret\r\nsecond line\n"), "s3cret");
    EXPECT_EQ(PasswordOfFile("no line end"), "no line end");
    EXPECT_EQ(DefaultClientId("boardterm", "lab-pc"), "boardctl-boardterm-lab-pc");
}

TEST(Discovery, ADevicePerBoardWithSixSensorsAnd22Switches) {
    // The prefix has a slash on purpose: topics keep it, while identifiers turn it into "_",
    // giving "lab_rack_b1".
    const std::vector<TTopicPayload> Configs = HomeAssistantConfigs("lab/rack", "b1");
    // 6 analog inputs, 14 digital pins and 8 expander pins make 28. ASSERT, because the fixed
    // indexes at the end of the test need all of them.
    ASSERT_EQ(Configs.size(), 28u);
    std::set<std::string> UniqueIds;
    int Sensors = 0;
    int Switches = 0;
    for (const TTopicPayload& Config : Configs) {
        SCOPED_TRACE(Config.Topic);
        const QJsonObject Object =
            QJsonDocument::fromJson(QByteArray::fromStdString(Config.Payload)).object();
        // Text that is not valid JSON parses to an empty object, so this also catches a malformed
        // payload.
        ASSERT_FALSE(Object.isEmpty());
        EXPECT_EQ(Object["availability_topic"].toString(), "lab/rack/b1/status");
        EXPECT_EQ(Object["device"].toObject()["identifiers"].toArray().first().toString(),
                  "lab_rack_b1");
        // A set drops repeats, so its final size of 28 shows that no two entities share an id.
        UniqueIds.insert(Object["unique_id"].toString().toStdString());
        const QString State = Object["state_topic"].toString();
        if (Config.Topic.starts_with("homeassistant/sensor/lab_rack_b1/")) {
            ++Sensors;
            EXPECT_TRUE(State.startsWith("lab/rack/b1/analog/"));
        } else {
            ++Switches;
            EXPECT_TRUE(Config.Topic.starts_with("homeassistant/switch/lab_rack_b1/"));
            // The command topic must be the state topic plus "/set", the form that the command
            // subscriptions match.
            EXPECT_EQ(Object["command_topic"].toString(), State + "/set");
            EXPECT_EQ(Object["payload_on"].toString(), "1");
        }
    }
    EXPECT_EQ(Sensors, 6);
    EXPECT_EQ(Switches, 22);
    EXPECT_EQ(UniqueIds.size(), 28u);
    // The order is fixed: sensors at 0 to 5, digital pins at 6 to 19, expander pins at 20 to 27.
    EXPECT_EQ(Configs[6].Topic, "homeassistant/switch/lab_rack_b1/digital_0/config");
    EXPECT_EQ(Configs[27].Topic, "homeassistant/switch/lab_rack_b1/expander_7/config");
}

// Once "Connection refused: Connection refused; retrying" (libmosquitto gives the system's text
// for a system error, and it was added again) and "The connection was lost.; retrying".
TEST(MqttReasons, ReadAsPartOfTheBridgesSentences) {
    struct TCase {
        const char* Name;
        int Code;
        int SystemError;
        const char* Reason;
    };
    // The system error counts for MOSQ_ERR_ERRNO, where the library's code alone does not say what
    // failed. The text loses its final stop and its first capital so that it can stand inside a
    // sentence, but "TLS" stays as it is.
    const TCase Cases[] = {
        {"a system error", MOSQ_ERR_ERRNO, ECONNREFUSED, "connection refused"},
        {"a lost connection", MOSQ_ERR_CONN_LOST, 0, "the connection was lost"},
        {"an abbreviation keeps its capitals", MOSQ_ERR_TLS, 0, "a TLS error occurred"},
        {"the broker's refusal", MOSQ_ERR_CONN_REFUSED, 0, "the connection was refused"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(MqttResultReason(Case.Code, Case.SystemError), Case.Reason);
    }
    // Taken from the function and not typed in, so the rows below compare with the very text that
    // the bridge's reasons are made of.
    const std::string Lost = MqttResultReason(MOSQ_ERR_CONN_LOST, 0);
    const std::string Protocol = MqttResultReason(MOSQ_ERR_PROTOCOL, 0);
    EXPECT_EQ(Protocol, "a network protocol error occurred when communicating with the broker");
    // After a working connection, the line says the broker was lost and adds the reason only when
    // it says more than that: the plain lost-connection text is dropped, a protocol error is kept.
    // Before one, the line is the reason itself, led by the broker's address unless the reason
    // already names it. An empty Broker adds no address. Next is appended as given, with its own
    // "; ".
    const struct {
        bool WasConnected;
        std::string Broker;
        std::string Reason;
        std::string Next;
        std::string Line;
    } Lines[] = {
        {false, "", "cannot connect to 127.0.0.1:1883: connection refused", "; retrying",
         "cannot connect to 127.0.0.1:1883: connection refused; retrying"},
        {true, "", Lost, "; retrying", "lost the broker; retrying"},
        {true, "", Protocol, "; retrying", "lost the broker: " + Protocol + "; retrying"},
        {true, "h1:1883", Lost, "; trying h2:1883", "lost the broker h1:1883; trying h2:1883"},
        {false, "h1:1883", "cannot connect to h1:1883: connection refused", "; trying h2:1883",
         "cannot connect to h1:1883: connection refused; trying h2:1883"},
        {false, "h1:1883", Lost, "; trying h2:1883",
         "h1:1883: the connection was lost; trying h2:1883"},
    };
    for (const auto& Line : Lines) {
        SCOPED_TRACE(Line.Line);
        EXPECT_EQ(BrokerLossLogLine(Line.WasConnected, Line.Broker, Line.Reason, Line.Next),
                  Line.Line);
    }
}

// The bridge's configuration file as a plain value: every option and what it refuses, one row a
// case, each refusal naming the file and line; and how the command line wins over the file.
#include "ctl/mqtt/BridgeConfig.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using enum TBridgeOption;

// The tests hand the parser its text directly. This name only labels it, and comes back at the
// start of each refusal, as in "lab.conf:3: ".
constexpr std::string_view File = "lab.conf";

// The options a config sets, by name, with their lines, to compare whole.
std::map<std::string, std::pair<std::string, size_t>> OptionsOf(const TBridgeConfig& Config) {
    std::map<std::string, std::pair<std::string, size_t>> Options;
    // An option that is not set leaves no entry, so comparing the whole map also catches one that
    // was set by mistake. The index doubles as the enumerator, which holds only while the
    // TBridgeOption values run from 0 without gaps, in the order of Options.
    for (size_t I = 0; I < BridgeOptionCount; ++I)
        if (Config.Options[I])
            Options[std::string(NameOf(static_cast<TBridgeOption>(I)))] = {Config.Options[I]->Value,
                                                                           Config.Options[I]->Line};
    return Options;
}

TEST(BridgeConfig, EveryOptionByItsLongNameAndTheBoardsSection) {
    // The spacing differs on purpose: none around '=', a leading tab, trailing blanks, all of
    // which must be trimmed. A '#' after a blank starts a comment, so qos reads "0", while the one
    // inside "lab#2.pem" belongs to the value.
    const std::string Text = "# the lab's bridge\n"
                             "broker = 127.0.0.1:18830\n"
                             "prefix=lab/rack1\n"
                             "\tqos = 0   # at most once\n"
                             "client-id = bridge-a\n"
                             "username = lab\n"
                             "password-file = /run/credentials/x/mqtt-password\n"
                             "cafile = /etc/ssl/lab#2.pem\n"
                             "cert = client.pem\n"
                             "key = client.key\n"
                             "insecure = false\n"
                             "discovery = homeassistant\n"
                             "\n"
                             "[boards]\n"
                             "bench1 = 127.0.0.1:4001\n"
                             "  bench-2=192.0.2.7   \n";
    const TParsed<TBridgeConfig> Config = ParseBridgeConfig(Text, File);
    ASSERT_TRUE(Config) << Config.Reason();
    // Values are kept as the text written, not converted: qos is "0" and insecure is "false".
    // Lines count from 1 and include comments, so broker, below the opening comment, is at 2.
    EXPECT_EQ(OptionsOf(*Config), (std::map<std::string, std::pair<std::string, size_t>>{
                                      {"broker", {"127.0.0.1:18830", 2}},
                                      {"prefix", {"lab/rack1", 3}},
                                      {"qos", {"0", 4}},
                                      {"client-id", {"bridge-a", 5}},
                                      {"username", {"lab", 6}},
                                      {"password-file", {"/run/credentials/x/mqtt-password", 7}},
                                      {"cafile", {"/etc/ssl/lab#2.pem", 8}},
                                      {"cert", {"client.pem", 9}},
                                      {"key", {"client.key", 10}},
                                      {"insecure", {"false", 11}},
                                      {"discovery", {"homeassistant", 12}},
                                  }));
    ASSERT_EQ(Config->Boards.size(), 2U);
    EXPECT_EQ(Config->Boards[0].Board, (TBridgeBoard{"bench1", "127.0.0.1:4001"}));
    EXPECT_EQ(Config->Boards[0].Line, 15U);
    EXPECT_EQ(Config->Boards[1].Board, (TBridgeBoard{"bench-2", "192.0.2.7"}));
    EXPECT_EQ(Config->Boards[1].Line, 16U);
}

TEST(BridgeConfig, WindowsLineEndsAByteOrderMarkAndNoLastLineEndReadTheSame) {
    const TParsed<TBridgeConfig> Unix =
        ParseBridgeConfig("broker = 127.0.0.1\n[boards]\na = 127.0.0.1:4001\n", File);
    // The byte order mark is a literal of its own because a hex escape takes in every hex digit
    // that follows: joined to "broker", the 'b' would become part of \xBF. This text also ends
    // without a line end, so the last board must be read at the end of the input.
    const TParsed<TBridgeConfig> Windows =
        ParseBridgeConfig("\xEF\xBB\xBF"
                          "broker = 127.0.0.1\r\n[boards]\r\na = 127.0.0.1:4001",
                          File);
    ASSERT_TRUE(Unix) << Unix.Reason();
    ASSERT_TRUE(Windows) << Windows.Reason();
    EXPECT_EQ(*Unix, *Windows);
}

// What a reload compares: the values, not where in the file they stand.
TEST(BridgeConfig, FilesThatSayTheSameCompareEqualWhereverTheirLinesFall) {
    const TParsed<TBridgeConfig> Before =
        ParseBridgeConfig("broker = 127.0.0.1\n[boards]\na = 127.0.0.1:4001\n", File);
    const TParsed<TBridgeConfig> Moved = ParseBridgeConfig(
        "# moved down\n\nbroker = 127.0.0.1  # the same\n\n[boards]\n# a\na=127.0.0.1:4001\n",
        File);
    const TParsed<TBridgeConfig> Changed =
        ParseBridgeConfig("broker = 127.0.0.1\n[boards]\na = 127.0.0.1:4002\n", File);
    ASSERT_TRUE(Before && Moved && Changed);
    EXPECT_EQ(*Before, *Moved);
    // Only the port of board a differs, 4001 against 4002. Without this check, an equality that
    // overlooked the boards would pass.
    EXPECT_NE(*Before, *Changed);
}

TEST(BridgeConfig, EveryRefusalNamesTheFileAndLine) {
    struct TCase {
        const char* Name;
        std::string Text;
        // The start of the refusal: the file, the line and a piece of the reason.
        std::string Refusal;
    };
    // The NUL row gives its length, 6, because a string built from the bare literal would end at
    // the NUL and leave "# a", an ordinary comment. That row and the escape in qos also show that
    // control characters are refused before comments are dropped or values checked: the reason
    // given is the character, not "qos takes 0 or 1". A CR is refused only inside a line; before a
    // line feed it is part of the line end.
    const TCase Cases[] = {
        {"a line that is no NAME = VALUE", "broker = 127.0.0.1\njust words\n",
         "lab.conf:2: not NAME = VALUE"},
        {"an unknown option", "colour = red\n", "lab.conf:1: \"colour\" is no option (broker"},
        {"a board before [boards]", "bench1 = 127.0.0.1:4001\n",
         "lab.conf:1: \"bench1\" is no option"},
        {"an option given twice", "qos = 1\n\nqos = 0\n",
         "lab.conf:3: qos is given twice, first at line 1"},
        {"an option with no value", "prefix =\n", "lab.conf:1: prefix has no value"},
        {"QoS 2", "qos = 2\n", "lab.conf:1: qos takes 0 or 1, not \"2\""},
        {"insecure as yes", "insecure = yes\n", "lab.conf:1: insecure takes true or false"},
        {"another discovery", "discovery = openhab\n", "lab.conf:1: discovery takes homeassistant"},
        {"a broker port out of range", "broker = 127.0.0.1:65536\n",
         "lab.conf:1: broker port \"65536\" is not 1 to 65535"},
        {"a broker with no host", "broker = :1883\n", "lab.conf:1: broker \":1883\" has no host"},
        {"a broker list with an empty entry", "\nbroker = 127.0.0.1:1883,,127.0.0.1:1884\n",
         "lab.conf:2: "},
        {"a wildcard in the prefix", "prefix = lab/#\n", "lab.conf:1: topic prefix \"lab/#\""},
        {"an empty prefix level", "prefix = lab//a\n", "lab.conf:1: topic prefix \"lab//a\""},
        {"another section", "[broker]\n", "lab.conf:1: the one section is [boards]"},
        {"a section not closed", "[boards\n", "lab.conf:1: a section's name ends with ']'"},
        {"an option after [boards]", "[boards]\na = 127.0.0.1\nqos = 1\n",
         "lab.conf:3: qos is a broker option: those go before [boards]"},
        {"a board name with a slash", "[boards]\na/b = 127.0.0.1\n",
         "lab.conf:2: board name \"a/b\" holds \"/\""},
        {"a board name too long", "[boards]\n" + std::string(65, 'x') + " = 127.0.0.1\n",
         "lab.conf:2: board name"},
        {"a board name that begins with '_', the bridge's own level",
         "[boards]\n_bridge = 127.0.0.1\n", "lab.conf:2: board name \"_bridge\" begins with '_'"},
        {"a client id that cannot be a topic level", "client-id = lab+1\n",
         "lab.conf:1: client-id \"lab+1\" holds '+', '#' or a NUL byte"},
        {"a board with no address", "[boards]\na =\n", "lab.conf:2: board a has no address"},
        {"a board port out of range", "[boards]\na = 127.0.0.1:0\n",
         "lab.conf:2: board a: \"127.0.0.1:0\" is not ADDRESS[:PORT]"},
        {"a board given twice", "[boards]\na = 127.0.0.1\n\na = 127.0.0.2\n",
         "lab.conf:4: board a is given twice, first at line 2"},
        {"an empty board name", "[boards]\n = 127.0.0.1\n", "lab.conf:2: a board name is empty"},
        {"an escape in a value that a refusal would quote", "qos = \x1b[2J\n",
         "lab.conf:1: holds the control character 0x1B"},
        {"a NUL byte in a comment", std::string("# a\0b\n", 6),
         "lab.conf:1: holds the control character 0x00"},
        {"a lone CR inside a line", "prefix = a\rb\n",
         "lab.conf:1: holds the control character 0x0D"},
    };
    for (const TCase& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        const TParsed<TBridgeConfig> Config = ParseBridgeConfig(Row.Text, File);
        ASSERT_FALSE(Config);
        // Only the start is compared, so a row may stop where the rest of the wording does not
        // matter, as "lab.conf:2: " does for the empty broker entry.
        EXPECT_TRUE(Config.Reason().starts_with(Row.Refusal)) << Config.Reason();
    }
}

// A secret typed into the file in the wrong place must not reach the log or the journal.
TEST(BridgeConfig, APasswordIsRefusedAndNoRefusalRepeatsASecret) {
    struct TCase {
        const char* Name;
        std::string Text;
        std::string Refusal;
    };
    // What a refusal may quote depends on where the secret could be. "passwort" is quoted since
    // the secret is in its value, but a line without '=' or a name with a blank in it may itself
    // be the secret, so neither is repeated. Under [boards], password must not pass as a board's
    // name, as the refusal of a bad address quotes that address.
    const TCase Cases[] = {
        {"the password itself", "username = lab\npassword = s3cret\n",
         "lab.conf:2: a password is not kept in this file: name a file that holds it with "
         "password-file, or give it in BOARDCTL_MQTT_PASSWORD"},
        {"the password alone on a line", "s3cret\n", "lab.conf:1: not NAME = VALUE"},
        {"under a misspelt name", "passwort = s3cret\n", "lab.conf:1: \"passwort\" is no option"},
        {"the password under [boards]", "[boards]\npassword = s3cret\n",
         "lab.conf:2: a password is not kept in this file"},
        {"a name that is no option nor board", "pass word = s3cret\n",
         "lab.conf:1: this line names no option"},
        {"a name holding an escape", "pass\x1b[2Jword = s3cret\n",
         "lab.conf:1: holds the control character 0x1B"},
    };
    for (const TCase& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        const TParsed<TBridgeConfig> Config = ParseBridgeConfig(Row.Text, File);
        ASSERT_FALSE(Config);
        EXPECT_TRUE(Config.Reason().starts_with(Row.Refusal)) << Config.Reason();
        // The check above sees only the start of the reason; these two search all of it. The
        // escape may be named as 0x1B but must not appear as the raw byte, which a terminal would
        // act on.
        EXPECT_EQ(Config.Reason().find("s3cret"), std::string::npos) << Config.Reason();
        EXPECT_EQ(Config.Reason().find('\x1b'), std::string::npos);
    }
}

TEST(BridgeConfig, TheCommandLineWinsOptionByOptionAndBoardsAddUp) {
    const TParsed<TBridgeConfig> FromFile =
        ParseBridgeConfig("broker = 127.0.0.1:18830\nqos = 0\nprefix = lab\n"
                          "[boards]\nbench1 = 127.0.0.1:4001\n",
                          File);
    ASSERT_TRUE(FromFile) << FromFile.Reason();
    TBridgeConfig CommandLine;
    CommandLine.Option(Qos) = TConfigValue{"1", 0};
    CommandLine.Option(ClientId) = TConfigValue{"cli", 0};
    CommandLine.Boards.push_back({{"bench2", "127.0.0.1:4002"}, 0});
    const TParsed<TBridgeConfig> Merged = MergeBridgeConfig(CommandLine, *FromFile, File);
    ASSERT_TRUE(Merged) << Merged.Reason();
    EXPECT_EQ(OptionsOf(*Merged), (std::map<std::string, std::pair<std::string, size_t>>{
                                      {"broker", {"127.0.0.1:18830", 1}},
                                      {"qos", {"1", 0}},
                                      {"prefix", {"lab", 3}},
                                      {"client-id", {"cli", 0}},
                                  }));
    // The boards of the command line come before those of the file.
    ASSERT_EQ(Merged->Boards.size(), 2U);
    EXPECT_EQ(Merged->Boards[0].Board.Name, "bench2");
    EXPECT_EQ(Merged->Boards[1].Board.Name, "bench1");

    CommandLine.Boards.push_back({{"bench1", "127.0.0.1:4009"}, 0});
    const TParsed<TBridgeConfig> Twice = MergeBridgeConfig(CommandLine, *FromFile, File);
    ASSERT_FALSE(Twice);
    EXPECT_EQ(Twice.Reason(), "lab.conf:5: board bench1 is given on the command line too");
}

TEST(BridgeConfig, AnOptionsValueIsCheckedAloneUnderTheNameItIsShownBy) {
    EXPECT_EQ(CheckOptionValue(Qos, "1", "--qos"), std::nullopt);
    // The value is compared as text, not as a number, so "01" is refused although it equals 1.
    EXPECT_EQ(CheckOptionValue(Qos, "01", "--qos"), (TRefusal{"--qos takes 0 or 1, not \"01\""}));
    EXPECT_EQ(CheckOptionValue(ClientId, "", "--client-id"), (TRefusal{"--client-id is empty"}));
    // The colons inside the brackets belong to the IPv6 address; only the one after ']' starts the
    // port.
    EXPECT_EQ(CheckOptionValue(Broker, "[::1]:1883", "--broker"), std::nullopt);
    EXPECT_EQ(CheckOptionValue(Broker, "127.0.0.1:1883,[::1]:1884", "--broker"), std::nullopt);
    // Running over the whole enumeration brings an option added later under this check without a
    // new row.
    for (size_t I = 0; I < BridgeOptionCount; ++I) {
        const std::string_view Name = NameOf(static_cast<TBridgeOption>(I));
        SCOPED_TRACE(std::string(Name));
        const TParsed<TBridgeConfig> Config = ParseBridgeConfig(std::string(Name) + " = \n", File);
        ASSERT_FALSE(Config);
        // The whole reason is compared here. A missing value gets the same words for each option,
        // ahead of the option's own check: qos does not answer "takes 0 or 1".
        EXPECT_EQ(Config.Reason(), "lab.conf:1: " + std::string(Name) + " has no value");
    }
}

} // namespace

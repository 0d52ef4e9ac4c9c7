/*
 * Parses the bridge's configuration text into a TBridgeConfig and merges it with the one made from
 * the command line. TLines hands out numbered lines; ParseBridgeConfig cleans each, tells options
 * from boards by whether [boards] has been passed, and stops at the first fault. CheckOptionValue
 * serves both sources, so a value is judged alike wherever it was given. The line numbers stored
 * with values and boards survive the merge, so that later checks can still point into the file.
 */
#include "ctl/mqtt/BridgeConfig.h"

#include "ctl/BoardLink.h"
#include "ctl/mqtt/BridgeTopics.h"
#include "ctl/mqtt/BrokerOptions.h"
#include "platform/text/QuotedText.h"
#include "platform/text/WhiteSpace.h"

#include <algorithm>
#include <set>

namespace {

// In the order of TBridgeOption: NameOf indexes this array by the enum's number and OptionNamed
// turns an index back into the enum, so an entry out of place would swap two options.
constexpr std::array<std::string_view, BridgeOptionCount> OptionNames = {
    "broker", "prefix", "qos", "client-id", "username",  "password-file",
    "cafile", "cert",   "key", "insecure",  "discovery",
};

std::optional<TBridgeOption> OptionNamed(std::string_view Name) {
    for (size_t I = 0; I < OptionNames.size(); ++I)
        if (OptionNames[I] == Name)
            return static_cast<TBridgeOption>(I);
    return std::nullopt;
}

// A line without its comment: '#' at its start or after a blank, so that a value may hold one
// ("cafile = /etc/lab#2.pem").
std::string_view WithoutComment(std::string_view Line) {
    // "qos = 1 # low" is cut before the "#", which follows a blank, while "lab#2.pem" stays whole.
    // The blank left at the end is trimmed by the caller.
    for (size_t I = 0; I < Line.size(); ++I)
        if (Line[I] == '#' && (I == 0 || Line[I - 1] == ' ' || Line[I - 1] == '\t'))
            return Line.substr(0, I);
    return Line;
}

bool IsControlByte(char C) {
    const auto Byte = static_cast<unsigned char>(C);
    // A tab passes because it counts as a blank in this format. Bytes from 0x80 up pass too, so
    // UTF-8 text is allowed.
    return (Byte < 0x20 && C != '\t') || Byte == 0x7F;
}

std::string HexByte(char C) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    const auto Byte = static_cast<unsigned char>(C);
    // The escape byte 27 gives "0x1B": its high half is 1 and its low half 11, which is B.
    return std::string("0x") + Hex[Byte >> 4] + Hex[Byte & 0xF];
}

class TLines {
public:
    // Keeps a view and not a copy, so the text must outlive the object and the lines it hands out.
    explicit TLines(std::string_view Text) : FRest(Text) {
        // A file saved by Notepad may start with a byte-order mark.
        if (FRest.starts_with("\xEF\xBB\xBF"))
            FRest.remove_prefix(3);
    }

    // The next line without its line end; false after the last.
    bool Next(std::string_view& Line) {
        if (FRest.empty())
            return false;
        const size_t End = FRest.find('\n');
        Line = FRest.substr(0, End);
        // The last line may lack its line end; npos + 1 would wrap to 0, remove nothing and return
        // that line for ever. Text that ends in a line end yields no extra empty line.
        FRest.remove_prefix(End == std::string_view::npos ? FRest.size() : End + 1);
        ++FNumber;
        return true;
    }
    size_t Number() const { return FNumber; }

private:
    std::string_view FRest;
    size_t FNumber = 0;
};

} // namespace

std::string_view NameOf(TBridgeOption Option) {
    return OptionNames[static_cast<size_t>(Option)];
}

std::optional<TRefusal> CheckOptionValue(TBridgeOption Option, std::string_view Value,
                                         std::string_view Shown) {
    const std::string Quoted = QuoteText(Value);
    switch (Option) {
    case TBridgeOption::Broker: {
        const TParsed<std::vector<TBrokerAddress>> Brokers = ParseBrokerList(Value);
        if (!Brokers)
            return TRefusal{Brokers.Reason()};
        return std::nullopt;
    }
    case TBridgeOption::Prefix:
        return CheckTopicPrefix(Value);
    case TBridgeOption::Qos:
        if (Value != "0" && Value != "1")
            return TRefusal{std::string(Shown) + " takes 0 or 1, not " + Quoted};
        return std::nullopt;
    case TBridgeOption::Insecure:
        if (Value != "true" && Value != "false")
            return TRefusal{std::string(Shown) + " takes true or false, not " + Quoted};
        return std::nullopt;
    case TBridgeOption::Discovery:
        if (Value != "homeassistant")
            return TRefusal{std::string(Shown) + " takes homeassistant, not " + Quoted};
        return std::nullopt;
    case TBridgeOption::ClientId:
        if (Value.empty())
            return TRefusal{std::string(Shown) + " is empty"};
        // The reason from CheckClientId does not name the option, so Shown is put before it.
        if (const std::optional<TRefusal> Refusal = CheckClientId(Value))
            return TRefusal{std::string(Shown) + " " + Refusal->Reason};
        return std::nullopt;
    case TBridgeOption::Username:
    case TBridgeOption::PasswordFile:
    case TBridgeOption::CaFile:
    case TBridgeOption::Cert:
    case TBridgeOption::Key:
        if (Value.empty())
            return TRefusal{std::string(Shown) + " is empty"};
        return std::nullopt;
    }
    return std::nullopt;
}

TParsed<TBridgeConfig> ParseBridgeConfig(std::string_view Text, std::string_view FileName) {
    TBridgeConfig Config;
    TLines Lines(Text);
    // Reads the line number when it is called, so it always names the line last taken from Lines.
    const auto Refuse = [&](const std::string& Reason) {
        return TRefusal{std::string(FileName) + ":" + std::to_string(Lines.Number()) + ": " +
                        Reason};
    };
    bool InBoards = false;
    std::string_view Line;
    while (Lines.Next(Line)) {
        // Goes before the control character check, which would otherwise refuse every line of a
        // file with CR LF ends.
        if (Line.ends_with('\r'))
            Line.remove_suffix(1);
        // Such a byte would reach a terminal or the journal in the refusals that quote a value.
        if (const auto Control = std::find_if(Line.begin(), Line.end(), IsControlByte);
            Control != Line.end())
            return Refuse("holds the control character " + HexByte(*Control));
        // The comment is cut after the control check, so a control character inside a comment is
        // refused as well.
        Line = TrimWhiteSpace(WithoutComment(Line));
        if (Line.empty())
            continue;
        if (Line.front() == '[') {
            if (Line.back() != ']')
                return Refuse("a section's name ends with ']'");
            // The line has at least two characters here, since a lone "[" fails the test for "]"
            // above, and so size - 2 cannot wrap. Blanks inside the brackets are allowed, and so
            // is a second [boards].
            if (TrimWhiteSpace(Line.substr(1, Line.size() - 2)) != "boards")
                return Refuse("the one section is [boards]");
            InBoards = true;
            continue;
        }
        // Splits at the first "=", so a value may hold more of them.
        const size_t Equals = Line.find('=');
        if (Equals == std::string_view::npos)
            return Refuse("not NAME = VALUE");
        const std::string_view Name = TrimWhiteSpace(Line.substr(0, Equals));
        const std::string_view Value = TrimWhiteSpace(Line.substr(Equals + 1));

        // Tested ahead of both branches, so it holds before and after [boards], and the value is
        // left out of the message.
        if (Name == "password")
            return Refuse("a password is not kept in this file: name a file that holds it with "
                          "password-file, or give it in BOARDCTL_MQTT_PASSWORD");
        if (InBoards) {
            // An option put after the section would otherwise become a board that never answers.
            if (OptionNamed(Name))
                return Refuse(std::string(Name) +
                              " is a broker option: those go before [boards], and no board is "
                              "named so");
            if (const std::optional<TRefusal> Refusal = CheckBoardName(Name))
                return Refuse(Refusal->Reason);
            if (Value.empty())
                return Refuse("board " + std::string(Name) + " has no address");
            if (!ParseBoardAddress(Value))
                return Refuse("board " + std::string(Name) + ": " + QuoteText(Value) +
                              " is not ADDRESS[:PORT]");
            // A plain search instead of a set, because the refusal has to name the line of the
            // earlier entry.
            for (const TConfigBoard& Earlier : Config.Boards)
                if (Earlier.Board.Name == Name)
                    return Refuse("board " + std::string(Name) + " is given twice, first at line " +
                                  std::to_string(Earlier.Line));
            Config.Boards.push_back({{std::string(Name), std::string(Value)}, Lines.Number()});
            continue;
        }

        const std::optional<TBridgeOption> Option = OptionNamed(Name);
        if (!Option) {
            // A name of odd bytes is not shown: it would garble the terminal.
            if (CheckBoardName(Name) != std::nullopt)
                return Refuse("this line names no option");
            return Refuse("\"" + std::string(Name) +
                          "\" is no option (broker, prefix, qos, client-id, username, "
                          "password-file, cafile, cert, key, insecure, discovery); boards go "
                          "under [boards]");
        }
        // A reference into Config: the assignment at the end of the loop stores the value, and a
        // slot already filled means the option came before.
        std::optional<TConfigValue>& Slot = Config.Option(*Option);
        if (Slot)
            return Refuse(std::string(Name) + " is given twice, first at line " +
                          std::to_string(Slot->Line));
        if (Value.empty())
            return Refuse(std::string(Name) + " has no value");
        if (const std::optional<TRefusal> Refusal = CheckOptionValue(*Option, Value, Name))
            return Refuse(Refusal->Reason);
        Slot = TConfigValue{std::string(Value), Lines.Number()};
    }
    return Config;
}

TParsed<TBridgeConfig> MergeBridgeConfig(const TBridgeConfig& CommandLine,
                                         const TBridgeConfig& File, std::string_view FileName) {
    TBridgeConfig Merged = CommandLine;
    for (size_t I = 0; I < BridgeOptionCount; ++I)
        if (!Merged.Options[I])
            Merged.Options[I] = File.Options[I];
    // The views point at the names in CommandLine and not in Merged, whose vector may move its
    // strings as boards are added below.
    std::set<std::string_view> Given;
    for (const TConfigBoard& Board : CommandLine.Boards)
        Given.insert(Board.Board.Name);
    // Names repeated within the file were refused when it was parsed, so only clashes with the
    // command line are looked for.
    for (const TConfigBoard& Board : File.Boards) {
        if (Given.contains(Board.Board.Name))
            return TRefusal{std::string(FileName) + ":" + std::to_string(Board.Line) + ": board " +
                            Board.Board.Name + " is given on the command line too"};
        Merged.Boards.push_back(Board);
    }
    return Merged;
}

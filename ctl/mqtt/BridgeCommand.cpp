/*
 * Turns the command line and an optional configuration file into checked settings, then runs the
 * bridge on them in Qt's event loop. Both sources become a TBridgeConfig, which TSettingsReader
 * checks across options and converts to TBridgeSettings; a fault on the way leaves as EBadUsage.
 * RunBridge goes through ReadSettings at start and again on SIGHUP, so a reload meets the same
 * checks, but there a fault is logged and the running bridge keeps what it has. The loop ends once
 * Bridge.Finish, begun by a stop signal, calls back; with --undiscover a one-off removal takes the
 * bridge's place.
 */
#include "ctl/mqtt/BridgeCommand.h"

#include "ctl/CommandLine.h"
#include "ctl/ConsoleOutput.h"
#include "ctl/mqtt/Bridge.h"
#include "ctl/mqtt/BridgeConfig.h"
#include "ctl/mqtt/BrokerOptions.h"
#include "platform/console/ServiceManager.h"
#ifdef __linux__
#include "ctl/mqtt/EpollDispatcher.h"
#endif
#include "platform/console/DescriptorLimit.h"
#include "platform/console/StopSignals.h"
#include "platform/text/QuotedText.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

constexpr std::string_view Command = "bridge";

// Kept in step by hand with the option table in RunBridge, the defaults in TSettingsReader::Read
// and the values CheckOptionValue takes: a change to one of them needs its line here too.
constexpr std::string_view BridgeHelp =
    "Usage: boardctl bridge --broker HOST[:PORT][,HOST[:PORT]...] [OPTIONS] [NAME=BOARD...]\n"
    "       boardctl bridge --config FILE [OPTIONS] [NAME=BOARD...]\n"
    "\n"
    "Puts every board on an MQTT 3.1.1 broker, each under PREFIX/NAME/: status (online or\n"
    "offline, retained, offline by the broker's last will if the bridge dies), analog/N,\n"
    "digital/N, expander/N and state (the JSON of watch --json), retained and published when\n"
    "they change; line (every line the board sends) and error (each refused command). It\n"
    "takes digital/N/set and expander/N/set (1, 0, on, off or toggle) and send (one command\n"
    "line), and refuses any command for a board whose session is not open. Boards and broker\n"
    "reconnect after a loss (1 s, doubling to 30 s); SIGINT or SIGTERM ends it. With\n"
    "--config, SIGHUP reloads the file: boards added come online, boards removed go offline\n"
    "with their retained topics cleared, boards kept are left untouched, and a broker option\n"
    "that changed connects to the broker again; a file that does not read changes nothing.\n"
    "The bridge's own topics: PREFIX/_bridge/ID/status (online, or offline by its will) and\n"
    "PREFIX/_bridge/ID/stats (JSON, every 10 s), both retained.\n"
    "\n"
    "Options:\n"
    "  --config FILE           the broker options by their names (broker = HOST[:PORT], ...)\n"
    "                          and a [boards] section of NAME = BOARD lines; the options\n"
    "                          given here win over the file's\n"
    "  --broker HOST[:PORT][,HOST[:PORT]...]\n"
    "                          the broker (port 1883 if left out), or a list: the first that\n"
    "                          answers, the next when it is lost (every retained topic\n"
    "                          published there again)\n"
    "  --boards FILE           NAME=BOARD lines (blank lines and # comments allowed)\n"
    "  --prefix PREFIX         the topics' first level(s) (boardterm)\n"
    "  --qos 0|1               the quality of service of every message (1)\n"
    "  --client-id ID          the client id of the data connection, and ID-NAME of each\n"
    "                          board's will connection (boardctl-PREFIX-HOSTNAME)\n"
    "  --username NAME         the user at the broker; the password from --password-file\n"
    "                          FILE (its first line) or BOARDCTL_MQTT_PASSWORD\n"
    "  --cafile FILE           TLS, trusting the authorities in FILE\n"
    "  --cert FILE, --key FILE a TLS client certificate and its key\n"
    "  --insecure              allows a password without TLS to a broker beyond loopback\n"
    "  --discovery homeassistant  publishes Home Assistant's discovery configuration\n"
    "  --undiscover            removes that configuration for the boards given, and ends\n"
    "  -h, --help              show this help\n"
    "\n"
    "NAME is 1 to 64 of A-Z, a-z, 0-9, _ and -, not beginning with _, each used once.\n"
    "\n"
    "Exit status:\n"
    "  0  stopped by SIGINT or SIGTERM, or the configuration removed (--undiscover)\n"
    "  1  bad usage (a --config, --boards or --password-file that cannot be read, or a\n"
    "     --config file that does not read, among it), or more boards than the limit of\n"
    "     open files serves\n"
    "  2  cannot connect to the broker to remove the configuration (--undiscover)\n"
    "  5  cannot write this help\n";

// A usage error found while the settings are read: reported with a pointer to the help, and the
// bridge ends with BadUsage. An exception, since it leaves a dozen checks and the file reads
// inside them alike.
class EBadUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What is the file's role as a refusal names it, as in "cannot read the password file PATH: ...".
// The configuration, boards and password files are all read through here, so one size limit holds
// for the three.
std::string ReadTextFile(const QString& Path, const char* What) {
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        throw EBadUsage(std::string("cannot read the ") + What + " " + Path.toStdString() + ": " +
                        File.errorString().toStdString());
    constexpr qint64 MostBytes = qint64{1} << 20;
    // One byte more than the limit is asked for, so that a file of exactly 1,048,576 bytes passes
    // while a longer one shows itself by the extra byte, without being read whole into memory.
    const QByteArray Bytes = File.read(MostBytes + 1);
    if (Bytes.size() > MostBytes)
        throw EBadUsage(std::string("the ") + What + " " + Path.toStdString() + " is over 1 MiB");
    return Bytes.toStdString();
}

// The options and boards of the command line, each value on line 0.
TBridgeConfig ReadCommandLineConfig(const QCommandLineParser& Parser) {
    TBridgeConfig Config;
    // Walks the enum by its numbers, which works because TBridgeOption counts from 0 without gaps
    // up to BridgeOptionCount. A new option is picked up here once it has a name and a row in the
    // parser's table.
    for (size_t I = 0; I < BridgeOptionCount; ++I) {
        const auto Option = static_cast<TBridgeOption>(I);
        const QString Name = QString::fromLatin1(NameOf(Option));
        if (!Parser.isSet(Name))
            continue;
        // --insecure is a flag without a value, so it gets the word a file would use; the parser's
        // empty value would be refused by CheckOptionValue.
        const std::string Value =
            Option == TBridgeOption::Insecure ? "true" : Parser.value(Name).toStdString();
        const std::string Shown = "--" + std::string(NameOf(Option));
        if (const std::optional<TRefusal> Refusal = CheckOptionValue(Option, Value, Shown))
            throw EBadUsage(Refusal->Reason);
        Config.Option(Option) = TConfigValue{Value, 0};
    }

    std::vector<std::string> Pairs;
    for (const QString& Pair : Parser.positionalArguments())
        Pairs.push_back(Pair.toStdString());
    TParsed<std::vector<TBridgeBoard>> Boards = ParseBoardArguments(Pairs);
    if (!Boards)
        throw EBadUsage(Boards.Reason());
    if (Parser.isSet("boards")) {
        const QString Path = Parser.value("boards");
        const TParsed<std::vector<TBridgeBoard>> FromFile =
            ParseBoardsFile(ReadTextFile(Path, "boards file"), Path.toStdString());
        if (!FromFile)
            throw EBadUsage(FromFile.Reason());
        // The boards of the file follow those of the arguments, and the name check comes after the
        // two are joined, so it also finds a name given once in each.
        Boards->insert(Boards->end(), FromFile->begin(), FromFile->end());
    }
    if (const std::optional<TRefusal> Refusal = CheckUniqueBoardNames(*Boards))
        throw EBadUsage(Refusal->Reason);
    for (TBridgeBoard& Board : *Boards)
        Config.Boards.push_back({std::move(Board), 0});
    return Config;
}

// The settings of the options and boards read; a refusal names the option at fault, by its file
// and line where the file gave it.
class TSettingsReader {
public:
    // FileName is empty when there is no --config; Shown and the missing-broker message go by that
    // to decide whether to speak of a file.
    TSettingsReader(const TBridgeConfig& Config, std::string FileName)
        : FConfig(Config), FFileName(std::move(FileName)) {}

    TBridgeSettings Read() const;

private:
    bool IsSet(TBridgeOption Option) const { return FConfig.Option(Option).has_value(); }
    // Default stands in only for an option given nowhere. Without one the result is an empty
    // string, which is how the TLS paths stay empty when unused.
    std::string ValueOf(TBridgeOption Option, std::string_view Default = {}) const {
        return IsSet(Option) ? FConfig.Option(Option)->Value : std::string(Default);
    }
    bool FromFile(TBridgeOption Option) const {
        return IsSet(Option) && FConfig.Option(Option)->Line > 0;
    }
    // "--cafile" as the command line gives it, "cafile" as the file does; an option given
    // nowhere by its name in the file, where there is one.
    std::string Shown(TBridgeOption Option) const {
        // With "key = k.pem" in the file and no cafile anywhere, the refusal says "key" and
        // "cafile"; with --key on the command line and no --config, it says "--key" and
        // "--cafile".
        const bool InFile = IsSet(Option) ? FromFile(Option) : !FFileName.empty();
        return (InFile ? "" : "--") + std::string(NameOf(Option));
    }
    // Reason, led by the file and line where At came from the file.
    [[noreturn]] void Refuse(TBridgeOption At, const std::string& Reason) const {
        // An option that was set nowhere counts as not from the file, so At may name one that is
        // missing; the reason then stands alone.
        if (FromFile(At))
            throw EBadUsage(FFileName + ":" + std::to_string(FConfig.Option(At)->Line) + ": " +
                            Reason);
        throw EBadUsage(Reason);
    }

    // Held by reference: the configuration must outlive the reader. ReadSettings keeps it in a
    // local while a temporary reader does its work within one statement.
    const TBridgeConfig& FConfig;
    std::string FFileName;
};

// Stops at the first fault by throwing, so the caller gets complete settings or none. The values
// taken one by one have passed CheckOptionValue already; what is checked here depends on several
// options or on the boards.
TBridgeSettings TSettingsReader::Read() const {
    using enum TBridgeOption;
    TBridgeSettings Settings;
    if (!IsSet(Broker))
        throw EBadUsage("--broker HOST[:PORT] is needed" +
                        (FFileName.empty() ? "" : ", or broker = HOST[:PORT] in " + FFileName));
    // Dereferenced without a test because CheckOptionValue ran the same ParseBrokerList over this
    // value, whether it came from the command line or the file.
    Settings.Broker.Brokers = *ParseBrokerList(ValueOf(Broker));

    Settings.Prefix = ValueOf(Prefix, DefaultTopicPrefix);
    // The default id is built from the prefix, so Settings.Prefix has to be filled in before this.
    Settings.Broker.ClientId =
        IsSet(ClientId)
            ? ValueOf(ClientId)
            : DefaultClientId(Settings.Prefix, QSysInfo::machineHostName().toStdString());
    // The value is "0" or "1" by now, so anything but "1" means 0; an unset option means 1.
    Settings.Broker.Qos = ValueOf(Qos, "1") == "1" ? 1 : 0;

    Settings.Broker.CaFile = ValueOf(CaFile);
    Settings.Broker.CertFile = ValueOf(Cert);
    Settings.Broker.KeyFile = ValueOf(Key);
    // The option whose file and line lead the two refusals below: the certificate if given, else
    // the key. With neither given it is not used, since both conditions are then false.
    const TBridgeOption TlsAtFault = IsSet(Cert) ? Cert : Key;
    // Comes before the pairing check: a certificate alone with no authorities is told about cafile
    // first, and about its missing key only once cafile is there.
    if (!IsSet(CaFile) && (IsSet(Cert) || IsSet(Key)))
        Refuse(TlsAtFault, Shown(Cert) + " and " + Shown(Key) + " need " + Shown(CaFile));
    if (IsSet(Cert) != IsSet(Key))
        Refuse(TlsAtFault, Shown(Cert) + " and " + Shown(Key) + " go together");

    Settings.Broker.Username = ValueOf(Username);
    if (IsSet(PasswordFile)) {
        // ReadTextFile knows nothing of the configuration file. Its error is caught and thrown
        // again through Refuse, so that a password file named in the configuration is reported
        // with that line in front.
        try {
            Settings.Broker.Password = PasswordOfFile(
                ReadTextFile(QString::fromStdString(ValueOf(PasswordFile)), "password file"));
        } catch (const EBadUsage& Error) {
            Refuse(PasswordFile, Error.what());
        }
    } else if (const char* Password = std::getenv("BOARDCTL_MQTT_PASSWORD")) {
        // Reached only without a password-file option, which therefore wins over the environment.
        // A variable that is set but empty still counts as a password and so needs a username.
        Settings.Broker.Password = Password;
    }
    // A password from the environment leaves PasswordFile unset, and the message then has no file
    // and line before it.
    if (Settings.Broker.Password && !IsSet(Username))
        Refuse(PasswordFile, "a password needs " + Shown(Username));
    // Tested for each address of the list, since the bridge may move on to any of them: one that
    // CheckPasswordTransport refuses turns down the whole list, even if the first is on loopback.
    if (Settings.Broker.Password)
        for (const TBrokerAddress& Address : Settings.Broker.Brokers) {
            const std::optional<TRefusal> Refusal = CheckPasswordTransport(
                Address.Host, IsSet(CaFile) ? TTransport::Tls : TTransport::Plain,
                ValueOf(Insecure) == "true" ? TPlainPassword::Allowed : TPlainPassword::Refused);
            if (Refusal)
                Refuse(Broker, Refusal->Reason);
        }

    // Being set is enough to know the kind: CheckOptionValue takes no value but "homeassistant".
    if (IsSet(Discovery))
        Settings.Discovery = TDiscovery::HomeAssistant;

    if (FConfig.Boards.empty())
        throw EBadUsage("no boards: give NAME=BOARD, --boards FILE, or a [boards] section in the "
                        "--config file");
    for (const TConfigBoard& Board : FConfig.Boards) {
        const std::optional<TBoardAddress> Parsed = ParseBoardAddress(Board.Board.Board);
        if (!Parsed)
            throw EBadUsage("board " + Board.Board.Name + ": " + QuoteText(Board.Board.Board) +
                            " is not ADDRESS[:PORT]");
        Settings.Boards.push_back({Board.Board.Name, *Parsed});
    }
    // Left until the boards are known, since the need grows with their number. It runs on a reload
    // as well, so a file that adds more boards than the limit serves is refused before the running
    // bridge is touched.
    const uint64_t Needed = TBridge::DescriptorsFor(Settings.Boards.size());
    if (const std::optional<uint64_t> Limit =
            DescriptorLimitBelow(Needed, TDescriptorRaise::ToHardLimit))
        throw EBadUsage(std::to_string(Settings.Boards.size()) + " boards need " +
                        std::to_string(Needed) + " open files and at most " +
                        std::to_string(*Limit) +
                        " may be open (the hard limit of ulimit -n): raise it, e.g. with "
                        "LimitNOFILE= in the service or nofile in limits.conf, or give this "
                        "bridge fewer boards");
    return Settings;
}

// Reads everything afresh on each call, the boards and password files included. The command line
// is merged in again each time, so an option given there still wins over the file after a reload.
TBridgeSettings ReadSettings(const QCommandLineParser& Parser) {
    const TBridgeConfig CommandLine = ReadCommandLineConfig(Parser);
    if (!Parser.isSet("config"))
        return TSettingsReader(CommandLine, {}).Read();
    const QString Path = Parser.value("config");
    const std::string FileName = Path.toStdString();
    const TParsed<TBridgeConfig> File =
        ParseBridgeConfig(ReadTextFile(Path, "configuration file"), FileName);
    if (!File)
        throw EBadUsage(File.Reason());
    // Both sides have had their single values checked by now; the merge itself can fail only on a
    // board name that both give.
    const TParsed<TBridgeConfig> Merged = MergeBridgeConfig(CommandLine, *File, FileName);
    if (!Merged)
        throw EBadUsage(Merged.Reason());
    return TSettingsReader(*Merged, FileName).Read();
}

// "bridging 3 boards to 127.0.0.1:1883", or "... to 10.0.0.1:1883, 10.0.0.2:1883" for a list:
// the service's status line.
std::string StatusOf(const TBridgeSettings& Settings) {
    std::string Status = "bridging " + std::to_string(Settings.Boards.size()) +
                         (Settings.Boards.size() == 1 ? " board" : " boards") + " to ";
    for (size_t I = 0; I < Settings.Broker.Brokers.size(); ++I)
        Status += (I == 0 ? "" : ", ") + Settings.Broker.Brokers[I].Shown();
    return Status;
}

} // namespace

void PrepareBridgeEventLoop() {
#ifdef __linux__
    // Qt takes ownership of the dispatcher, so it is not deleted here. Once an application object
    // exists, Qt has made a dispatcher of its own and this one would not be taken.
    QCoreApplication::setEventDispatcher(new TEpollDispatcher);
#endif
}

TExitStatus RunBridge(const QStringList& Arguments) {
    QCommandLineParser Parser;
    // An entry with a third string takes a value; insecure and undiscover have none and are plain
    // flags. The names must match NameOf exactly, since ReadCommandLineConfig looks options up by
    // it and a name missing here would read as not set. The entries config, boards and undiscover
    // exist on the command line alone.
    Parser.addOptions({
        {"config", "", "FILE"},
        {"broker", "", "HOST[:PORT]"},
        {"boards", "", "FILE"},
        {"prefix", "", "PREFIX"},
        {"qos", "", "QOS"},
        {"client-id", "", "ID"},
        {"username", "", "NAME"},
        {"password-file", "", "FILE"},
        {"cafile", "", "FILE"},
        {"cert", "", "FILE"},
        {"key", "", "FILE"},
        {"insecure", ""},
        {"discovery", "", "KIND"},
        {"undiscover", ""},
    });
    if (const std::optional<TExitStatus> EndNow =
            ReadCommandLine(Parser, Arguments, Command, BridgeHelp, 0, INT32_MAX))
        return *EndNow;
    TBridgeSettings Settings;
    try {
        Settings = ReadSettings(Parser);
    } catch (const EBadUsage& Error) {
        return FailUsage(Command, Error.what());
    }

    if (Parser.isSet("undiscover")) {
        // Captured by reference in the callback below, which is sound because exec runs inside
        // this same block. It stays Done unless the callback brings a failure.
        TExitStatus Status = TExitStatus::Done;
        TUndiscovery Undiscovery(
            std::move(Settings), [&Status](const std::optional<std::string>& Failure) {
                if (Failure) {
                    PrintError(Command, "cannot remove the discovery configuration: " + *Failure);
                    Status = TExitStatus::CannotConnect;
                }
                QCoreApplication::quit();
            });
        Undiscovery.Start();
        QCoreApplication::exec();
        return Status;
    }

    // Taken before the settings are moved into the bridge, which leaves Settings unfit to read; it
    // is sent further down with READY=1.
    const std::string Status = StatusOf(Settings);
    TBridge Bridge(std::move(Settings));
    Bridge.OnLog = [](const std::string& Text) { PrintError(Command, Text); };
    // Shared by the two signal callbacks: once a stop has begun, a further stop signal does
    // nothing and a hang-up no longer reloads.
    bool Stopping = false;
    // Declared after Bridge and Stopping, so it is destroyed before them and its callbacks cannot
    // outlive what they refer to. On a second SIGINT, exchange returns the true left by the first,
    // and Finish is not called again.
    TStopSignals Signals([&Bridge, &Stopping](int) {
        if (std::exchange(Stopping, true))
            return;
        NotifyServiceManager("STOPPING=1");
        // Quitting is left to the callback, so the event loop keeps turning while the bridge winds
        // up. The count of dropped lines is read there too, to include what is lost during the
        // wind-up.
        Bridge.Finish([&Bridge] {
            if (const uint64_t Dropped = Bridge.DroppedMessages(); Dropped > 0)
                PrintError(Command, std::to_string(Dropped) +
                                        " lines dropped in all while the broker did not take them");
            QCoreApplication::quit();
        });
    });
    // With a file, SIGHUP (systemctl reload) reads it again and the bridge runs with what it
    // says from then on; without one it ends the bridge, as it ends any program whose terminal
    // closes.
    if (Parser.isSet("config")) {
        Signals.CatchHangUp([&Parser, &Bridge, &Stopping] {
            const std::string File = Parser.value("config").toStdString();
            if (Stopping)
                return;
            TBridgeSettings Reread;
            try {
                // A throw here comes before Bridge.Reload, so a refused file leaves the boards and
                // connections as they were.
                Reread = ReadSettings(Parser);
            } catch (const EBadUsage& Error) {
                PrintError(Command,
                           File + " read again and refused, going on as before: " + Error.what());
                return;
            }
            // Worked out before Reread is moved into Reload, but sent only after Reload has
            // returned.
            const std::string NewStatus = StatusOf(Reread);
            PrintError(Command, DescribeReload(Bridge.Reload(std::move(Reread)), File));
            NotifyServiceManager("STATUS=" + NewStatus);
        });
    }
    Bridge.Start();
    // The boards are read and every session and broker connection is under way.
    NotifyServiceManager("READY=1\nSTATUS=" + Status);
    QTimer Watchdog;
    if (const std::optional<std::chrono::microseconds> Interval = ServiceWatchdogInterval()) {
        // Twice in each interval, from the event loop: a loop that stands still is restarted.
        QObject::connect(&Watchdog, &QTimer::timeout, [] { NotifyServiceManager("WATCHDOG=1"); });
        // An interval of 30 s arrives as 30,000,000 microseconds and gives a timer of 15,000 ms.
        // The cast is needed because QTimer counts in milliseconds and the conversion may drop a
        // fraction.
        Watchdog.start(std::chrono::duration_cast<std::chrono::milliseconds>(*Interval / 2));
    }
    QCoreApplication::exec();
    return TExitStatus::Done;
}

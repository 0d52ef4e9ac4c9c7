#include "ctl/mqtt/BridgeCommand.h"

#include "ctl/CommandLine.h"
#include "ctl/ConsoleOutput.h"
#include "ctl/mqtt/Bridge.h"
#include "ctl/mqtt/BrokerOptions.h"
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

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

constexpr std::string_view Command = "bridge";

constexpr std::string_view BridgeHelp =
    "Usage: boardctl bridge --broker HOST[:PORT][,HOST[:PORT]...] [OPTIONS] [NAME=BOARD...]\n"
    "\n"
    "Puts every board on an MQTT 3.1.1 broker, each under PREFIX/NAME/: status (online or\n"
    "offline, retained, offline by the broker's last will if the bridge dies), analog/N,\n"
    "digital/N, expander/N and state (the JSON of watch --json), retained and published when\n"
    "they change; line (every line the board sends) and error (each refused command). It\n"
    "takes digital/N/set and expander/N/set (1, 0, on, off or toggle) and send (one command\n"
    "line), and refuses any command for a board whose session is not open. Boards and broker\n"
    "reconnect after a loss (1 s, doubling to 30 s); SIGINT or SIGTERM ends it.\n"
    "\n"
    "Options:\n"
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
    "NAME is 1 to 64 of A-Z, a-z, 0-9, _ and -, each used once.\n"
    "\n"
    "Exit status:\n"
    "  0  stopped by SIGINT or SIGTERM, or the configuration removed (--undiscover)\n"
    "  1  bad usage (a --boards or --password-file that cannot be read among it), or more\n"
    "     boards than the limit of open files serves\n"
    "  2  cannot connect to the broker to remove the configuration (--undiscover)\n"
    "  5  cannot write this help\n";

// A usage error found while the settings are read: reported with a pointer to the help, and the
// bridge ends with BadUsage. An exception, since it leaves a dozen checks and the file reads
// inside them alike.
class EBadUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string ReadTextFile(const QString& Path, const char* What) {
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        throw EBadUsage(std::string("cannot read the ") + What + " " + Path.toStdString() + ": " +
                        File.errorString().toStdString());
    constexpr qint64 MostBytes = qint64{1} << 20;
    const QByteArray Bytes = File.read(MostBytes + 1);
    if (Bytes.size() > MostBytes)
        throw EBadUsage(std::string("the ") + What + " " + Path.toStdString() + " is over 1 MiB");
    return Bytes.toStdString();
}

TBridgeSettings ReadSettings(const QCommandLineParser& Parser) {
    TBridgeSettings Settings;
    if (!Parser.isSet("broker"))
        throw EBadUsage("--broker HOST[:PORT] is needed");
    TParsed<std::vector<TBrokerAddress>> Brokers =
        ParseBrokerList(Parser.value("broker").toStdString());
    if (!Brokers)
        throw EBadUsage(Brokers.Reason());
    Settings.Broker.Brokers = std::move(*Brokers);

    if (Parser.isSet("prefix"))
        Settings.Prefix = Parser.value("prefix").toStdString();
    if (const std::optional<TRefusal> Refusal = CheckTopicPrefix(Settings.Prefix))
        throw EBadUsage(Refusal->Reason);
    Settings.Broker.ClientId =
        Parser.isSet("client-id")
            ? Parser.value("client-id").toStdString()
            : DefaultClientId(Settings.Prefix, QSysInfo::machineHostName().toStdString());

    const QString Qos = Parser.value("qos");
    if (Qos != "0" && Qos != "1")
        throw EBadUsage("--qos takes 0 or 1, not " + QuoteText(Qos.toStdString()));
    Settings.Broker.Qos = Qos.toInt();

    Settings.Broker.CaFile = Parser.value("cafile").toStdString();
    Settings.Broker.CertFile = Parser.value("cert").toStdString();
    Settings.Broker.KeyFile = Parser.value("key").toStdString();
    if (Settings.Broker.CaFile.empty() &&
        !(Settings.Broker.CertFile.empty() && Settings.Broker.KeyFile.empty()))
        throw EBadUsage("--cert and --key need --cafile");
    if (Settings.Broker.CertFile.empty() != Settings.Broker.KeyFile.empty())
        throw EBadUsage("--cert and --key go together");

    Settings.Broker.Username = Parser.value("username").toStdString();
    if (Parser.isSet("password-file"))
        Settings.Broker.Password =
            PasswordOfFile(ReadTextFile(Parser.value("password-file"), "password file"));
    else if (const char* Password = std::getenv("BOARDCTL_MQTT_PASSWORD"))
        Settings.Broker.Password = Password;
    if (Settings.Broker.Password && Settings.Broker.Username.empty())
        throw EBadUsage("a password needs --username");
    if (Settings.Broker.Password)
        for (const TBrokerAddress& Broker : Settings.Broker.Brokers) {
            const std::optional<TRefusal> Refusal = CheckPasswordTransport(
                Broker.Host, Settings.Broker.CaFile.empty() ? TTransport::Plain : TTransport::Tls,
                Parser.isSet("insecure") ? TPlainPassword::Allowed : TPlainPassword::Refused);
            if (Refusal)
                throw EBadUsage(Refusal->Reason);
        }

    if (Parser.isSet("discovery")) {
        if (Parser.value("discovery") != "homeassistant")
            throw EBadUsage("--discovery takes homeassistant, not " +
                            QuoteText(Parser.value("discovery").toStdString()));
        Settings.Discovery = TDiscovery::HomeAssistant;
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
        Boards->insert(Boards->end(), FromFile->begin(), FromFile->end());
    }
    if (Boards->empty())
        throw EBadUsage("no boards: give NAME=BOARD, or --boards FILE");
    if (const std::optional<TRefusal> Refusal = CheckUniqueBoardNames(*Boards))
        throw EBadUsage(Refusal->Reason);
    for (const TBridgeBoard& Board : *Boards) {
        const std::optional<TBoardAddress> Address = ParseBoardAddress(Board.Board);
        if (!Address)
            throw EBadUsage("board " + Board.Name + ": " + QuoteText(Board.Board) +
                            " is not ADDRESS[:PORT]");
        Settings.Boards.push_back({Board.Name, *Address});
    }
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

} // namespace

void PrepareBridgeEventLoop() {
#ifdef __linux__
    QCoreApplication::setEventDispatcher(new TEpollDispatcher);
#endif
}

TExitStatus RunBridge(const QStringList& Arguments) {
    QCommandLineParser Parser;
    Parser.addOptions({
        {"broker", "", "HOST[:PORT]"},
        {"boards", "", "FILE"},
        {"prefix", "", "PREFIX", "boardterm"},
        {"qos", "", "QOS", "1"},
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

    TBridge Bridge(std::move(Settings));
    Bridge.OnLog = [](const std::string& Text) { PrintError(Command, Text); };
    bool Stopping = false;
    const TStopSignals Signals([&Bridge, &Stopping](int) {
        if (std::exchange(Stopping, true))
            return;
        Bridge.Finish([&Bridge] {
            if (const uint64_t Dropped = Bridge.DroppedMessages(); Dropped > 0)
                PrintError(Command, std::to_string(Dropped) +
                                        " lines dropped in all while the broker did not take them");
            QCoreApplication::quit();
        });
    });
    Bridge.Start();
    QCoreApplication::exec();
    return TExitStatus::Done;
}

#include "ctl/mqtt/BridgeCommand.h"

#include "ctl/mqtt/Bridge.h"
#include "ctl/mqtt/BrokerOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QSysInfo>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// The exit statuses every boardctl command shares.
constexpr int ExitDone = 0;
constexpr int ExitUsage = 1;
constexpr int ExitCannotConnect = 2;

int StopPipe[2] = {-1, -1};

void OnStopSignal(int) {
    const char Byte = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const auto Written = write(StopPipe[1], &Byte, 1);
}

void Say(const std::string& Text) {
    std::fprintf(stderr, "boardctl: bridge: %s\n", Text.c_str());
    std::fflush(stderr);
}

struct EUsage {
    std::string Text;
};

std::string ReadTextFile(const QString& Path, const char* What) {
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        throw EUsage{std::string("cannot read the ") + What + " " + Path.toStdString() + ": " +
                     File.errorString().toStdString()};
    constexpr qint64 MostBytes = qint64{1} << 20;
    const QByteArray Bytes = File.read(MostBytes + 1);
    if (Bytes.size() > MostBytes)
        throw EUsage{std::string("the ") + What + " " + Path.toStdString() + " is over 1 MiB"};
    return Bytes.toStdString();
}

TBridgeSettings ReadSettings(const QCommandLineParser& Parser) {
    TBridgeSettings Settings;
    if (!Parser.isSet("broker"))
        throw EUsage{"--broker HOST[:PORT] is needed"};
    const TBrokerAddress Broker = ParseBrokerAddress(Parser.value("broker").toStdString());
    if (!Broker.Error.empty())
        throw EUsage{Broker.Error};
    Settings.Broker.Host = Broker.Host;
    Settings.Broker.Port = Broker.Port;

    if (Parser.isSet("prefix"))
        Settings.Prefix = Parser.value("prefix").toStdString();
    if (std::string Error = CheckTopicPrefix(Settings.Prefix); !Error.empty())
        throw EUsage{Error};
    Settings.Broker.ClientId =
        Parser.isSet("client-id")
            ? Parser.value("client-id").toStdString()
            : DefaultClientId(Settings.Prefix, QSysInfo::machineHostName().toStdString());

    const QString Qos = Parser.value("qos");
    if (Qos != "0" && Qos != "1")
        throw EUsage{"--qos takes 0 or 1, not \"" + Qos.toStdString() + "\""};
    Settings.Broker.Qos = Qos.toInt();

    Settings.Broker.CaFile = Parser.value("cafile").toStdString();
    Settings.Broker.CertFile = Parser.value("cert").toStdString();
    Settings.Broker.KeyFile = Parser.value("key").toStdString();
    if (Settings.Broker.CaFile.empty() &&
        !(Settings.Broker.CertFile.empty() && Settings.Broker.KeyFile.empty()))
        throw EUsage{"--cert and --key need --cafile"};
    if (Settings.Broker.CertFile.empty() != Settings.Broker.KeyFile.empty())
        throw EUsage{"--cert and --key go together"};

    Settings.Broker.Username = Parser.value("username").toStdString();
    if (Parser.isSet("password-file"))
        Settings.Broker.Password =
            PasswordOfFile(ReadTextFile(Parser.value("password-file"), "password file"));
    else if (const char* Password = std::getenv("BOARDCTL_MQTT_PASSWORD"))
        Settings.Broker.Password = Password;
    if (Settings.Broker.Password && Settings.Broker.Username.empty())
        throw EUsage{"a password needs --username"};
    if (Settings.Broker.Password) {
        const std::string Error = CheckPasswordTransport(
            Settings.Broker.Host,
            Settings.Broker.CaFile.empty() ? TTransport::Plain : TTransport::Tls,
            Parser.isSet("insecure") ? TPlainPassword::Allowed : TPlainPassword::Refused);
        if (!Error.empty())
            throw EUsage{Error};
    }

    if (Parser.isSet("discovery")) {
        if (Parser.value("discovery") != "homeassistant")
            throw EUsage{"--discovery takes homeassistant, not \"" +
                         Parser.value("discovery").toStdString() + "\""};
        Settings.Discovery = TDiscovery::HomeAssistant;
    }

    std::vector<std::string> Pairs;
    for (const QString& Pair : Parser.positionalArguments().mid(1))
        Pairs.push_back(Pair.toStdString());
    TBridgeBoardList List = ParseBoardArguments(Pairs);
    if (List.Error.empty() && Parser.isSet("boards")) {
        const QString Path = Parser.value("boards");
        TBridgeBoardList FromFile =
            ParseBoardsFile(ReadTextFile(Path, "boards file"), Path.toStdString());
        List.Error = FromFile.Error;
        List.Boards.insert(List.Boards.end(), FromFile.Boards.begin(), FromFile.Boards.end());
    }
    if (!List.Error.empty())
        throw EUsage{List.Error};
    if (List.Boards.empty())
        throw EUsage{"no boards: give NAME=BOARD, or --boards FILE"};
    if (std::string Error = CheckUniqueBoardNames(List.Boards); !Error.empty())
        throw EUsage{Error};
    for (const TBridgeBoard& Board : List.Boards) {
        const std::optional<TBoardAddress> Address = ParseBoardAddress(Board.Board);
        if (!Address)
            throw EUsage{"board " + Board.Name + ": \"" + Board.Board + "\" is not ADDRESS[:PORT]"};
        Settings.Boards.push_back({Board.Name, *Address});
    }
    return Settings;
}

void StopOnSignals(const std::function<void()>& Stop) {
    if (pipe(StopPipe) != 0)
        return;
    struct sigaction Action {};
    Action.sa_handler = OnStopSignal;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &Action, nullptr);
    sigaction(SIGTERM, &Action, nullptr);
    auto* Notifier =
        new QSocketNotifier(StopPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(Notifier, &QSocketNotifier::activated, Notifier, [Notifier, Stop] {
        char Byte = 0;
        [[maybe_unused]] const auto Read = read(StopPipe[0], &Byte, 1);
        Notifier->setEnabled(false);
        Stop();
    });
}

} // namespace

int RunBridgeCommand(const QStringList& Arguments) {
    QCommandLineParser Parser;
    Parser.setApplicationDescription(
        "Puts every board on an MQTT broker: its state as retained topics under "
        "PREFIX/NAME/, every line it sends, and its pins switched by publishing to "
        "PREFIX/NAME/digital/N/set, PREFIX/NAME/expander/N/set and PREFIX/NAME/send.");
    Parser.addHelpOption();
    Parser.addPositionalArgument("bridge", "The command.");
    Parser.addPositionalArgument("NAME=BOARD", "A board and its name in the topics.",
                                 "[NAME=BOARD...]");
    Parser.addOptions({
        {"broker", "The broker, port 1883 when left out.", "HOST[:PORT]"},
        {"boards", "Reads NAME=BOARD lines from FILE.", "FILE"},
        {"prefix", "The first topic level(s) (boardterm).", "PREFIX", "boardterm"},
        {"qos", "0 or 1 (1).", "QOS", "1"},
        {"client-id", "The stem of the client ids (boardctl-PREFIX-HOSTNAME).", "ID"},
        {"username", "The user name at the broker.", "NAME"},
        {"password-file",
         "Reads the password from FILE's first line (else from "
         "BOARDCTL_MQTT_PASSWORD).",
         "FILE"},
        {"cafile", "TLS, trusting the authorities in FILE.", "FILE"},
        {"cert", "TLS client certificate.", "FILE"},
        {"key", "TLS client key.", "FILE"},
        {"insecure", "Sends a password without TLS to a broker beyond loopback."},
        {"discovery", "Publishes the discovery configuration of homeassistant.", "KIND"},
        {"undiscover", "Removes the discovery configuration of the boards, and ends."},
    });
    if (!Parser.parse(Arguments)) {
        Say(Parser.errorText().toStdString());
        return ExitUsage;
    }
    if (Parser.isSet("help")) {
        std::fputs(qPrintable(Parser.helpText()), stdout);
        return ExitDone;
    }
    TBridgeSettings Settings;
    try {
        Settings = ReadSettings(Parser);
    } catch (const EUsage& Error) {
        Say(Error.Text);
        return ExitUsage;
    }

    if (Parser.isSet("undiscover")) {
        int Status = ExitDone;
        TUndiscovery Undiscovery(std::move(Settings), [&Status](const std::string& Error) {
            if (!Error.empty()) {
                Say("cannot remove the discovery configuration: " + Error);
                Status = ExitCannotConnect;
            }
            QCoreApplication::quit();
        });
        Undiscovery.Start();
        QCoreApplication::exec();
        return Status;
    }

    TBridge Bridge(std::move(Settings));
    Bridge.OnLog = Say;
    StopOnSignals([&Bridge] {
        Bridge.Finish([&Bridge] {
            if (const uint64_t Dropped = Bridge.DroppedMessages(); Dropped > 0)
                Say(std::to_string(Dropped) + " lines dropped in all while the broker did not "
                                              "take them");
            QCoreApplication::quit();
        });
    });
    Bridge.Start();
    QCoreApplication::exec();
    return ExitDone;
}

#include "tests/mqtt/RabbitNode.h"

#include "tests/mqtt/BrokerProcess.h"
#include "tests/sim/SimProcess.h"
#include "tests/support/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

namespace {

// Debian's scripts of the server itself, not the wrapper in /usr/sbin, which would run the node
// as the rabbitmq user with that user's environment instead of the test's.
const QString Scripts = "/usr/lib/rabbitmq/bin/";

// Runs the server ("$0") beside a watcher that reads the test's pipe to it, as fd 3 (the shell
// gives a job in the background /dev/null for its standard input): when the test ends, killed or
// crashed included, the pipe closes and the watcher kills its process group, the node with it.
// The server script itself cannot be made to die with the test: it runs the VM as a child.
const QString WithWatcher = "exec 3<&0; (read -r _ <&3; kill -KILL 0) & exec 3<&-; exec \"$0\"";

bool WriteText(const QString& Path, const QByteArray& Text) {
    QFile File(Path);
    return File.open(QIODevice::WriteOnly) && File.write(Text) == Text.size();
}

} // namespace

TEpmdProcess::TEpmdProcess() {
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

TEpmdProcess::~TEpmdProcess() {
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

bool TEpmdProcess::Start() {
    FPort = RefusedLoopbackPort();
    QProcessEnvironment Environment = GuardedEnvironment();
    Environment.insert("ERL_EPMD_ADDRESS", "127.0.0.1");
    FProcess.setProcessEnvironment(Environment);
    FProcess.start("epmd", {"-port", QString::number(FPort)});
    return WaitUntilListening(FProcess, FPort, 10000);
}

TRabbitNode::TRabbitNode(TEpmdProcess& Epmd, QString Name, QString Cookie)
    : FEpmd(Epmd), FName(std::move(Name)), FCookie(std::move(Cookie)) {
    FProcess.setProcessChannelMode(QProcess::MergedChannels);
}

TRabbitNode::~TRabbitNode() {
    Kill();
}

QProcessEnvironment TRabbitNode::Environment() const {
    QProcessEnvironment Environment = GuardedEnvironment();
    // The node would take NOTIFY_SOCKET for systemd's and tell it.
    Environment.remove("NOTIFY_SOCKET");
    const QString Dir = FDir.path();
    // The cookie is read from $HOME/.erlang.cookie, by the node and by rabbitmqctl alike.
    Environment.insert("HOME", Dir);
    Environment.insert("RABBITMQ_NODENAME", NodeName());
    Environment.insert("RABBITMQ_USE_LONGNAME", "false");
    Environment.insert("RABBITMQ_NODE_IP_ADDRESS", "127.0.0.1");
    Environment.insert("RABBITMQ_NODE_PORT", QString::number(FAmqpPort));
    Environment.insert("RABBITMQ_DIST_PORT", QString::number(FDistributionPort));
    Environment.insert("ERL_EPMD_PORT", QString::number(FEpmd.Port()));
    // The test's epmd alone: a node that found none would start one that outlives it.
    Environment.insert("RABBITMQ_SERVER_ADDITIONAL_ERL_ARGS",
                       "-start_epmd false -kernel inet_dist_use_interface {127,0,0,1}");
    Environment.insert("RABBITMQ_CONF_ENV_FILE", Dir + "/rabbitmq-env.conf");
    Environment.insert("RABBITMQ_CONFIG_FILE", Dir + "/rabbitmq.conf");
    Environment.insert("RABBITMQ_ADVANCED_CONFIG_FILE", Dir + "/advanced.config");
    Environment.insert("RABBITMQ_ENABLED_PLUGINS_FILE", Dir + "/enabled_plugins");
    Environment.insert("RABBITMQ_MNESIA_BASE", Dir + "/mnesia");
    Environment.insert("RABBITMQ_LOG_BASE", Dir + "/log");
    Environment.insert("RABBITMQ_PID_FILE", Dir + "/rabbitmq.pid");
    return Environment;
}

bool TRabbitNode::Start(int Milliseconds) {
    return Launch() && WaitUntilUp(Milliseconds);
}

bool TRabbitNode::Launch() {
    if (!FDir.isValid())
        return false;
    if (FMqttPort == 0) {
        FMqttPort = RefusedLoopbackPort();
        FAmqpPort = RefusedLoopbackPort();
        FDistributionPort = RefusedLoopbackPort();
        const QString Dir = FDir.path();
        const QByteArray Config =
            "listeners.tcp.default = 127.0.0.1:" + QByteArray::number(FAmqpPort) +
            "\n"
            "mqtt.listeners.tcp.default = 127.0.0.1:" +
            QByteArray::number(FMqttPort) +
            "\n"
            "mqtt.allow_anonymous = true\n"
            "log.console = false\n"
            "log.file.level = warning\n";
        const QString CookieFile = Dir + "/.erlang.cookie";
        if (!WriteText(Dir + "/rabbitmq.conf", Config) ||
            !WriteText(Dir + "/enabled_plugins", "[rabbitmq_mqtt].\n") ||
            !WriteText(Dir + "/rabbitmq-env.conf", "") || !WriteText(CookieFile, FCookie.toUtf8()))
            return false;
        // Erlang refuses a cookie that others may read.
        QFile::setPermissions(CookieFile, QFileDevice::ReadOwner);
    }
    FSinceLaunch.start();
    FProcess.setProcessEnvironment(Environment());
    // In a session of its own, so that the node and the helpers it starts end together.
    FProcess.start("setsid", {"sh", "-c", WithWatcher, Scripts + "rabbitmq-server"});
    return FProcess.waitForStarted(10000);
}

bool TRabbitNode::WaitUntilUp(int Milliseconds) {
    const bool Up = WaitUntilListening(FProcess, FMqttPort, Milliseconds) && Ctl({"await_startup"});
    FLastStart = FSinceLaunch.elapsed();
    if (!Up)
        qWarning("rabbitmq-server %s did not start: %s", qPrintable(NodeName()),
                 FProcess.readAll().constData());
    return Up;
}

void TRabbitNode::Signal(int Number) {
    if (Running())
        ::kill(-static_cast<pid_t>(FProcess.processId()), Number);
}

void TRabbitNode::Stop() {
    Signal(SIGTERM);
    if (!FProcess.waitForFinished(60000))
        Kill();
}

void TRabbitNode::Kill() {
    Signal(SIGKILL);
    FProcess.waitForFinished(10000);
}

qint64 TRabbitNode::VmProcessId() const {
    QFile PidFile(FDir.filePath("rabbitmq.pid"));
    return PidFile.open(QIODevice::ReadOnly) ? PidFile.readAll().trimmed().toLongLong() : 0;
}

bool TRabbitNode::Ctl(const QStringList& Arguments, QByteArray* Output, int Milliseconds) const {
    QProcess Program;
    Program.setProcessEnvironment(Environment());
    Program.setProcessChannelMode(QProcess::MergedChannels);
    Program.start(Scripts + "rabbitmqctl", QStringList{"-n", NodeName()} + Arguments);
    if (!Program.waitForFinished(Milliseconds)) {
        Program.kill();
        Program.waitForFinished(5000);
        return false;
    }
    if (Output != nullptr)
        *Output = Program.readAll();
    return Program.exitStatus() == QProcess::NormalExit && Program.exitCode() == 0;
}

bool TRabbitNode::JoinCluster(const TRabbitNode& Seed, int Milliseconds) {
    QByteArray Output;
    for (const QStringList& Step :
         {QStringList{"stop_app"}, QStringList{"reset"},
          QStringList{"join_cluster", Seed.NodeName()}, QStringList{"start_app"}})
        if (!Ctl(Step, &Output, Milliseconds)) {
            qWarning("rabbitmqctl %s on %s failed: %s", qPrintable(Step.join(' ')),
                     qPrintable(NodeName()), Output.constData());
            return false;
        }
    return Ctl({"await_startup"}, nullptr, Milliseconds) &&
           WaitUntilListening(FProcess, FMqttPort, Milliseconds);
}

QByteArray RetainedOn(uint16_t MqttPort, const QString& Topic) {
    TSubscriber Exact(MqttPort, Topic);
    if (!Exact.Start("probe/retained")) {
        ADD_FAILURE() << "no subscription to " << Topic.toStdString() << " on port " << MqttPort;
        return {};
    }
    for (const TMqttMessage& Message : Exact.Messages())
        if (Message.Topic == Topic && Message.Retained)
            return Message.Payload;
    return {};
}

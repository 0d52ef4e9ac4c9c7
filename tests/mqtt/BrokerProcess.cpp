/*
 * Runs the mosquitto programs as child processes and turns what they do into answers a test can
 * wait for. A broker picks its port and writes its configuration on its first Start, so a
 * subscriber or a publisher can be given the port only after that. A subscriber's output arrives
 * through a signal, is cut into messages by Collect and is then searched by Find, Last and
 * CountOn. That signal needs a running event loop, which is why the waits for messages go through
 * QTest::qWaitFor.
 */
#include "tests/mqtt/BrokerProcess.h"

#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <csignal>

namespace {

// Searches these folders alone and not PATH. A program that is not found gives an empty name, and
// starting that fails.
QString FindTool(const QString& Name) {
    return QStandardPaths::findExecutable(
        Name, {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"});
}

// Port 0 lets the system choose a free port. The server closes on return, so that the broker can
// bind the number itself.
uint16_t FreeLoopbackPort() {
    QTcpServer Server;
    Server.listen(QHostAddress::LocalHost, 0);
    return Server.serverPort();
}

bool TakesConnections(uint16_t Port) {
    QTcpSocket Socket;
    Socket.connectToHost(QHostAddress::LocalHost, Port);
    return Socket.waitForConnected(1000);
}

} // namespace

TBrokerProcess::TBrokerProcess(QString ExtraConfig, QStringList ClientArguments)
    : FExtraConfig(std::move(ExtraConfig)), FClientArguments(std::move(ClientArguments)) {
    // Run as root, mosquitto reads its certificates and password file as its own user.
    QFile::setPermissions(FDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther);
    // Done once here, so that Start writes finished text and ClientArguments() hands out real
    // paths.
    FExtraConfig.replace("%DIR%", FDir.path());
    FClientArguments.replaceInStrings("%DIR%", FDir.path());
    FProcess.setProcessChannelMode(QProcess::ForwardedChannels);
    FProcess.setProcessEnvironment(GuardedEnvironment());
}

TBrokerProcess::~TBrokerProcess() {
    // The broker has to end before the members go, because FDir then removes the folder with its
    // files.
    if (FProcess.state() != QProcess::NotRunning) {
        Thaw();
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

bool TBrokerProcess::Start() {
    // Only the first Start picks a port and writes the file. A later one reuses both, so clients
    // find the restarted broker at the same address.
    if (FPort == 0) {
        FPort = FreeLoopbackPort();
        QFile Config(FDir.filePath("mosquitto.conf"));
        if (!Config.open(QIODevice::WriteOnly))
            return false;
        // The extra lines come last because mosquitto applies options such as certificates to the
        // listener named before them.
        Config.write(QStringLiteral("listener %1 127.0.0.1\n"
                                    "allow_anonymous true\n"
                                    "persistence false\n"
                                    "log_dest stderr\n"
                                    "log_type error\n"
                                    "log_type warning\n")
                         .arg(FPort)
                         .toUtf8() +
                     FExtraConfig.toUtf8());
    }
    FProcess.start(FindTool("mosquitto"), {"-c", FDir.filePath("mosquitto.conf")});
    if (!FProcess.waitForStarted(10000))
        return false;
    // The wait also ends when the broker exits, for example over a bad configuration, instead of
    // using up the ten seconds. The second check of the state tells the two endings apart.
    return QTest::qWaitFor(
               [&] { return FProcess.state() != QProcess::Running || TakesConnections(FPort); },
               10000) &&
           FProcess.state() == QProcess::Running;
}

void TBrokerProcess::Stop() {
    // A stopped process acts on SIGTERM only once it is continued, so a frozen broker must be
    // thawed first.
    Thaw();
    FProcess.terminate();
    FProcess.waitForFinished(10000);
}

void TBrokerProcess::Kill() {
    Thaw();
    FProcess.kill();
    FProcess.waitForFinished(10000);
}

void TBrokerProcess::Freeze() {
    // Without a running process processId() is 0, and kill() with 0 would signal the test's own
    // process group. A frozen broker keeps its connections open but answers nothing, unlike a
    // killed one.
    if (FProcess.state() == QProcess::Running)
        ::kill(static_cast<pid_t>(FProcess.processId()), SIGSTOP);
}

void TBrokerProcess::Thaw() {
    if (FProcess.state() == QProcess::Running)
        ::kill(static_cast<pid_t>(FProcess.processId()), SIGCONT);
}

TSubscriber::TSubscriber(uint16_t BrokerPort, const QString& Filter, QStringList ClientArguments)
    : FBrokerPort(BrokerPort), FFilter(Filter), FClientArguments(std::move(ClientArguments)) {
    // Only the errors are passed through. Standard output stays with the test, as Collect reads
    // the messages from it.
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.setProcessEnvironment(GuardedEnvironment());
    QObject::connect(&FProcess, &QProcess::readyReadStandardOutput, &FProcess,
                     [this] { Collect(); });
}

TSubscriber::~TSubscriber() {
    // FRest and FMessages are destroyed before FProcess, so the process is ended here, while
    // output that still arrives has somewhere to go.
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

bool TSubscriber::Start(const QString& Probe) {
    // The retained flag, the topic and the payload's length lead each message, so a payload of
    // any bytes is read back whole.
    FProcess.start(FindTool("mosquitto_sub"),
                   QStringList{"-h", "127.0.0.1", "-p", QString::number(FBrokerPort), "-q", "1",
                               "-t", FFilter, "-t", Probe, "-F", "%r %t %l %p"} +
                       FClientArguments);
    if (!FProcess.waitForStarted(10000))
        return false;
    // A message that is not retained is lost if it comes before the subscription holds, so the
    // probe is published again in each round, with half a second to come back. Several probes may
    // therefore end up among the messages.
    return QTest::qWaitFor(
        [&] {
            PublishMessage(FBrokerPort, Probe, "probe", FClientArguments);
            return QTest::qWaitFor([&] { return Find(Probe, "probe") >= 0; }, 500);
        },
        15000);
}

// Output comes in pieces of any size, so FRest keeps an unfinished message until the next call,
// and one call may take out several.
void TSubscriber::Collect() {
    FRest += FProcess.readAllStandardOutput();
    for (;;) {
        // "<retained> <topic> <length> <payload>\n"
        const qsizetype FirstBlank = FRest.indexOf(' ');
        const qsizetype SecondBlank = FRest.indexOf(' ', FirstBlank + 1);
        const qsizetype ThirdBlank = FRest.indexOf(' ', SecondBlank + 1);
        // After a failed search the next one starts again at 0 and may find an earlier blank, so
        // all three are checked.
        if (FirstBlank < 0 || SecondBlank < 0 || ThirdBlank < 0)
            return;
        const qsizetype Length =
            FRest.mid(SecondBlank + 1, ThirdBlank - SecondBlank - 1).toLongLong();
        // The last 1 is the line end. For "0 a/b 3 x y\n" the third blank is at 7 and the length
        // is 3, so 7 + 1 + 3 + 1 = 12 bytes are needed. Going by the length lets a payload hold
        // blanks and line ends.
        if (FRest.size() < ThirdBlank + 1 + Length + 1)
            return;
        TMqttMessage Message;
        Message.Retained = FRest.left(FirstBlank) == "1";
        Message.Topic = QString::fromUtf8(FRest.mid(FirstBlank + 1, SecondBlank - FirstBlank - 1));
        Message.Payload = FRest.mid(ThirdBlank + 1, Length);
        FMessages.push_back(std::move(Message));
        FRest.remove(0, ThirdBlank + 1 + Length + 1);
    }
}

long TSubscriber::Find(const QString& Topic, const QByteArray& Payload, size_t From) const {
    for (size_t I = From; I < FMessages.size(); ++I)
        if (FMessages[I].Topic == Topic && FMessages[I].Payload == Payload)
            return static_cast<long>(I);
    return -1;
}

bool TSubscriber::WaitFor(const QString& Topic, const QByteArray& Payload, size_t From,
                          int Milliseconds) {
    // A message that has already come counts at once. To wait for a new one, pass as From the
    // number of messages held before the action.
    return QTest::qWaitFor([&] { return Find(Topic, Payload, From) >= 0; }, Milliseconds);
}

QByteArray TSubscriber::Last(const QString& Topic) const {
    for (auto Message = FMessages.rbegin(); Message != FMessages.rend(); ++Message)
        if (Message->Topic == Topic)
            return Message->Payload;
    return {};
}

size_t TSubscriber::CountOn(const QString& Topic) const {
    return static_cast<size_t>(
        std::count_if(FMessages.begin(), FMessages.end(),
                      [&](const TMqttMessage& M) { return M.Topic == Topic; }));
}

bool PublishMessage(uint16_t BrokerPort, const QString& Topic, const QByteArray& Payload,
                    const QStringList& ClientArguments, TKeptByBroker Kept) {
    QProcess Publisher;
    Publisher.setProcessEnvironment(GuardedEnvironment());
    Publisher.setProcessChannelMode(QProcess::ForwardedChannels);
    Publisher.start(FindTool("mosquitto_pub"),
                    QStringList{"-h", "127.0.0.1", "-p", QString::number(BrokerPort), "-q", "1",
                                "-t", Topic, "-m", QString::fromUtf8(Payload)} +
                        ClientArguments +
                        (Kept == TKeptByBroker::Yes ? QStringList{"-r"} : QStringList{}));
    // At QoS 1 mosquitto_pub ends after the broker's acknowledgement, so exit code 0 means it was
    // delivered. This wait does not run the event loop, so a subscriber collects the message only
    // in a later wait.
    return Publisher.waitForFinished(10000) && Publisher.exitStatus() == QProcess::NormalExit &&
           Publisher.exitCode() == 0;
}

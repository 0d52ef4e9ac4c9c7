/*
 * Starts programs built for the tests and lets a test wait on what they print, send or do, polling
 * under Qt's event loop so that signals still arrive meanwhile. Simulator output goes from the
 * process's ready signal through a buffer into a list of complete lines, and the waits search that
 * list from its start. Start has to succeed before the port is of use, since the port is read from
 * a printed line.
 */
#include "tests/sim/SimProcess.h"

#include <QRegularExpression>
#include <QTest>

QString BuiltProgram(const QString& Relative) {
    return qEnvironmentVariable("BOARDTERM_BIN_DIR") + QLatin1Char('/') + Relative;
}

QProcessEnvironment GuardedEnvironment() {
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    const QString Guard = qEnvironmentVariable("BOARDTERM_NETGUARD");
    // An unset or empty guard leaves an inherited LD_PRELOAD as it is.
    if (!Guard.isEmpty())
        Environment.insert(QStringLiteral("LD_PRELOAD"), Guard);
    return Environment;
}

TSimProcess::TSimProcess(QStringList Arguments) : FArguments(std::move(Arguments)) {
    FProcess.setProgram(BuiltProgram(QStringLiteral("sim/boardsim")));
    FProcess.setProcessEnvironment(GuardedEnvironment());
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&FProcess, &QProcess::readyReadStandardOutput, &FProcess,
                     [this] { CollectOutput(); });
}

TSimProcess::~TSimProcess() {
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

bool TSimProcess::Start() {
    FProcess.setArguments(FArguments + QStringList{QStringLiteral("--port"), QStringLiteral("0")});
    FProcess.start();
    if (!FProcess.waitForStarted(10000))
        return false;
    static const QRegularExpression Listening(
        QStringLiteral("^boardsim listening on \\S+ port (\\d+)$"));
    // An exit before the listening line ends the wait at once instead of after ten seconds; FPort
    // is then still 0, which makes the result false.
    return QTest::qWaitFor(
               [&] {
                   for (const QString& Line : FLines)
                       if (const auto Match = Listening.match(Line); Match.hasMatch()) {
                           FPort = static_cast<uint16_t>(Match.captured(1).toUInt());
                           return true;
                       }
                   return FProcess.state() == QProcess::NotRunning;
               },
               10000) &&
           FPort != 0;
}

bool TSimProcess::WaitForLine(const QString& Line, int Milliseconds) {
    return QTest::qWaitFor([&] { return FLines.contains(Line); }, Milliseconds);
}

bool TSimProcess::WaitForCleanExit(int Milliseconds) {
    if (!QTest::qWaitFor([&] { return FProcess.state() == QProcess::NotRunning; }, Milliseconds))
        return false;
    // Takes in output still buffered at the end, so that lines printed just before the exit are
    // there for later checks.
    CollectOutput();
    return FProcess.exitStatus() == QProcess::NormalExit && FProcess.exitCode() == 0;
}

// Text after the last newline stays in FRest: "ab\ncd" appends "ab" and keeps "cd". A line split
// over two reads is thus stored whole, and a last line without a newline never reaches FLines.
void TSimProcess::CollectOutput() {
    FRest += FProcess.readAllStandardOutput();
    qsizetype End = 0;
    while ((End = FRest.indexOf('\n')) >= 0) {
        QByteArray Line = FRest.left(End);
        // A Windows program's console output ends its lines with CR LF.
        if (Line.endsWith('\r'))
            Line.chop(1);
        FLines.append(QString::fromLatin1(Line));
        FRest.remove(0, End + 1);
    }
}

bool TLineClient::Connect(uint16_t Port, int Milliseconds) {
    FSocket.connectToHost(QStringLiteral("127.0.0.1"), Port);
    return FSocket.waitForConnected(Milliseconds);
}

std::optional<QByteArray> TLineClient::ReadLine(int Milliseconds) {
    if (!QTest::qWaitFor([&] { return FSocket.canReadLine(); }, Milliseconds))
        return std::nullopt;
    QByteArray Line = FSocket.readLine();
    // A line ending in a bare LF keeps it, so a test can tell the two endings apart.
    if (!Line.endsWith("\r\n"))
        return Line;
    Line.chop(2);
    return Line;
}

void TLineClient::Send(const QByteArray& Bytes) {
    FSocket.write(Bytes);
    FSocket.flush();
}

bool TLineClient::WaitForPeerClose(int Milliseconds) {
    return QTest::qWaitFor([&] { return FSocket.state() == QAbstractSocket::UnconnectedState; },
                           Milliseconds);
}

TChildProcess::~TChildProcess() {
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

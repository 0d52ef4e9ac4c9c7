#include "tests/desktop/XDesktop.h"

#include "tests/sim/SimProcess.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

void Stop(QProcess& Process) {
    if (Process.state() == QProcess::NotRunning)
        return;
    Process.terminate();
    if (!Process.waitForFinished(5000)) {
        Process.kill();
        Process.waitForFinished(5000);
    }
}

// The integer after "Name:" on a line of xwininfo's report.
std::optional<int> InfoField(const QString& Report, const char* Name) {
    const QRegularExpressionMatch Match =
        QRegularExpression(QStringLiteral("^\\s*%1:\\s*(-?\\d+)$").arg(QLatin1String(Name)),
                           QRegularExpression::MultilineOption)
            .match(Report);
    if (!Match.hasMatch())
        return std::nullopt;
    return Match.captured(1).toInt();
}

} // namespace

TXDesktop::TXDesktop() {
    FXServer.setProcessChannelMode(QProcess::SeparateChannels);
    FWindowManager.setProcessChannelMode(QProcess::ForwardedChannels);
}

TXDesktop::~TXDesktop() {
    Stop(FWindowManager);
    Stop(FXServer);
}

bool TXDesktop::Start(QString& Failure) {
    FXServer.setProgram(QStringLiteral("Xvfb"));
    // -displayfd 1: Xvfb picks a free display and writes its number to its output.
    FXServer.setArguments({"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    FXServer.start();
    const bool XStarted =
        FXServer.waitForStarted(10000) &&
        QTest::qWaitFor(
            [&] { return FXServer.canReadLine() || FXServer.state() == QProcess::NotRunning; },
            20000);
    const QByteArray Number = XStarted ? FXServer.readLine().trimmed() : QByteArray();
    if (Number.isEmpty()) {
        Failure = QStringLiteral("Xvfb did not start: ") + FXServer.readAllStandardError();
        return false;
    }
    FDisplay = QStringLiteral(":") + QString::fromLatin1(Number);

    // openbox runs its start-up command once it manages the screen.
    const QTemporaryDir Scratch;
    const QString Ready = Scratch.filePath(QStringLiteral("openbox-ready"));
    FWindowManager.setProgram(QStringLiteral("openbox"));
    FWindowManager.setArguments({"--sm-disable", "--startup", "touch " + Ready});
    FWindowManager.setProcessEnvironment(Environment());
    FWindowManager.start();
    if (!FWindowManager.waitForStarted(10000) ||
        !QTest::qWaitFor(
            [&] { return QFile::exists(Ready) || FWindowManager.state() == QProcess::NotRunning; },
            20000) ||
        !QFile::exists(Ready)) {
        Failure = QStringLiteral("openbox did not start managing the screen");
        return false;
    }
    return true;
}

QProcessEnvironment TXDesktop::Environment() const {
    QProcessEnvironment Environment = GuardedEnvironment();
    Environment.insert(QStringLiteral("DISPLAY"), FDisplay);
    Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return Environment;
}

QByteArray TXDesktop::RunTool(const QString& Program, const QStringList& Arguments) const {
    QProcess Tool;
    Tool.setProcessEnvironment(Environment());
    Tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Tool.start(Program, Arguments);
    Tool.waitForFinished(20000);
    return Tool.readAllStandardOutput();
}

QStringList TXDesktop::VisibleWindows(const QString& Class) const {
    const QByteArray Ids =
        RunTool(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--class", Class});
    return QString::fromLatin1(Ids).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

std::optional<QRect> TXDesktop::OuterRectangle(const QString& Window) const {
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const QRegularExpressionMatch Extents =
        QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"))
            .match(QString::fromLatin1(
                RunTool(QStringLiteral("xprop"), {"-id", Window, "_NET_FRAME_EXTENTS"})));
    const QString Info = QString::fromLatin1(RunTool(QStringLiteral("xwininfo"), {"-id", Window}));
    const std::optional<int> X = InfoField(Info, "Absolute upper-left X");
    const std::optional<int> Y = InfoField(Info, "Absolute upper-left Y");
    const std::optional<int> Width = InfoField(Info, "Width");
    const std::optional<int> Height = InfoField(Info, "Height");
    if (!Extents.hasMatch() || !X || !Y || !Width || !Height)
        return std::nullopt;
    const int Left = Extents.captured(1).toInt();
    const int Right = Extents.captured(2).toInt();
    const int Top = Extents.captured(3).toInt();
    const int Bottom = Extents.captured(4).toInt();
    return QRect(*X - Left, *Y - Top, *Width + Left + Right, *Height + Top + Bottom);
}

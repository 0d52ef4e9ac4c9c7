/*
 * Runs Xvfb and openbox as child processes and drives the windows on that display through
 * command-line X tools. StartServer claims a display number with a lock file, starts Xvfb on it
 * and checks the answer; Start does the same and then adds openbox. The display name set there
 * reaches the window manager and the tools through Environment, so the server has to be started
 * before a tool is run. The window methods read the tools' printed text, and the two that press
 * keys poll the visible windows to see the effect. The destructor ends both processes and gives
 * the number back.
 */
#include "tests/desktop/XDesktop.h"

#include "tests/sim/SimProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Asks the process to end, and kills it if it has not done so within 5 s; the second wait collects
// the killed process. One that was never started counts as not running and is left alone.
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
    // With MultilineOption, ^ and $ match at every line, so the name must be the first thing on
    // its line: "Width" does not match a line that starts with "Border width". The minus sign is
    // allowed because a window can lie partly left of or above the screen.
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
    // Xvfb's stdout must carry nothing but the display number, and its stderr is kept for the
    // failure message. openbox's output goes straight to the test's own.
    FXServer.setProcessChannelMode(QProcess::SeparateChannels);
    FWindowManager.setProcessChannelMode(QProcess::ForwardedChannels);
}

TXDesktop::~TXDesktop() {
    // The window manager is a client of the server, so it ends first. The lock goes last, so that
    // the number stays claimed for as long as the server may use it.
    Stop(FWindowManager);
    Stop(FXServer);
    if (!FLockFile.isEmpty())
        QFile::remove(FLockFile);
}

namespace {

// Claims a display number that nothing on the machine names, with a lock file in X's own format
// made only if none is there; far from :0, where servers that pick their own number begin.
std::optional<int> ClaimDisplay(QString& LockFile) {
    constexpr int First = 100;
    constexpr int Count = 800;
    // Starting at a place taken from the process id keeps parallel runs from trying the same
    // numbers in the same order. Process 12345 gives 345, so it tries 445 first, goes up to 899
    // and then on from 100.
    const int Start = static_cast<int>(QCoreApplication::applicationPid() % Count);
    for (int Step = 0; Step < Count; ++Step) {
        const int Number = First + (Start + Step) % Count;
        // A server started without a lock file still shows by its socket.
        if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(Number)))
            continue;
        const QString Lock = QStringLiteral("/tmp/.X%1-lock").arg(Number);
        // O_EXCL makes the check and the creation one step: of two processes that try the same
        // number, one gets the file and the other moves on.
        const int Descriptor =
            ::open(QFile::encodeName(Lock).constData(), O_WRONLY | O_CREAT | O_EXCL, 0444);
        if (Descriptor < 0)
            continue;
        // Ten characters and a newline: 12345 is written after five spaces.
        const QByteArray Pid =
            QByteArray::number(QCoreApplication::applicationPid()).rightJustified(10) + '\n';
        const bool Written =
            ::write(Descriptor, Pid.constData(), static_cast<size_t>(Pid.size())) ==
            static_cast<ssize_t>(Pid.size());
        ::close(Descriptor);
        // A lock without its full content is taken away again, or it would block the number with
        // nobody owning it.
        if (!Written) {
            QFile::remove(Lock);
            continue;
        }
        LockFile = Lock;
        return Number;
    }
    return std::nullopt;
}

} // namespace

bool TXDesktop::StartServer(QString& Failure) {
    // FLockFile is filled once the claim has succeeded, so the destructor removes the lock even if
    // a later step here fails, and never one that belongs to another process.
    const std::optional<int> Number = ClaimDisplay(FLockFile);
    if (!Number) {
        Failure = QStringLiteral("no free display number could be claimed");
        return false;
    }
    FDisplay = QStringLiteral(":%1").arg(*Number);
    FXServer.setProgram(QStringLiteral("Xvfb"));
    // The lock is the object's; -displayfd 1: Xvfb writes the number once it takes clients.
    FXServer.setArguments({FDisplay, "-nolock", "-displayfd", "1", "-screen", "0", "1024x768x24",
                           "-nolisten", "tcp"});
    FXServer.start();
    // The wait also ends when Xvfb exits, so a server that fails at once does not cost the full 20
    // s.
    const bool XStarted =
        FXServer.waitForStarted(10000) &&
        QTest::qWaitFor(
            [&] { return FXServer.canReadLine() || FXServer.state() == QProcess::NotRunning; },
            20000);
    const QByteArray Written = XStarted ? FXServer.readLine().trimmed() : QByteArray();
    // An empty line, from a server that ended or never started, differs from the number too, so
    // this one comparison covers all these failures.
    if (Written != QByteArray::number(*Number)) {
        Failure = QStringLiteral("Xvfb did not start on %1: ").arg(FDisplay) +
                  FXServer.readAllStandardError();
        return false;
    }
    // The server that answers there is this one: a client of it sees its screen's size.
    const QByteArray Geometry = RunTool(QStringLiteral("xdotool"), {"getdisplaygeometry"});
    if (Geometry.trimmed() != "1024 768" || FXServer.state() != QProcess::Running) {
        Failure = QStringLiteral("the X server on %1 did not answer as started").arg(FDisplay);
        return false;
    }
    return true;
}

bool TXDesktop::Start(QString& Failure) {
    if (!StartServer(Failure))
        return false;

    // openbox runs its start-up command once it manages the screen.
    const QTemporaryDir Scratch;
    // The folder is new, so the file cannot be there before openbox's command makes it.
    const QString Ready = Scratch.filePath(QStringLiteral("openbox-ready"));
    FWindowManager.setProgram(QStringLiteral("openbox"));
    FWindowManager.setArguments({"--sm-disable", "--startup", "touch " + Ready});
    FWindowManager.setProcessEnvironment(Environment());
    FWindowManager.start();
    // The wait ends on either outcome, so the file is looked for once more: it, not the end of the
    // wait, tells that openbox was ready.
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

// A tool that cannot start or fails is not reported as such; the caller sees what was printed,
// perhaps nothing. The tool's stderr appears in the test's output.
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
    // The last id is followed by a newline, which would otherwise add an empty id to the list.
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
    // One missing value leaves the rectangle unknown, so a caller can ask again until the frame is
    // there.
    if (!Extents.hasMatch() || !X || !Y || !Width || !Height)
        return std::nullopt;
    const int Left = Extents.captured(1).toInt();
    const int Right = Extents.captured(2).toInt();
    const int Top = Extents.captured(3).toInt();
    const int Bottom = Extents.captured(4).toInt();
    // A client area of 640x480 at (101, 120) with extents 1, 1, 20, 5 gives (100, 100) and
    // 642x505.
    return QRect(*X - Left, *Y - Top, *Width + Left + Right, *Height + Top + Bottom);
}

namespace {

constexpr int KeyAttempts = 3;
// In milliseconds, for one attempt; three attempts without effect take about 30 s.
constexpr int KeyTakesEffectWithin = 10000;

// Keys to a window through the window manager, once it has made the window active.
void PressKeys(const TXDesktop& Desktop, const QString& Window, const char* Keys) {
    // The key below names no window and goes to whichever has the focus, so the activation must
    // come first.
    Desktop.RunTool(QStringLiteral("xdotool"), {"windowactivate", "--sync", Window});
    Desktop.RunTool(QStringLiteral("xdotool"), {"key", Keys});
}

bool Shows(const TXDesktop& Desktop, const QString& Window, const QString& Class) {
    return Desktop.VisibleWindows(Class).contains(Window);
}

} // namespace

QString TXDesktop::RequestClose(const QString& Window, const QString& Class) const {
    QString Box;
    // Any visible window of Class other than Window counts as the box. Window must therefore be an
    // id as VisibleWindows writes it, and the program's sole visible window before the key.
    const auto BoxShows = [&] {
        for (const QString& Id : VisibleWindows(Class))
            if (Id != Window)
                Box = Id;
        return !Box.isEmpty();
    };
    for (int Attempt = 0; Attempt < KeyAttempts; ++Attempt) {
        PressKeys(*this, Window, "alt+F4");
        if (QTest::qWaitFor(BoxShows, KeyTakesEffectWithin))
            return Box;
    }
    return {};
}

bool TXDesktop::AnswerBox(const QString& Box, const QString& Class) const {
    for (int Attempt = 0; Attempt < KeyAttempts; ++Attempt) {
        PressKeys(*this, Box, "Return");
        // Return is pressed again only after the box has stayed visible for the whole wait.
        if (QTest::qWaitFor([&] { return !Shows(*this, Box, Class); }, KeyTakesEffectWithin))
            return true;
    }
    return false;
}

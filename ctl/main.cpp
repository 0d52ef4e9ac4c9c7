// boardctl: the board from a shell, a script and a spreadsheet. Picks the command; every one
// runs on a QtCore application but plot, which makes its own with QtGui, so no command needs a
// display.
#include "ctl/Commands.h"
#include "ctl/ConsoleOutput.h"
#include "ctl/HelpText.h"
#include "ctl/PlotCommand.h"
#ifdef BOARDCTL_HAS_MQTT
#include "ctl/mqtt/BridgeCommand.h"
#else
// Where libmosquitto was not found, the bridge is left out of the build.
static TExitStatus RunBridge(const QStringList&) {
    PrintError("bridge", "this build has no MQTT");
    return TExitStatus::BadUsage;
}
#endif

#include <QCoreApplication>

#include <functional>
#include <map>

int main(int Argc, char** Argv) {
    const QStringList All = [&] {
        QStringList Arguments;
        for (int I = 1; I < Argc; ++I)
            Arguments.append(QString::fromLocal8Bit(Argv[I]));
        return Arguments;
    }();
    PrepareConsole();
    const QString Name = All.isEmpty() ? QString() : All.first();
    const QStringList Rest = All.mid(1);

    const std::map<QString, std::function<TExitStatus(const QStringList&)>> Commands = {
        {QStringLiteral("watch"), RunWatch}, {QStringLiteral("record"), RunRecord},
        {QStringLiteral("send"), RunSend},   {QStringLiteral("pin"), RunPin},
        {QStringLiteral("plot"), nullptr},   {QStringLiteral("bridge"), RunBridge},
    };
    // The help or the version; like every other output, one that cannot be written gives 5.
    const auto Print = [](std::string_view Text) {
        if (WriteOutput(Text))
            return ExitCodeOf(TExitStatus::Done);
        PrintError({}, "cannot write the output");
        return ExitCodeOf(TExitStatus::CannotWriteOutput);
    };
    const auto Found = Commands.find(Name);
    if (Found == Commands.end()) {
        if (Name == QLatin1String("-h") || Name == QLatin1String("--help") ||
            Name == QLatin1String("help"))
            return Print(ProgramHelp);
        if (Name == QLatin1String("-V") || Name == QLatin1String("--version"))
            return Print("boardctl " BOARDTERM_VERSION "\n");
        PrintError({}, Name.isEmpty() ? std::string("no command given (see: boardctl --help)")
                                      : "unknown command \"" + Name.toStdString() +
                                            "\" (see: boardctl --help)");
        return ExitCodeOf(TExitStatus::BadUsage);
    }

    if (Name == QLatin1String("plot"))
        return ExitCodeOf(RunPlot(Rest, Argc, Argv));
#ifdef BOARDCTL_HAS_MQTT
    if (Name == QLatin1String("bridge"))
        PrepareBridgeEventLoop();
#endif
    const QCoreApplication App(Argc, Argv);
    return ExitCodeOf(Found->second(Rest));
}

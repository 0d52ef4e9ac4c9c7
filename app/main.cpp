// boardterm: a terminal and control panel for one networked microcontroller board.
#include "app/ProgramIcon.h"
#include "app/TForm1.h"
#include "platform/console/ProgramInformation.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/FontEngine.h"

#include <QCoreApplication>

#include <string>
#include <string_view>

namespace {

constexpr const char* HelpText =
    "Usage: boardterm [Qt options]\n"
    "\n"
    "A terminal and control panel for one networked microcontroller board, reached over TCP.\n"
    "The window connects to the board as soon as it opens.\n"
    "\n"
    "Options:\n"
    "  -h, --help     Print this help and exit.\n"
    "  -v, --version  Print the version and exit.\n"
    "Any other argument is left to Qt (for instance -platform NAME or -style NAME).\n"
    "\n"
    "Files:\n"
    "  DATA/ICS/boardterm.ini, where DATA is $XDG_DATA_HOME (~/.local/share when it is not set)\n"
    "      on Linux and %LOCALAPPDATA% on Windows (boardterm.ini next to the program when that\n"
    "      folder cannot be made): window placement, board address and port, last command line;\n"
    "      written when the window closes.\n"
    "  ./TrafficServer: the local port shown in the window; read only.\n"
    "\n"
    "See boardterm(1).\n";

enum class TInformation { None, Help, Version };

// Looked for before the application object exists, since that already needs a display.
TInformation InformationAsked(int Argc, char** Argv) {
    for (int Index = 1; Index < Argc; ++Index) {
        const std::string_view Argument = Argv[Index];
        if (Argument == "-h" || Argument == "--help")
            return TInformation::Help;
        if (Argument == "-v" || Argument == "--version")
            return TInformation::Version;
    }
    return TInformation::None;
}

} // namespace

int main(int Argc, char** Argv) {
    switch (InformationAsked(Argc, Argv)) {
    case TInformation::Help:
        ShowProgramInformation("boardterm", HelpText);
        return 0;
    case TInformation::Version:
        ShowProgramInformation("boardterm", std::string("boardterm ") + BOARDTERM_VERSION + "\n");
        return 0;
    case TInformation::None:
        break;
    }

    ChooseFontEngine(Argc, Argv);
    TGuardedApplication App(Argc, Argv);
    QCoreApplication::setApplicationName(QStringLiteral("boardterm"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BOARDTERM_VERSION));
    // Ties the window to its desktop entry (icon and name in docks and task bars).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.boardterm.boardterm"));
    QApplication::setWindowIcon(ProgramIcon());
    TForm1 Form1(QCoreApplication::applicationFilePath().toStdString());
    Form1.show();
    App.exec();
    return 0;
}

// boardterm: a terminal and control panel for one networked microcontroller board.
#include "app/Arguments.h"
#include "app/ProgramIcon.h"
#include "app/TForm1.h"
#include "platform/console/DescriptorLimit.h"
#include "platform/console/ProgramInformation.h"
#include "platform/widgets/DesignFont.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/FontEngine.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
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
    "  -V, --version  Print the version and exit (-v too).\n"
    "Qt's own options are left to Qt (for instance -platform NAME or -style NAME); any other\n"
    "argument is refused, and no window opens.\n"
    "\n"
    "Files:\n"
    "  DATA/ICS/boardterm.ini, where DATA is $XDG_DATA_HOME (~/.local/share when it is not set)\n"
    "      on Linux and %LOCALAPPDATA% on Windows (boardterm.ini next to the program when that\n"
    "      folder cannot be made): window placement, board address and port, read when the\n"
    "      window opens; written when it closes, with the last command line, which is not read\n"
    "      back.\n"
    "  ./TrafficServer: the local port shown in the window; read only.\n"
    "\n"
    "Exit status:\n"
    "  0  the window was closed, or the help or the version was printed\n"
    "  1  bad usage (an unknown option or argument), the help or the version could not be\n"
    "     written, or too few files may be open\n"
    "\n"
    "See boardterm(1).\n";

// The exit status of a run that only prints: not 0 when the text did not reach its reader.
int PrintText(std::string_view Text) {
    if (ShowProgramInformation("boardterm", Text))
        return 0;
    std::fprintf(stderr, "boardterm: the text could not be written to standard output\n");
    return 1;
}

// Below this many descriptors the window cannot be trusted to close: its closing box needs some
// (its window's shared-memory segment, the settings file, a socket), and without them the X
// connection breaks, or a thread of Qt's cannot start, with the window left unclosable.
constexpr uint64_t LeastDescriptors = 64;

// False, having said why, when the limit of open files stays too low to run the window.
bool HasEnoughDescriptors() {
    const std::optional<uint64_t> Limit = DescriptorLimitBelow(LeastDescriptors);
    if (!Limit)
        return true;
    std::fprintf(stderr,
                 "boardterm: at most %llu files may be open (ulimit -n), and the window needs %llu "
                 "to be sure that it can be closed\n",
                 static_cast<unsigned long long>(*Limit),
                 static_cast<unsigned long long>(LeastDescriptors));
    return false;
}

} // namespace

int main(int Argc, char** Argv) {
    const TArgumentsRead Read =
        ReadArguments(std::span<const char* const>(Argv + 1, static_cast<size_t>(Argc - 1)));
    switch (Read.Request) {
    case TRunRequest::Help:
        return PrintText(HelpText);
    case TRunRequest::Version:
        return PrintText(std::string("boardterm ") + BOARDTERM_VERSION + "\n");
    case TRunRequest::BadUsage:
        std::fprintf(stderr, "boardterm: %s\n", Read.Error.c_str());
        return 1;
    case TRunRequest::Window:
        break;
    }

    if (!HasEnoughDescriptors())
        return 1;
    ChooseFontEngine(Argc, Argv);
    TGuardedApplication App(Argc, Argv);
    QCoreApplication::setApplicationName(QStringLiteral("boardterm"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BOARDTERM_VERSION));
    // Ties the window to its desktop entry (icon and name in docks and task bars).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.boardterm.boardterm"));
    QApplication::setWindowIcon(ProgramIcon());
    ProvideTahoma();
    TForm1 Form1(QFileInfo(QCoreApplication::applicationFilePath()).filesystemFilePath());
    Form1.show();
    App.exec();
    return 0;
}

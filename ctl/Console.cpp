/*
 * Joins writing to the console with reading a command line. ReadCommandLine and ReadBoardArgument
 * report refusals through FailUsage and PrintError on stderr, while help goes through WriteOutput
 * to stdout, so the two can be redirected apart. The result tells a command whether to stop; the
 * message has been printed by then.
 */
#include "ctl/Console.h"

#include "platform/text/Latin1.h"

#include <cstdio>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

void PrintError(std::string_view Command, std::string_view Message) {
    std::string Line = "boardctl: ";
    if (!Command.empty()) {
        Line.append(Command);
        Line.append(": ");
    }
    Line.append(Message);
    Line.push_back('\n');
    std::fwrite(Line.data(), 1, Line.size(), stderr);
    std::fflush(stderr);
}

bool IsTerminal(TStream Stream) {
    return ::isatty(::fileno(Stream == TStream::Output ? stdout : stderr)) != 0;
}

void PrepareConsole() {
#ifdef _WIN32
    // UTF-8 out, and the ANSI sequences of the live table and the status line understood.
    SetConsoleOutputCP(CP_UTF8);
    for (const DWORD Which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE Console = GetStdHandle(Which);
        DWORD Mode = 0;
        // GetConsoleMode fails for a stream redirected to a file or a pipe, which is then left as
        // it is. The new flag is added to the modes already set, so those are kept.
        if (GetConsoleMode(Console, &Mode))
            SetConsoleMode(Console, Mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
#endif
}

bool WriteOutput(std::string_view Text) {
    // fwrite may only fill stdio's buffer, so a full disk can show up first in the flush; both
    // have to succeed.
    return std::fwrite(Text.data(), 1, Text.size(), stdout) == Text.size() &&
           std::fflush(stdout) == 0;
}

std::string Utf8OfLatin1(std::string_view Text) {
    return Latin1ToQString(Text).toStdString();
}

std::string ToStd(const QString& Text) {
    return Text.toStdString();
}

TExitStatus FailUsage(std::string_view Command, std::string_view Message) {
    PrintError(Command,
               std::string(Message) + " (see: boardctl " + std::string(Command) + " --help)");
    return TExitStatus::BadUsage;
}

TCommandLine ReadCommandLine(QCommandLineParser& Parser, const QStringList& Arguments,
                             std::string_view Command, std::string_view Help, int MinPositional,
                             int MaxPositional) {
    const QCommandLineOption HelpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Shows this help."));
    Parser.addOption(HelpOption);
    if (!Parser.parse(QStringList{QStringLiteral("boardctl")} + Arguments))
        return {FailUsage(Command, ToStd(Parser.errorText()))};
    // Help is looked at before the count, so "--help" alone works for a command that needs a
    // board. It comes after the parse, so an unknown option beside it is still a usage error.
    if (Parser.isSet(HelpOption)) {
        if (WriteOutput(Help))
            return {TExitStatus::Done};
        PrintError(Command, "cannot write the output");
        return {TExitStatus::CannotWriteOutput};
    }
    const qsizetype Count = Parser.positionalArguments().size();
    if (Count < MinPositional)
        return {FailUsage(Command, "too few arguments")};
    // Positions count from 0, so the entry at MaxPositional is the first one too many: with a
    // maximum of 1 and "a b", the message names "b".
    if (Count > MaxPositional)
        return {FailUsage(Command, "unexpected argument \"" +
                                       ToStd(Parser.positionalArguments().at(MaxPositional)) +
                                       "\"")};
    // An empty EndNow means the command goes on and reads its values from Parser.
    return {};
}

std::optional<TBoardAddress> ReadBoardArgument(const QString& Text, std::string_view Command) {
    std::optional<TBoardAddress> Address = ParseBoardAddress(QStringToLatin1(Text));
    if (!Address)
        FailUsage(Command,
                  "\"" + ToStd(Text) + "\" is not a board: ADDRESS[:PORT], PORT from 1 to 65535");
    return Address;
}

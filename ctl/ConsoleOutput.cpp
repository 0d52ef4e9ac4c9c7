/*
 * Sends errors to stderr and output to stdout, flushing each piece before returning, so a reader
 * at the other end of a pipe gets it without waiting for a full buffer.
 */
#include "ctl/ConsoleOutput.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

void PrintError(std::string_view Command, std::string_view Message) {
    std::string Line = "boardctl: ";
    // With an empty Command the line is just "boardctl: Message", for errors that belong to no
    // single command.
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
        if (GetConsoleMode(Console, &Mode))
            SetConsoleMode(Console, Mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
#endif
}

bool WriteOutput(std::string_view Text) {
    // A short write ends the test at once; otherwise the flush decides, since buffered text has
    // not yet reached the system.
    return std::fwrite(Text.data(), 1, Text.size(), stdout) == Text.size() &&
           std::fflush(stdout) == 0;
}

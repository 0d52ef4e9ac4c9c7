// What every boardctl command shares on the console: its one-line errors on stderr, whether a
// stream is a terminal, writing whole pieces to stdout, and reading its command line with the
// help, the usage errors and the board argument handled the same way.
#pragma once

#include "ctl/BoardLink.h"
#include "ctl/ExitStatus.h"

#include <QCommandLineParser>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>

// "boardctl: COMMAND: Message" and a line end, on stderr.
void PrintError(std::string_view Command, std::string_view Message);

enum class TStream { Output, Error };
bool IsTerminal(TStream Stream);
// On Windows, a console that takes UTF-8 and ANSI sequences; elsewhere nothing to do.
void PrepareConsole();

// Writes Text to stdout and flushes it; false when the system refused (the caller exits with
// TExitStatus::CannotWriteOutput).
bool WriteOutput(std::string_view Text);

// A command's command line, read: either the exit status to end with at once (--help printed,
// or a usage error reported), or the parser to read the options from.
struct TCommandLine {
    std::optional<TExitStatus> EndNow;
};
// Parses Arguments (those after the command's name) with Parser, which holds the command's
// options; "-h"/"--help" prints Help and ends with Done. A usage error is reported and ends with
// BadUsage; so is a count of positional arguments outside MinPositional..MaxPositional.
TCommandLine ReadCommandLine(QCommandLineParser& Parser, const QStringList& Arguments,
                             std::string_view Command, std::string_view Help, int MinPositional,
                             int MaxPositional);

// The board argument read, or the usage error reported.
std::optional<TBoardAddress> ReadBoardArgument(const QString& Text, std::string_view Command);

// A usage error: reported with a pointer to the command's help; BadUsage to return.
TExitStatus FailUsage(std::string_view Command, std::string_view Message);

std::string ToStd(const QString& Text);

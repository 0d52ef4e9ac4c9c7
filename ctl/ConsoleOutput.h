// What every boardctl command writes to the console: its one-line errors on stderr, whole pieces
// on stdout, and whether a stream is a terminal. Reading the command line is CommandLine.h's.
#pragma once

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

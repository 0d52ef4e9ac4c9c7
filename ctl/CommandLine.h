// Reading a boardctl command's command line the same way for every command: --help, the usage
// errors with a pointer to the help, the count of positional arguments, and the board argument.
#pragma once

#include "ctl/BoardLink.h"
#include "ctl/ExitStatus.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>

// Parses Arguments (those after the command's name) into Parser, which holds the command's
// options. Gives the exit status to end with at once: Done once "-h"/"--help" has printed Help,
// BadUsage once a usage error has been reported (a count of positional arguments outside
// MinPositional..MaxPositional among them). None when the command goes on with Parser's values.
std::optional<TExitStatus> ReadCommandLine(QCommandLineParser& Parser, const QStringList& Arguments,
                                           std::string_view Command, std::string_view Help,
                                           int MinPositional, int MaxPositional);

// The board argument read, or the usage error reported.
std::optional<TBoardAddress> ReadBoardArgument(const QString& Text, std::string_view Command);

// A usage error: reported with a pointer to the command's help; BadUsage to return.
TExitStatus FailUsage(std::string_view Command, std::string_view Message);

std::string ToStd(const QString& Text);

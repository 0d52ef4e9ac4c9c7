/*
 * Reads a command's arguments in a fixed order: parse, help, then the count of positionals. The
 * first thing found wrong is printed through FailUsage and ends the reading. Callers get only a
 * status or an empty optional, since the message is already out.
 */
#include "ctl/CommandLine.h"

#include "ctl/ConsoleOutput.h"
#include "platform/text/Latin1.h"

std::string ToStd(const QString& Text) {
    return Text.toStdString();
}

TExitStatus FailUsage(std::string_view Command, std::string_view Message) {
    PrintError(Command,
               std::string(Message) + " (see: boardctl " + std::string(Command) + " --help)");
    return TExitStatus::BadUsage;
}

std::optional<TExitStatus> ReadCommandLine(QCommandLineParser& Parser, const QStringList& Arguments,
                                           std::string_view Command, std::string_view Help,
                                           int MinPositional, int MaxPositional) {
    const QCommandLineOption HelpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Shows this help."));
    Parser.addOption(HelpOption);
    // parse() skips its first entry as the program's name, so one is put in front; without it the
    // first real argument would be lost.
    if (!Parser.parse(QStringList{QStringLiteral("boardctl")} + Arguments))
        return FailUsage(Command, ToStd(Parser.errorText()));
    if (Parser.isSet(HelpOption)) {
        if (WriteOutput(Help))
            return TExitStatus::Done;
        PrintError(Command, "cannot write the output");
        return TExitStatus::CannotWriteOutput;
    }
    const qsizetype Count = Parser.positionalArguments().size();
    if (Count < MinPositional)
        return FailUsage(Command, "too few arguments");
    if (Count > MaxPositional)
        return FailUsage(Command, "unexpected argument \"" +
                                      ToStd(Parser.positionalArguments().at(MaxPositional)) + "\"");
    return std::nullopt;
}

std::optional<TBoardAddress> ReadBoardArgument(const QString& Text, std::string_view Command) {
    std::optional<TBoardAddress> Address = ParseBoardAddress(QStringToLatin1(Text));
    // FailUsage's status is dropped here; on an empty result the caller returns BadUsage itself,
    // as RunLive does, and prints nothing more.
    if (!Address)
        FailUsage(Command,
                  "\"" + ToStd(Text) + "\" is not a board: ADDRESS[:PORT], PORT from 1 to 65535");
    return Address;
}

// The real boardctl's command lines: help and version, every usage error with exit status 1 and
// one line on stderr naming it, and exit status 2 for a board that refuses, for every command
// that connects.
#include "tests/ctl/BoardctlProcess.h"

#include "tests/support/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <vector>

namespace {

// The table pairs a command line with a fragment of the text it must print. A fragment, not the
// whole help text, is compared, so other wording can change without breaking the test.
TEST(BoardctlUsage, HelpAndVersionGoToStdoutWithStatus0) {
    struct TCase {
        QStringList Arguments;
        const char* Shows;
    };
    // record --help stands here twice, because one run is checked for one fragment: the column
    // list and the exit statuses are separate parts of the same text.
    const std::vector<TCase> Cases = {
        {{"--help"}, "Usage: boardctl COMMAND"},
        {{"-h"}, "5  cannot write the output"},
        {{"--version"}, "boardctl 1."},
        {{"watch", "--help"}, "Usage: boardctl watch"},
        {{"record", "--help"}, "Columns: time, elapsed_s, event"},
        {{"send", "-h"}, "--expect REGEX"},
        {{"pin", "--help"}, "D0..D13, P0..P7"},
        {{"plot", "--help"}, "--size WxH"},
        {{"record", "--help"}, "3  connection lost"},
    };
    for (const TCase& Case : Cases) {
        // The trace puts the arguments into a failure's message, since the checks below share
        // their lines between the cases.
        SCOPED_TRACE(Case.Arguments.join(' ').toStdString());
        QByteArray Output;
        QByteArray Error;
        EXPECT_EQ(RunBoardctl(Case.Arguments, &Output, &Error), 0);
        EXPECT_TRUE(Output.contains(Case.Shows)) << Output.toStdString();
        // Help that was asked for must leave stderr empty, so that it can be piped; a stray
        // warning there fails the case even with status 0.
        EXPECT_TRUE(Error.isEmpty()) << Error.toStdString();
    }
}

TEST(BoardctlUsage, AUsageErrorIsOneLineOnStderrWithStatus1) {
    QTemporaryDir Folder;
    // The path is named but the file is never made. A plot case that gets File together with a bad
    // option must therefore be refused for the option, before the recording is opened.
    const QString File = Folder.filePath("r.csv");
    struct TCase {
        QStringList Arguments;
        // A part of the one error line. Some cases give it from "boardctl: " on and so fix the
        // prefix and the command name too; others give just the words that tell this error from
        // the rest.
        const char* Says;
    };
    // Neighbouring cases tell the kinds of refusal apart. 10x10 gets the message about the form
    // WxH, while 250x250 is answered with the smallest size, 320x240. For --span, 0s lies below
    // the range of 1s to 168h and 169h one hour above it.
    const std::vector<TCase> Cases = {
        {{}, "boardctl: no command given"},
        {{"frobnicate"}, "boardctl: unknown command \"frobnicate\""},
        {{"watch"}, "boardctl: watch: too few arguments"},
        {{"watch", "127.0.0.1", "extra"}, "boardctl: watch: unexpected argument \"extra\""},
        {{"watch", "--bogus", "127.0.0.1"}, "boardctl: watch: Unknown option 'bogus'"},
        {{"watch", "127.0.0.1:0"}, "boardctl: watch: \"127.0.0.1:0\" is not a board"},
        {{"watch", "--json", "--state", "127.0.0.1"}, "--json and --state exclude each other"},
        {{"record", "127.0.0.1"}, "boardctl: record: --output FILE is required"},
        {{"record", "127.0.0.1", "-o", File, "--duration", "5x"}, "--duration takes a time"},
        {{"record", "127.0.0.1", "-o", File, "--lines", "0"}, "--lines takes a whole number"},
        {{"record", "127.0.0.1", "-o", File, "--format", "xml"}, "--format takes csv or jsonl"},
        {{"record", "127.0.0.1", "-o", File, "--force", "--append"}, "exclude each other"},
        {{"send", "127.0.0.1"}, "boardctl: send: too few arguments"},
        {{"send", "127.0.0.1", "--binary", "ok", "bad $4"}, "\"bad $4\" holds a $"},
        {{"send", "127.0.0.1", "x", "--expect", "(unclosed"}, "is not a regular expression"},
        {{"send", "127.0.0.1", "x", "--timeout", "0"}, "--timeout takes seconds above 0"},
        {{"pin", "127.0.0.1", "D14", "on"}, "\"D14\" is not a pin"},
        {{"pin", "127.0.0.1", "D3", "up"}, "\"up\" is not an action"},
        {{"pin", "127.0.0.1", "D3"}, "too few arguments"},
        {{"plot", File}, "boardctl: plot: --output IMAGE.png is required"},
        {{"plot", File, "-o", Folder.filePath("p.png"), "--size", "10x10"}, "--size takes WxH"},
        {{"plot", Folder.filePath("missing.csv"), "-o", Folder.filePath("p.png")}, "missing.csv"},
        // Fault guarded: a size from 200 x 200 up to the smallest plot was taken, and the
        // drawing's refusal of it ended the program with SIGABRT.
        {{"plot", File, "-o", Folder.filePath("p.png"), "--size", "250x250"}, "from 320x240"},
        {{"plot", "--live", "127.0.0.1", "-o", Folder.filePath("p.png")},
         "--output is for the picture of a recording"},
        {{"plot", File, "-o", Folder.filePath("p.png"), "--span", "10s"}, "--span is for --live"},
        {{"plot", "--live", "127.0.0.1", "--span", "0s"}, "--span takes a time from 1s to 168h"},
        {{"plot", "--live", "127.0.0.1", "--span", "169h"}, "--span takes a time"},
        {{"plot", "--live", Folder.filePath("missing.csv")}, "missing.csv: cannot open"},
        {{"plot", "--live", File, "--no-reconnect"}, "--no-reconnect is for a board"},
        {{"plot", "--live", "127.0.0.1:99999"}, "\"127.0.0.1:99999\" is not a board"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Arguments.join(' ').toStdString());
        QByteArray Error;
        EXPECT_EQ(RunBoardctl(Case.Arguments, nullptr, &Error), 1);
        EXPECT_TRUE(Error.contains(Case.Says)) << Error.toStdString();
        // Exactly one newline means that the message is ended by one and that no usage text
        // follows it. Finding the fragment alone would not show this.
        EXPECT_EQ(Error.count('\n'), 1) << Error.toStdString();
    }
    // A usage error sends nothing and writes nothing.
    EXPECT_FALSE(QFile::exists(File));
}

TEST(BoardctlUsage, ABoardThatRefusesGivesStatus2ForEveryCommand) {
    QTemporaryDir Folder;
    // One refusing address serves all the cases, and the same text is expected again in the error
    // line, port included.
    const QString Board = QStringLiteral("127.0.0.1:%1").arg(RefusedLoopbackPort());
    struct TCase {
        QStringList Arguments;
        // The command's name as the error line must show it. It is kept apart from Arguments
        // because the expected text is built from it.
        const char* Command;
    };
    // The first watch case has no --no-reconnect and must end with status 2 all the same: a
    // refusal of the first connection is final, whatever watch does about a connection lost later.
    const std::vector<TCase> Cases = {
        {{"watch", Board}, "watch"},
        {{"watch", "--json", "--no-reconnect", Board}, "watch"},
        {{"record", Board, "-o", Folder.filePath("r.csv")}, "record"},
        {{"send", Board, "S D 3 1"}, "send"},
        {{"pin", Board, "D3", "toggle"}, "pin"},
        {{"plot", "--live", Board}, "plot"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Arguments.join(' ').toStdString());
        QByteArray Error;
        EXPECT_EQ(RunBoardctl(Case.Arguments, nullptr, &Error), 2);
        EXPECT_EQ(Error, QStringLiteral("boardctl: %1: cannot connect to %2: error #10061\n")
                             .arg(QLatin1String(Case.Command), Board)
                             .toLatin1());
    }
}

} // namespace

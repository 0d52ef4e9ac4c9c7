/*
 * Checks the text clean-up for received report lines against tables of input and expected output:
 * trimming blanks, dropping a line end for the log, removing a pattern, and the normalising step
 * that joins removal and trimming. Each test walks its table and names the row through
 * SCOPED_TRACE, so a failure shows which case broke. The functions that edit in place get a copy,
 * because the rows are const.
 */
#include "telemetry/ReportText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TTextCase {
    const char* Name;
    std::string In;
    std::string Out;
};

} // namespace

// A CR LF at the end shields the blanks in front of it: " A 1 \r\n" loses its leading blank alone.
TEST(ReportText, TrimBlanksRemovesBlanksOnly) {
    const TTextCase Cases[] = {
        {"empty stays empty", "", ""},
        {"all blanks become empty", "   ", ""},
        {"both ends trimmed, inner blanks kept", "  a  b  ", "a  b"},
        {"tabs are not blanks", "\ta\t", "\ta\t"},
        {"blanks outside tabs go, tabs stay", " \t x \t ", "\t x \t"},
        {"CR LF is not a blank", " A 1 \r\n", "A 1 \r\n"},
        {"nothing to trim", "A 0 512", "A 0 512"},
    };
    for (const TTextCase& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        std::string S = Row.In;
        TrimBlanks(S);
        EXPECT_EQ(S, Row.Out);
    }
}

// Blanks survive here, unlike in NormaliseReportLine: "A 1 2  \r\n" keeps its two trailing blanks.
TEST(ReportText, LogTextDropsOneLineEnd) {
    const TTextCase Cases[] = {
        {"ordinary line", "A 0 512\r\n", "A 0 512"},
        {"only one line end dropped", "x\r\n\r\n", "x\r\n"},
        {"blanks before the line end kept", "A 1 2  \r\n", "A 1 2  "},
        {"line end alone gives an empty line", "\r\n", ""},
        {"no line end: unchanged", "abc", "abc"},
        {"lone LF stays", "abc\n", "abc\n"},
        {"lone CR stays", "abc\r", "abc\r"},
        {"LF CR is no line end", "abc\n\r", "abc\n\r"},
        {"empty", "", ""},
    };
    for (const TTextCase& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        EXPECT_EQ(LogTextOfReceivedLine(Row.In, "\r\n"), Row.Out);
    }
}

// The search goes on behind each match and does not look back at text the removal has joined. In
// "\r\r\n\n" the middle pair goes, the outer CR and LF meet, and that new pair stays.
TEST(ReportText, RemoveAllTakesNonOverlappingMatchesInOnePass) {
    struct TRemoveCase {
        const char* Name;
        std::string In;
        std::string Pattern;
        std::string Out;
    };
    const TRemoveCase Cases[] = {
        {"joined text is not searched again", "\r\r\n\n", "\r\n", "\r\n"},
        {"every pair removed, sides joined", "a\r\nb\r\nc\r\n", "\r\n", "abc"},
        {"matches do not overlap", "\n\n\n", "\n\n", "\n"},
        {"even run removed whole", "\n\n\n\n", "\n\n", ""},
        {"overlap from the left", "aaa", "aa", "a"},
        {"no match", "abc", "\r\n", "abc"},
        {"empty text", "", "\r\n", ""},
        {"empty pattern removes nothing", "abc", "", "abc"},
        {"pattern longer than text", "a", "abc", "a"},
    };
    for (const TRemoveCase& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        std::string S = Row.In;
        RemoveAll(S, Row.Pattern);
        EXPECT_EQ(S, Row.Out);
    }
}

// The rows pin the order of the passes. "A\n\r\n\nB" first loses CR LF, leaving "A\n\nB", and then
// the LF pair, giving "AB"; with LF LF first it would end as "A\n\rB".
TEST(ReportText, NormaliseRemovesLineEndsThenTrims) {
    const TTextCase Cases[] = {
        {"LF LF and CR LF removed, records joined", "A 0 5\n\nD 1 1\r\n", "A 0 5D 1 1"},
        {"lone CR stays", "A 0 5\rD 1 1", "A 0 5\rD 1 1"},
        {"lone LF stays", "A 0 5\nD 1 1", "A 0 5\nD 1 1"},
        {"blanks before the line end trimmed", "A 1 2  \r\n", "A 1 2"},
        {"line end alone gives empty", "\r\n", ""},
        {"CR LF first, then the LF pair it leaves", "A\n\r\n\nB", "AB"},
        {"CR CR LF LF keeps the joined CR LF", "A\r\r\n\nB", "A\r\nB"},
        {"three LF leave one", "A\n\n\n", "A\n"},
    };
    for (const TTextCase& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        EXPECT_EQ(NormaliseReportLine(Row.In), Row.Out);
    }
}

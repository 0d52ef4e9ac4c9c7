/*
 * Drives ReadToken call by call and checks what it hands back: the token, the next position and
 * the done flag. Positions count from 1, and the caller keeps Pos between calls, so each read
 * begins where the last one stopped. Done turns true once Pos has reached the last character or
 * gone past it, which can happen with one token still unread. Further tests cover quoted tokens,
 * the 20,000-character scan limit and start positions outside the line.
 */
#include "telemetry/TokenReader.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

struct TRead {
    std::string Token;
    int32_t Pos;
    bool Done;
    // Lets EXPECT_EQ compare whole vectors of reads, so token, position and flag must all match.
    bool operator==(const TRead&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// TRead. Without it a failure would print raw bytes.
void PrintTo(const TRead& Read, std::ostream* Out) {
    *Out << "{\"" << Read.Token << "\", Pos " << Read.Pos
         << (Read.Done ? ", Done}" : ", not done}");
}

// Calls the reader Calls times from position 1, as the record loop does, and notes each result.
std::vector<TRead> ReadCalls(std::string_view Line, int Calls) {
    std::vector<TRead> Reads;
    int32_t Pos = 1;
    // Starts with text in it, so a call that left Token untouched would show up as "stale" in the
    // result.
    std::string Token = "stale";
    bool Done = false;
    for (int Call = 0; Call < Calls; ++Call) {
        ReadToken(Line, Pos, Token, Done);
        Reads.push_back({Token, Pos, Done});
    }
    return Reads;
}

struct TReaderCase {
    const char* Name;
    std::string Line;
    std::vector<TRead> Reads;
};

} // namespace

TEST(TokenReader, ReadsEachLineCallByCall) {
    // Pos moves past the token and the blanks behind it. In "D 13 1" the read of "13" leaves Pos
    // at 6, the last character, so Done is already true while "1" is unread. That last read then
    // gives 8: start 6, one character, and one step for a separator that is not there.
    const TReaderCase Cases[] = {
        {"D 13 1: Done once the next token starts at the last character, third call still reads",
         "D 13 1",
         {{"D", 3, false}, {"13", 6, true}, {"1", 8, true}}},
        {"two records: first Done after the fifth call",
         "A 0 512 D 3 1",
         {{"A", 3, false},
          {"0", 5, false},
          {"512", 9, false},
          {"D", 11, false},
          {"3", 13, true},
          {"1", 15, true}}},
        {"several blanks count as one separator",
         "D   3   1",
         {{"D", 5, false}, {"3", 9, true}, {"1", 11, true}}},
        {"D 3 1 R: the read of 1 sets Done at the trailing R",
         "D 3 1 R",
         {{"D", 3, false}, {"3", 5, false}, {"1", 7, true}, {"R", 9, true}}},
        {"single token, then calls past the end grow Pos by 1",
         "A",
         {{"A", 3, true}, {"", 4, true}, {"", 5, true}}},
        {"tab belongs to the token", "D\t3 1", {{"D\t3", 5, true}, {"1", 7, true}}},
        {"quoted tokens lose their quotes",
         "\"ab\" \"12\" \"x9\"",
         {{"ab", 6, false}, {"12", 11, false}, {"x9", 16, true}}},
        {"empty quoted token", "\"\" x", {{"", 4, true}, {"x", 6, true}}},
        {"quote inside a token is ordinary", "a\"b 1", {{"a\"b", 5, true}, {"1", 7, true}}},
        {"quote only at the start is ordinary", "\"ab 1", {{"\"ab", 5, true}, {"1", 7, true}}},
        {"quote only at the end is ordinary", "ab\" 1", {{"ab\"", 5, true}, {"1", 7, true}}},
        {"single quote alone is ordinary", "\" 12", {{"\"", 3, false}, {"12", 6, true}}},
        {"quoted text with a blank inside is read as two ordinary tokens",
         "\"a b\" 1",
         {{"\"a", 4, false}, {"b\"", 7, true}, {"1", 9, true}}},
        {"a third quote inside makes the run ordinary",
         "\"a\"b\" 1",
         {{"\"a\"b\"", 7, true}, {"1", 9, true}}},
        {"three quotes are ordinary", "\"\"\" 1", {{"\"\"\"", 5, true}, {"1", 7, true}}},
        {"quotes further on play no part", "D \"x\"", {{"D", 3, false}, {"x", 7, true}}},
    };
    for (const TReaderCase& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        // The number of expected reads also sets the number of calls, so a row can go on past the
        // end by listing more of them.
        EXPECT_EQ(ReadCalls(Row.Line, static_cast<int>(Row.Reads.size())), Row.Reads);
    }
}

TEST(TokenReader, PosStandsOnTheNextOpeningQuote) {
    const std::string Line = "\"ab\" \"12\" \"x9\"";
    int32_t Pos = 1;
    std::string Token;
    bool Done = false;
    for (int Call = 0; Call < 2; ++Call) {
        ReadToken(Line, Pos, Token, Done);
        // Guards the index below: Pos may run past the line, and the character it names sits at
        // Pos - 1.
        ASSERT_LE(Pos, static_cast<int32_t>(Line.size()));
        EXPECT_EQ(Line[static_cast<size_t>(Pos - 1)], '"');
    }
}

// An empty line leaves Pos alone, whereas reading past the end of a line with text moves it on by
// 1 per call.
TEST(TokenReader, EmptyLineGivesEmptyTokenAndKeepsPos) {
    int32_t Pos = 5;
    std::string Token = "left over";
    bool Done = false;
    ReadToken("", Pos, Token, Done);
    EXPECT_EQ(Token, "");
    EXPECT_TRUE(Done);
    EXPECT_EQ(Pos, 5);
}

TEST(TokenReader, CutsTokensAtTheScanLimit) {
    const std::string Long(25000, 'a');
    // The cut also steps over one character as if it were a separator: the first read takes 1 to
    // 20000 and sets Pos to 20002, so the character at 20001 is lost and 4,999 of the remaining
    // 5,000 come back.
    EXPECT_EQ(ReadCalls(Long + " B", 3),
              (std::vector<TRead>{{std::string(20000, 'a'), 20002, false},
                                  {std::string(4999, 'a'), 25002, true},
                                  {"B", 25004, true}}));
}

TEST(TokenReader, QuotedTokenUpToTheScanLimit) {
    // With its two quotes this makes a run of exactly 20,000 characters.
    const std::string Inner(19998, 'q');
    {
        SCOPED_TRACE("quoted run of exactly 20,000 characters, a blank behind");
        const std::vector<TRead> Reads = ReadCalls("\"" + Inner + "\" Z", 2);
        ASSERT_EQ(Reads.size(), 2u);
        EXPECT_EQ(Reads[0], (TRead{Inner, 20002, true}));
        EXPECT_EQ(Reads[1].Token, "Z");
    }
    {
        SCOPED_TRACE("quoted run of 20,001 characters is cut and read as ordinary");
        const std::string Line = "\"" + Inner + "q\" Z";
        const std::vector<TRead> Reads = ReadCalls(Line, 1);
        // The cut leaves the closing quote outside, so the opening one stays in the token as
        // ordinary text. The step over one character passes the closing quote at 20001, the blank
        // at 20002 follows, and Pos lands on Z at 20003.
        EXPECT_EQ(Reads[0], (TRead{Line.substr(0, 20000), 20003, true}));
    }
}

TEST(TokenReader, PositionsOutsideTheLineAreSafe) {
    struct TPosCase {
        const char* Name;
        int32_t Start;
        TRead Read;
    };
    constexpr int32_t Max = std::numeric_limits<int32_t>::max();
    // A start below 1 is raised to 1. Past the end Pos still grows by 1, but it stops at the
    // largest value and does not overflow.
    const TPosCase Cases[] = {
        {"position 0 is read as 1", 0, {"D", 3, false}},
        {"most negative position is read as 1",
         std::numeric_limits<int32_t>::min(),
         {"D", 3, false}},
        {"far past the end", 1000, {"", 1001, true}},
        {"largest position stays largest", Max, {"", Max, true}},
        {"one below the largest", Max - 1, {"", Max, true}},
    };
    for (const TPosCase& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        int32_t Pos = Row.Start;
        std::string Token;
        bool Done = false;
        ReadToken("D 3 1", Pos, Token, Done);
        EXPECT_EQ((TRead{Token, Pos, Done}), Row.Read);
    }
}

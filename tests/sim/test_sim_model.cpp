// The simulated board without a network: its command grammar, the reports it answers with, the
// line splitter in front of it and the motion of its analog inputs.
#include "sim/BoardModel.h"
#include "sim/CommandLineSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Every row starts from entry i = i % 2, so both a 0 written over a 1 and a 1 over a 0 show.
constexpr const char* StartEntries = "010101010101010101010101";

std::string EntriesText(const TBoardModel& Model) {
    std::string Text;
    // std::to_string takes the uint8_t as an int, so an entry of 1 adds the character '1' and not
    // the byte 1.
    for (const uint8_t Entry : Model.PinEntries())
        Text += std::to_string(Entry);
    return Text;
}

TBoardModel ModelAtStart() {
    TBoardModel Model;
    Model.HandleLine(StartEntries);
    return Model;
}

// A row gives one line and what must come of it. Empty Replies mean no answer at all, which tells
// a refused line from an accepted one that changes no entry, such as S D 1 1.
struct TLineCase {
    const char* Name;
    std::string Line;
    std::vector<std::string> Replies;
    // The 24 entries afterwards; empty when the line must change nothing.
    std::string Entries;
    bool EndSession = false;
};

TEST(BoardModel, HandlesEachLineAsItsGrammarSays) {
    // The entries run digital pins 0 to 13, expander pins 0 to 7, then two R entries, so expander
    // pin 5 is 14 + 5 = entry 19. The pin field may be two characters wide with the value right
    // behind it: S D 121 is pin 12 and value 1, S D 021 is pin 2 and value 1. S D 21 leaves
    // nothing for a value after such a field. The NUL row passes its length, 8, because a string
    // built from the bare literal would stop at the NUL.
    const TLineCase Cases[] = {
        {"single digital pin, padded", "S D 2 1", {"D 2 1"}, "011101010101010101010101"},
        {"single digital pin to 0", "S D 3 0", {"D 3 0"}, "010001010101010101010101"},
        {"pin 12 in the terminal's padded form", "S D 121", {"D 12 1"}, "010101010101110101010101"},
        {"pin 13 in the padded form, value 0", "S D 130", {"D 13 0"}, "010101010101000101010101"},
        {"two-digit pin with a blank", "S D 12 1", {"D 12 1"}, "010101010101110101010101"},
        {"pin 10, lowest of the padded form", "S D 101", {"D 10 1"}, "010101010111010101010101"},
        {"expander pin 5 is entry 19", "S P 5 0", {"P 5 0"}, "010101010101010101000101"},
        {"expander pin 0 is entry 14", "S P 0 1", {"P 0 1"}, "010101010101011101010101"},
        {"expander pin 7 is entry 21", "S P 7 0", {"P 7 0"}, "010101010101010101010001"},
        {"leading zero in the pin", "S D 03 0", {"D 3 0"}, "010001010101010101010101"},
        {"leading zero in the padded pin field", "S D 021", {"D 2 1"}, "011101010101010101010101"},
        {"leading zeros in the value", "S D 2 001", {"D 2 1"}, "011101010101010101010101"},
        {"a pin set to the value it has is reported", "S D 1 1", {"D 1 1"}, StartEntries},
        {"all-pins string",
         "101010101010101010101010",
         {"D 0 1 D 1 0 D 2 1 D 3 0 D 4 1 D 5 0 D 6 1 D 7 0 D 8 1 D 9 0 D 10 1 D 11 0 D 12 1 D 13 0",
          "P 0 1 P 1 0 P 2 1 P 3 0 P 4 1 P 5 0 P 6 1 P 7 0"},
         "101010101010101010101010"},
        {"all-pins string of 30, six extra digits ignored",
         "111111111111111111111111987654",
         {"D 0 1 D 1 1 D 2 1 D 3 1 D 4 1 D 5 1 D 6 1 D 7 1 D 8 1 D 9 1 D 10 1 D 11 1 D 12 1 D 13 1",
          "P 0 1 P 1 1 P 2 1 P 3 1 P 4 1 P 5 1 P 6 1 P 7 1"},
         "111111111111111111111111"},
        {"CLOSE_SESSION ends the session", "CLOSE_SESSION", {}, "", true},

        {"digital pin 14 does not exist", "S D 14 1", {}, ""},
        {"padded pin 14 does not exist", "S D 141", {}, ""},
        {"expander pin 8 does not exist", "S P 8 1", {}, ""},
        {"expander has no pin 12", "S P 121", {}, ""},
        {"value 2 is never written", "S D 3 2", {}, ""},
        {"value 2 on a 0 is never written", "S D 2 2", {}, ""},
        {"value 10 is out of range", "S D 2 10", {}, ""},
        {"a value too long for any integer", "S D 2 99999999999999999999999999", {}, ""},
        {"three-digit pin", "S D 002 1", {}, ""},
        {"no value", "S D 2", {}, ""},
        {"no blank and too short for a two-digit pin", "S D 21", {}, ""},
        {"no pin and no value", "S D ", {}, ""},
        {"two blanks before the pin", "S D  2 1", {}, ""},
        {"two blanks before the value", "S D 2  1", {}, ""},
        {"trailing blank", "S D 2 1 ", {}, ""},
        {"a CR left in the line", "S D 2 1\r", {}, ""},
        {"lower-case command", "s d 2 1", {}, ""},
        {"unknown letter", "S X 2 1", {}, ""},
        {"signed pin", "S D -2 1", {}, ""},
        {"plus sign on the value", "S D 2 +1", {}, ""},
        {"hexadecimal value", "S D 2 x1", {}, ""},
        {"two commands on one line", "S D 2 1 S D 4 1", {}, ""},
        {"report line sent back", "D 2 1", {}, ""},
        {"empty line", "", {}, ""},
        {"CLOSE_SESSION with a trailing blank", "CLOSE_SESSION ", {}, ""},
        {"close_session in lower case", "close_session", {}, ""},
        {"23 digits", "10101010101010101010101", {}, ""},
        {"25 digits", "1010101010101010101010101", {}, ""},
        {"31 digits", "1010101010101010101010101010101", {}, ""},
        {"an entry of 2 spoils the whole string", "101010101010101010101012", {}, ""},
        {"a letter in the string", "10101010101010101010101a", {}, ""},
        {"a blank in the string", "1010101010 0101010101010", {}, ""},
        {"a letter in the six extra digits", "101010101010101010101010x00000", {}, ""},
        {"a NUL byte", std::string("S D 2\0 1", 8), {}, ""},
    };
    for (const TLineCase& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        TBoardModel Model = ModelAtStart();
        const THandleResult Result = Model.HandleLine(Row.Line);
        EXPECT_EQ(Result.Replies, Row.Replies);
        EXPECT_EQ(Result.EndSession, Row.EndSession);
        // This also catches partial writes: 101010101010101010101012 has 23 good digits in front
        // of the bad one, and none of them may reach the entries.
        EXPECT_EQ(EntriesText(Model), Row.Entries.empty() ? StartEntries : Row.Entries);
    }
}

// Digits 22 and 23 of the string are the R entries. They must be stored, here as 0 and 1, but are
// read back through R() and ComposeRReport(), as the replies hold just the D and P lines.
TEST(BoardModel, AllPinsStringSetsTheREntriesWithoutReportingThem) {
    TBoardModel Model;
    const THandleResult Result = Model.HandleLine("000000000000000000000001");
    EXPECT_EQ(Model.R(0), 0);
    EXPECT_EQ(Model.R(1), 1);
    // The size is asserted, not just expected, because the next lines index the replies and would
    // read past the end of a shorter vector.
    ASSERT_EQ(Result.Replies.size(), 2u);
    EXPECT_EQ(Result.Replies[0].front(), 'D');
    EXPECT_EQ(Result.Replies[1].front(), 'P');
    EXPECT_EQ(Model.ComposeRReport(), "R 0 0 R 1 1");
}

// The order of the commands matters. The all-pins string overwrites the two single-pin commands
// before it, so D 13 and P 7 must read 0 again, while its digit 22 sets R 0 to 1. S D 4 1 comes
// later and is the one digital pin left at 1.
TEST(BoardModel, FullReportCarriesTheWholeStateInReportLines) {
    TBoardModel Model;
    Model.HandleLine("S D 13 1");
    Model.HandleLine("S P 7 1");
    Model.HandleLine("000000000000000000000010");
    Model.HandleLine("S D 4 1");
    Model.MoveAnalogInputs(RotorTurnTime / 2);

    const std::vector<std::string> Lines = Model.ComposeFullReport();
    ASSERT_EQ(Lines.size(), 4u);
    std::string Analog;
    // The expected line is built from the model's own values, so it checks form and order, not
    // motion.
    for (int I = 0; I < AnalogInputCount; ++I)
        Analog += (I ? " A " : "A ") + std::to_string(I) + " " + std::to_string(Model.Analog(I));
    EXPECT_EQ(Lines[0], Analog);
    EXPECT_EQ(Model.Analog(0), 512);
    EXPECT_EQ(Lines[1], "D 0 0 D 1 0 D 2 0 D 3 0 D 4 1 D 5 0 D 6 0 D 7 0 D 8 0 D 9 0 D 10 0 D 11 "
                        "0 D 12 0 D 13 0");
    EXPECT_EQ(Lines[2], "P 0 0 P 1 0 P 2 0 P 3 0 P 4 0 P 5 0 P 6 0 P 7 0");
    EXPECT_EQ(Lines[3], "R 0 1 R 1 0");
}

TEST(AnalogMotion, RotorTurnsOnceInItsTurnTime) {
    struct TRow {
        const char* Name;
        std::chrono::milliseconds Time;
        int32_t Rotor;
    };
    // A turn has 1,024 steps: a quarter is 256, a half 512, and after 1023 comes 0 again. In the
    // eleventh turn the ten whole turns must drop out. The negative row matters because a C++
    // remainder of a negative time is zero or negative and could leave the scale.
    const TRow Rows[] = {
        {"start of the first turn", 0ms, 0},
        {"a quarter turn", RotorTurnTime / 4, 256},
        {"half a turn", RotorTurnTime / 2, 512},
        {"just before the turn ends", RotorTurnTime - 1ms, 1023},
        {"the next turn starts at 0", RotorTurnTime, 0},
        {"a quarter into the eleventh turn", RotorTurnTime * 10 + RotorTurnTime / 4, 256},
        {"a time before the start counts as the start", -5000ms, 0},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        EXPECT_EQ(AnalogInputsAt(Row.Time)[0], Row.Rotor);
    }
}

TEST(AnalogMotion, EveryInputStaysOnTheScaleAndTheSlowOnesMoveSmoothly) {
    // Large starts look for overflow: 123456789 ms fits in 32 bits but not once multiplied by
    // 1,024, and 2^50 ms does not fit at all.
    const std::chrono::milliseconds Starts[] = {0ms, 123456789ms,
                                                std::chrono::milliseconds{1LL << 50}};
    for (const auto Start : Starts) {
        SCOPED_TRACE(Start.count());
        TAnalogInputs Lowest = AnalogInputsAt(Start);
        TAnalogInputs Highest = Lowest;
        TAnalogInputs Previous = Lowest;
        int32_t PreviousRotor = Previous[0];
        // Steps of 200 ms over 120 s give 600 samples for each start. The bounds of 40 and 100
        // below depend on this step; a longer one needs larger bounds.
        for (auto Time = Start; Time < Start + 120s; Time += 200ms) {
            const TAnalogInputs Inputs = AnalogInputsAt(Time);
            for (int I = 0; I < AnalogInputCount; ++I) {
                ASSERT_GE(Inputs[I], 0);
                ASSERT_LE(Inputs[I], AnalogFullScale);
                Lowest[I] = std::min(Lowest[I], Inputs[I]);
                Highest[I] = std::max(Highest[I], Inputs[I]);
                // Input 0 is left out because it drops from near the top of the scale to the
                // bottom whenever a turn ends.
                if (I > 0) {
                    ASSERT_LE(std::abs(Inputs[I] - Previous[I]), 40) << "input " << I;
                }
            }
            // Within a turn the rotor only goes forward; it falls back only to start a new turn.
            if (Inputs[0] < PreviousRotor) {
                // A fall from 1000 to 30 is a new turn and passes; one from 700 to 650 is a step
                // backwards and fails.
                ASSERT_LT(Inputs[0], 100);
            }
            PreviousRotor = Inputs[0];
            Previous = Inputs;
        }
        for (int I = 0; I < AnalogInputCount; ++I) {
            SCOPED_TRACE(I);
            // An input that never moved would pass the range and smoothness checks above, so its
            // spread is checked as well.
            EXPECT_GT(Highest[I] - Lowest[I], 300) << "the input should visibly move";
        }
    }
}

TEST(AnalogMotion, ModelReportsTheInputsOfTheTimeItWasMovedTo) {
    TBoardModel Model;
    Model.MoveAnalogInputs(RotorTurnTime / 4);
    EXPECT_EQ(Model.Analog(0), 256);
    EXPECT_EQ(Model.ComposeAnalogReport(), ComposeAnalogReport(AnalogInputsAt(RotorTurnTime / 4)));
    // rfind with position 0 looks at the start of the line alone, so a result of 0 means the line
    // begins with this text.
    EXPECT_EQ(Model.ComposeAnalogReport().rfind("A 0 256 A 1 ", 0), 0u);
}

struct TSplitCase {
    const char* Name;
    std::string Stream;
    std::vector<std::string> Lines;
};

std::vector<std::string> FeedWhole(const std::string& Stream) {
    TCommandLineSplitter Splitter;
    return Splitter.Feed(Stream);
}

std::vector<std::string> FeedByteByByte(const std::string& Stream) {
    TCommandLineSplitter Splitter;
    std::vector<std::string> Lines;
    // One splitter takes all the bytes, so it must build each line over many Feed calls. The view
    // points at the loop variable, which lives long enough for that call. The inner loop keeps the
    // returned vector alive while its lines are moved out.
    for (const char Byte : Stream)
        for (std::string& Line : Splitter.Feed(std::string_view(&Byte, 1)))
            Lines.push_back(std::move(Line));
    return Lines;
}

TEST(CommandLineSplitter, CutsLinesAtLfWithOrWithoutCr) {
    const std::string Longest(TCommandLineSplitter::MaxLineLength, 'x');
    // The length limit leaves out the line end, so Longest passes with its CR LF. A line that is
    // too long loses everything up to its LF: the S D 3 1 behind the 100,000 z must not come out
    // as a command, and ok is the first line after it.
    const TSplitCase Cases[] = {
        {"CR LF ends a line", "S D 3 1\r\n", {"S D 3 1"}},
        {"LF alone ends a line", "S D 3 1\n", {"S D 3 1"}},
        {"mixed line ends", "a\r\nb\nc\r\n", {"a", "b", "c"}},
        {"a CR alone is no line end", "a\rb\n", {"a\rb"}},
        {"only the CR right before LF is taken", "a\r\r\n", {"a\r"}},
        {"empty lines are lines", "\r\n\n", {"", ""}},
        {"a rest without LF is held back", "a\r\nb", {"a"}},
        {"a line of the longest length passes", Longest + "\r\n", {Longest}},
        {"one byte too long is dropped, the next line passes",
         Longest + "y\nS D 3 1\n",
         {"S D 3 1"}},
        {"a very long line is dropped with its tail",
         std::string(100000, 'z') + "S D 3 1\nok\n",
         {"ok"}},
        {"bytes of every value pass",
         std::string("\x00\xff\x7f", 3) + "\n",
         {std::string("\x00\xff\x7f", 3)}},
    };
    for (const TSplitCase& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        EXPECT_EQ(FeedWhole(Row.Stream), Row.Lines);
        // Byte by byte, a CR and its LF come in separate Feed calls, so the splitter cannot judge
        // a CR before the next byte.
        EXPECT_EQ(FeedByteByByte(Row.Stream), Row.Lines);
    }
}

TEST(CommandLineSplitter, HoldsNoMoreThanOneLineWhateverComes) {
    TCommandLineSplitter Splitter;
    const std::string Chunk(65536, 'q');
    for (int I = 0; I < 64; ++I) {
        EXPECT_TRUE(Splitter.Feed(Chunk).empty());
        // The one byte over the limit leaves room for a CR: after a line of the longest length it
        // is held until the next byte shows whether LF follows.
        ASSERT_LE(Splitter.HeldSize(), TCommandLineSplitter::MaxLineLength + 1);
    }
    EXPECT_EQ(Splitter.Feed("\nS D 3 1\r\n"), std::vector<std::string>{"S D 3 1"});
    // The 64 chunks had no LF between them, so their 4 MiB count as one dropped line, not as one
    // for each chunk.
    EXPECT_EQ(Splitter.DroppedLines(), 1u);
}

} // namespace

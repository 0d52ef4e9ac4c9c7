/*
 * Feeds report lines to RunRecordLoop and checks what each one leaves behind: display calls in
 * order, changed board entries, the last kind read and whether a conversion failed. RunLine gives
 * each line a fresh board and a recording display, and CheckRows compares the outcome with the
 * table rows. The rows cover normal records, odd spellings of numbers, the ways a line can end,
 * errors halfway through and numbers out of range. The last two tests call the dial calculation
 * and the kind lookup directly.
 */
#include "telemetry/RecordLoop.h"

#include "platform/text/TextToInt.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

// Notes every display call as one line of text, in call order.
class TRecordingDisplays : public TReportDisplays {
public:
    // One list for the three display methods, so the order between different displays is checked
    // too, such as the analog section before the dial.
    std::vector<std::string> Calls;

    void SetAnalogSection(int Index, const std::string& Text) override {
        Calls.push_back("section " + std::to_string(Index) + " = " + Text);
    }
    void SetDialPosition(int32_t Degrees) override {
        Calls.push_back("dial " + std::to_string(Degrees));
    }
    void SetPinItem(TPinPanelId Panel, int Index, const std::string& Caption,
                    bool Highlighted) override {
        Calls.push_back(std::string(Panel == TPinPanelId::Digital ? "digital " : "expander ") +
                        std::to_string(Index) + " = " + Caption +
                        (Highlighted ? " highlighted" : " window"));
    }
};

// A board whose every entry differs from what the rows store, so each write shows.
TBoardState StartBoard() {
    // An entry written with its starting value would not show as a change, so a new row must not
    // expect 7777 in an analog entry or 9 in a pin.
    TBoardState Board;
    Board.Analog.fill(7777);
    Board.Pins.fill(9);
    return Board;
}

// The entries that differ from the start board, in entry order: "A0=512 P13=1".
std::string ChangesOf(const TBoardState& Board) {
    const TBoardState Start = StartBoard();
    std::string Text;
    // Puts a blank before each entry except the first, so a board without changes gives an empty
    // text.
    const auto Note = [&Text](const std::string& Entry) {
        Text += (Text.empty() ? "" : " ") + Entry;
    };
    // Analog entries come first and pins after them, by index and not by time of writing: "D 13 1
    // D 12 0" is reported as "P12=0 P13=1".
    for (size_t I = 0; I < Board.Analog.size(); ++I)
        if (Board.Analog[I] != Start.Analog[I])
            Note("A" + std::to_string(I) + "=" + std::to_string(Board.Analog[I]));
    for (size_t I = 0; I < Board.Pins.size(); ++I)
        if (Board.Pins[I] != Start.Pins[I])
            Note("P" + std::to_string(I) + "=" + std::to_string(Board.Pins[I]));
    return Text;
}

struct TLoopResult {
    std::vector<std::string> Calls;
    std::string Changes;
    // Handed straight to the loop, so it holds the kind of the failing record even when the loop
    // throws.
    uint8_t Kind = 255;
    bool Threw = false;
};

TLoopResult RunLine(std::string_view S) {
    TRecordingDisplays Displays;
    TBoardState Board = StartBoard();
    int32_t TokenPos = 1;
    std::string Token;
    bool LineDone = false;
    TLoopResult Result;
    try {
        RunRecordLoop(S, TokenPos, Token, LineDone, Result.Kind, Board, Displays);
    } catch (const EConvertError&) {
        Result.Threw = true;
    }
    // Collected after the catch, so calls and changes made before an error are still compared.
    Result.Calls = Displays.Calls;
    Result.Changes = ChangesOf(Board);
    return Result;
}

struct TLoopCase {
    const char* Name;
    const char* Line;
    std::vector<std::string> Calls;
    const char* Changes;
    uint8_t Kind;
    // Defaults to false, so only the rows that expect a conversion error need to name it.
    bool Throws = false;
};

void CheckRows(const std::vector<TLoopCase>& Cases) {
    for (const TLoopCase& Row : Cases) {
        // The line is part of the trace because several rows differ only in a character or two.
        SCOPED_TRACE(std::string(Row.Name) + ": " + Row.Line);
        const TLoopResult Result = RunLine(Row.Line);
        EXPECT_EQ(Result.Calls, Row.Calls);
        EXPECT_EQ(Result.Changes, Row.Changes);
        EXPECT_EQ(Result.Kind, Row.Kind);
        EXPECT_EQ(Result.Threw, Row.Throws);
    }
}

} // namespace

TEST(RecordLoop, AppliesEachKind) {
    // A pin keeps the low 8 bits of its value, so 256 stores 0 and -1 stores 255, while the
    // caption shows the text as received. Expander pin 7 lands in entry 7 + 14 = 21, and R numbers
    // 0 and 1 in entries 22 and 23. Only analog 0 moves the dial, which has no upper stop: 2046
    // gives 720.
    CheckRows({
        {"analog 0 feeds strip, table and dial",
         "A 0 512",
         {"section 0 = Analog Pin 0=512", "dial 180"},
         "A0=512",
         KindAnalog},
        {"other analog inputs leave the dial",
         "A 3 1023",
         {"section 3 = Analog Pin 3=1023"},
         "A3=1023",
         KindAnalog},
        {"digital pins, colour from the text",
         "D 13 1 D 12 0",
         {"digital 13 = Pin No 13=1 window", "digital 12 = Pin No 12=0 highlighted"},
         "P12=0 P13=1",
         KindDigital},
        {"expander pin k is entry k + 14",
         "P 7 1",
         {"expander 7 = Pin No 7=1 window"},
         "P21=1",
         KindExpander},
        {"R entry, no display", "R 1 1", {}, "P23=1", KindR},
        {"R entry 0", "R 0 1", {}, "P22=1", KindR},
        {"low 8 bits of 256", "D 3 256", {"digital 3 = Pin No 3=256 window"}, "P3=0", KindDigital},
        {"low 8 bits of -1", "D 3 -1", {"digital 3 = Pin No 3=-1 window"}, "P3=255", KindDigital},
        {"dial beyond its scale",
         "A 0 2046",
         {"section 0 = Analog Pin 0=2046", "dial 720"},
         "A0=2046",
         KindAnalog},
        {"repeated analog 0",
         "A 0 1 A 0 1023",
         {"section 0 = Analog Pin 0=1", "dial 0", "section 0 = Analog Pin 0=1023", "dial 360"},
         "A0=1023",
         KindAnalog},
        {"kind kept per record",
         "A 1 5 R 0 1",
         {"section 1 = Analog Pin 1=5"},
         "A1=5 P22=1",
         KindR},
    });
}

TEST(RecordLoop, TextAndValueOfTokens) {
    // The pin number is converted and printed again, so "03" is shown as 3, but the value keeps
    // its spelling in the caption. Highlighting goes by that text: "00" stores 0 and is still not
    // highlighted, whereas a quoted "0" loses its quotes and is. $FFFFFFFF is read as the 32-bit
    // pattern of -1, whose low 8 bits are 255.
    CheckRows({
        {"number rewritten from its value",
         "D 03 1",
         {"digital 3 = Pin No 3=1 window"},
         "P3=1",
         KindDigital},
        {"signed number", "D +3 1", {"digital 3 = Pin No 3=1 window"}, "P3=1", KindDigital},
        {"00 stores 0 but is not highlighted",
         "D 3 00",
         {"digital 3 = Pin No 3=00 window"},
         "P3=0",
         KindDigital},
        {"caption keeps 0512, table gets 512",
         "A 1 0512",
         {"section 1 = Analog Pin 1=0512"},
         "A1=512",
         KindAnalog},
        {"section 0 keeps 0512, dial from 512",
         "A 0 0512",
         {"section 0 = Analog Pin 0=0512", "dial 180"},
         "A0=512",
         KindAnalog},
        {"hex value with $", "D 3 $1F", {"digital 3 = Pin No 3=$1F window"}, "P3=31", KindDigital},
        {"hex value with 0x",
         "P 2 0x1F",
         {"expander 2 = Pin No 2=0x1F window"},
         "P16=31",
         KindExpander},
        {"hex number", "D $D 1", {"digital 13 = Pin No 13=1 window"}, "P13=1", KindDigital},
        {"negative hex",
         "A 0 -$1",
         {"section 0 = Analog Pin 0=-$1", "dial 0"},
         "A0=-1",
         KindAnalog},
        {"32-bit hex pattern", "R 0 $FFFFFFFF", {}, "P22=255", KindR},
        {"quoted value read without quotes",
         "D 3 \"0\"",
         {"digital 3 = Pin No 3=0 highlighted"},
         "P3=0",
         KindDigital},
    });
}

TEST(RecordLoop, EndsAtTheLineOrAtAnUnknownKind) {
    // An unknown kind ends the loop, so the valid "D 3 1" after "X 1" is never applied. A last
    // token standing alone after a complete record is not read, which is why the kind stays
    // KindDigital in the "D 3 1 R" row.
    CheckRows({
        {"unknown first kind changes nothing", "X 1 D 3 1", {}, "", KindOther},
        {"unknown kind after a record",
         "D 3 1 hello world",
         {"digital 3 = Pin No 3=1 window"},
         "P3=1",
         KindOther},
        {"lower-case letter is another token", "d 3 1", {}, "", KindOther},
        {"empty line", "", {}, "", KindOther},
        {"trailing single token after Done is not read",
         "D 3 1 R",
         {"digital 3 = Pin No 3=1 window"},
         "P3=1",
         KindDigital},
    });
}

TEST(RecordLoop, ConversionErrorsStopWhereTheyOccur) {
    // For analog 0 the section is set before the value is converted, so a bad value still leaves
    // that call behind, though neither the table nor the dial changes. Other kinds and inputs
    // convert first and show nothing. In "A 0 5D 1 1" the value token is "5D", which is no number.
    // Records after the failing one are not reached.
    CheckRows({
        {"missing value", "D 3", {}, "", KindDigital, true},
        {"missing number", "D", {}, "", KindDigital, true},
        {"analog 0: section set before the value converts",
         "A 0 abc",
         {"section 0 = Analog Pin 0=abc"},
         "",
         KindAnalog,
         true},
        {"analog 0, missing value", "A 0", {"section 0 = Analog Pin 0="}, "", KindAnalog, true},
        {"analog 2: nothing before the error", "A 2 abc", {}, "", KindAnalog, true},
        {"bad number", "D x 1", {}, "", KindDigital, true},
        {"records before the error stay",
         "D 3 1 A 2 abc D 4 1",
         {"digital 3 = Pin No 3=1 window"},
         "P3=1",
         KindAnalog,
         true},
        {"value cut from the next record",
         "A 0 5D 1 1",
         {"section 0 = Analog Pin 0=5D"},
         "",
         KindAnalog,
         true},
    });
}

// Outside its kind's range a record is read and converted in full, then dropped: nothing is
// written for it and the loop goes on with the next record.
TEST(RecordLoop, OutOfRangeRecordsAreDropped) {
    // The valid record after each dropped one must still be applied; these calls prove that the
    // loop went on.
    const std::vector<std::string> Pin3 = {"digital 3 = Pin No 3=1 window"};
    // The range is checked on the record's own number, not on the shifted entry: "P -1" would
    // otherwise reach entry 13, a digital pin, and "R -1" entry 21, an expander pin. Conversion
    // still comes first, so "D 14 abc" throws instead of being dropped.
    CheckRows({
        {"analog 6", "A 6 1 D 3 1", Pin3, "P3=1", KindDigital},
        {"analog -1", "A -1 5 D 3 1", Pin3, "P3=1", KindDigital},
        {"digital 14", "D 14 1 D 3 1", Pin3, "P3=1", KindDigital},
        {"digital -1", "D -1 1 D 3 1", Pin3, "P3=1", KindDigital},
        {"expander 8", "P 8 1 D 3 1", Pin3, "P3=1", KindDigital},
        {"expander -1 would name pin 13", "P -1 1 D 3 1", Pin3, "P3=1", KindDigital},
        {"R 2", "R 2 1 D 3 1", Pin3, "P3=1", KindDigital},
        {"R -1 would name expander pin 7", "R -1 1 D 3 1", Pin3, "P3=1", KindDigital},
        {"largest number", "D 2147483647 1 D 3 1", Pin3, "P3=1", KindDigital},
        {"smallest number", "P -2147483648 1 D 3 1", Pin3, "P3=1", KindDigital},
        {"largest analog number", "A 2147483647 5 D 3 1", Pin3, "P3=1", KindDigital},
        {"smallest R number", "R -2147483648 1 D 3 1", Pin3, "P3=1", KindDigital},
        {"out of range with a bad value still fails", "D 14 abc D 3 1", {}, "", KindDigital, true},
        {"analog out of range with a bad value fails", "A 6 x", {}, "", KindAnalog, true},
    });
}

TEST(RecordLoop, DialPositionIsTheExactWholePart) {
    struct TDialCase {
        int32_t V;
        int32_t Degrees;
    };
    // The position is V * 360 / 1023 cut toward zero: 511 gives 179.8 and so 179, and -2 gives
    // -0.7 and so 0. At the int32_t limits the product no longer fits in 32 bits, so these two
    // rows fail if the multiplication is done in that width.
    const TDialCase Cases[] = {
        {0, 0},
        {1, 0},
        {3, 1},
        {511, 179},
        {512, 180},
        {1022, 359},
        {1023, 360},
        {2046, 720},
        {-3, -1},
        {-2, 0},
        {std::numeric_limits<int32_t>::max(), 755712720},
        {std::numeric_limits<int32_t>::min(), -755712720},
    };
    for (const TDialCase& Row : Cases) {
        SCOPED_TRACE(Row.V);
        EXPECT_EQ(DialPositionOf(Row.V), Row.Degrees);
    }
}

TEST(RecordLoop, KindOfEachToken) {
    struct TKindCase {
        const char* Token;
        uint8_t Kind;
    };
    // The whole token has to match: lower case, a longer token, an empty one and a leading quote
    // each give KindOther, which ends the record loop.
    const TKindCase Cases[] = {
        {"A", KindAnalog}, {"D", KindDigital}, {"P", KindExpander}, {"R", KindR},
        {"a", KindOther},  {"AD", KindOther},  {"", KindOther},     {"\"A", KindOther},
    };
    for (const TKindCase& Row : Cases) {
        SCOPED_TRACE(Row.Token);
        EXPECT_EQ(ReportKindOf(Row.Token), Row.Kind);
    }
}

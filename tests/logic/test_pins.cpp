/*
 * Case tables check the board's pin table, the commands composed from it and the words that name
 * pins and actions. The entry index ties the three together: digital pins 0 to 13 are entries 0 to
 * 13, expander pins 0 to 7 are entries 14 to 21, and a command or a parsed name leads back to one
 * of them. The board tests toggle entries and compare boards, the command tests turn a board into
 * the text to send, and the word tests go from text to pin, number or action. No test leaves state
 * for another, so they run in any order.
 */
#include "pins/BoardState.h"
#include "pins/PinCommands.h"
#include "pins/PinWords.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

// A toggle flips bit 0 and keeps the other bits, so it is no logical "not": 2 becomes 3, where a
// "not" would give 0.
TEST(BoardState, ToggleFlipsTheLowBit) {
    struct TToggleCase {
        const char* Name;
        uint8_t Before;
        uint8_t After;
    };
    const TToggleCase Cases[] = {
        {"0 to 1", 0, 1}, {"1 to 0", 1, 0}, {"2 to 3", 2, 3}, {"255 to 254", 255, 254}};
    for (const TToggleCase& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        TBoardState Board;
        Board.Pins[5] = Row.Before;
        TogglePinEntry(Board, 5);
        // Comparing with a whole board, rather than with entry 5 alone, also catches a toggle that
        // writes to a second entry.
        TBoardState Expected;
        Expected.Pins[5] = Row.After;
        EXPECT_EQ(Board, Expected);
    }
}

TEST(BoardState, ToggleOutsideTheTableChangesNothing) {
    // -1 and 24 lie just outside the valid indexes 0 to 23. The two limits of int catch a range
    // check that overflows or narrows the index.
    for (const int Index :
         {-1, 24, 30, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        SCOPED_TRACE(Index);
        TBoardState Board;
        TogglePinEntry(Board, Index);
        EXPECT_EQ(Board, TBoardState{});
    }
}

TEST(BoardState, PinEntriesDifferAfterToggleOfAnyEntry) {
    const TBoardState Snapshot;
    EXPECT_FALSE(PinEntriesDiffer(Snapshot, Snapshot));
    for (int Entry = 0; Entry < TBoardState::PinCount; ++Entry) {
        SCOPED_TRACE(Entry);
        TBoardState Board = Snapshot;
        TogglePinEntry(Board, Entry);
        EXPECT_TRUE(PinEntriesDiffer(Board, Snapshot));
        // The second toggle takes the entry from 1 back to 0. The comparison must go by the
        // present values, not by whether an entry was ever touched.
        TogglePinEntry(Board, Entry);
        EXPECT_FALSE(PinEntriesDiffer(Board, Snapshot));
    }
}

TEST(BoardState, AnalogTakesNoPartInPinEntriesDiffer) {
    TBoardState Board;
    const TBoardState Snapshot;
    // Only Analog is changed here, so new analog readings alone must not count as a change of the
    // pins.
    Board.Analog = {512, -1, 3, 4, 5, 1023};
    EXPECT_FALSE(PinEntriesDiffer(Board, Snapshot));
}

TEST(BoardState, ToggleBackToTheSnapshotAfterAReport) {
    TBoardState Snapshot;
    TBoardState Board = Snapshot;
    Board.Pins[7] = 1; // a report since the snapshot
    // Entry 7 goes from 0 to 1 by the report and back to 0 by the toggle: two changes, yet no
    // difference from the snapshot.
    TogglePinEntry(Board, 7);
    EXPECT_FALSE(PinEntriesDiffer(Board, Snapshot));

    Board.Pins[7] = 1;
    Board.Pins[23] = 1; // another entry differs too
    // Entry 7 equals the snapshot again after this toggle, so entry 23 alone must make the boards
    // differ.
    TogglePinEntry(Board, 7);
    EXPECT_TRUE(PinEntriesDiffer(Board, Snapshot));
}

// The pin is padded on the right to two characters and the value follows with no separator. The
// last blank in "S D 3 1" is therefore padding, and pin 12 with value 0 gives "S D 120". Only the
// pin has a fixed width: value 254 on pin 12 gives "S D 12254".
TEST(PinCommands, SinglePinCommandKeepsThePinFieldTwoWide) {
    struct TCommandCase {
        char Letter;
        int32_t Pin;
        uint8_t Value;
        const char* Command;
    };
    const TCommandCase Cases[] = {
        {'D', 3, 1, "S D 3 1"},  {'D', 12, 0, "S D 120"},    {'P', 5, 1, "S P 5 1"},
        {'D', 0, 0, "S D 0 0"},  {'D', 9, 1, "S D 9 1"},     {'D', 10, 1, "S D 101"},
        {'D', 13, 1, "S D 131"}, {'P', 0, 1, "S P 0 1"},     {'P', 7, 0, "S P 7 0"},
        {'D', 3, 3, "S D 3 3"},  {'D', 3, 255, "S D 3 255"}, {'D', 12, 254, "S D 12254"},
    };
    for (const TCommandCase& Row : Cases) {
        SCOPED_TRACE(Row.Command);
        EXPECT_EQ(ComposeSinglePinCommand(Row.Letter, Row.Pin, Row.Value), Row.Command);
    }
}

TEST(PinCommands, AllPinsStringIsEveryEntryInOrder) {
    TBoardState Board;
    EXPECT_EQ(ComposeAllPinsString(Board), std::string(24, '0'));

    TogglePinEntry(Board, 0);
    EXPECT_EQ(ComposeAllPinsString(Board), "1" + std::string(23, '0'));

    for (int Entry = 0; Entry < TBoardState::PinCount; ++Entry) {
        SCOPED_TRACE(Entry);
        TBoardState One;
        One.Pins[static_cast<size_t>(Entry)] = 1;
        const std::string Text = ComposeAllPinsString(One);
        ASSERT_EQ(Text.size(), 24u);
        // With every value a single digit, an entry's place in the text is its index, so the first
        // '1' must stand at Entry.
        EXPECT_EQ(Text.find('1'), static_cast<size_t>(Entry));
    }
}

// Values are written in decimal with neither padding nor separator, so one of more digits shifts
// all that follow. Here 255 adds two characters and 12 adds one, which makes 27 instead of 24.
TEST(PinCommands, AllPinsStringGrowsWithLongerEntries) {
    TBoardState Board;
    Board.Pins[5] = 255;
    Board.Pins[21] = 2;
    Board.Pins[23] = 12;
    EXPECT_EQ(ComposeAllPinsString(Board), "00000"
                                           "255"
                                           "000000000000000"
                                           "2"
                                           "0"
                                           "12");
}

TEST(PinCommands, AllPinsStringReadsNothingOutsideTheTable) {
    TBoardState Board;
    // The pins stay 0 while every analog value is 1, so an analog value that got into the text
    // would show as a '1'.
    Board.Analog.fill(1);
    EXPECT_EQ(ComposeAllPinsString(Board), std::string(24, '0'));
}

// Only index 0 may choose the whole table. A negative index falls to SinglePin like index 1, not
// to AllPins.
TEST(PinCommands, WorkModeIsAllPinsForTheFirstItemOnly) {
    EXPECT_EQ(WorkModeOfItem(0), TWorkMode::AllPins);
    EXPECT_EQ(WorkModeOfItem(1), TWorkMode::SinglePin);
    EXPECT_EQ(WorkModeOfItem(-1), TWorkMode::SinglePin);
}

TEST(PinCommands, AClickSendsWhatTheWorkModeSays) {
    // The board after the toggle: digital pin 3 and expander pin 5 (entry 19) on, entry 8 at 3.
    TBoardState Board;
    Board.Pins[3] = 1;
    Board.Pins[8] = 3;
    Board.Pins[19] = 1;
    // Taken from the same board as the clicks, after the toggle: "000100003000000000010000", with
    // entries 3, 8 and 19 set.
    const std::string AllPins = ComposeAllPinsString(Board);
    struct TClickCase {
        const char* Name;
        TWorkMode Mode;
        char Letter;
        // Pin is the number written into the command and Entry the index its value is read from.
        // They differ for the expander, where pin 5 is entry 14 + 5 = 19.
        int32_t Pin;
        int32_t Entry;
        // Matters in AllPins mode alone, where false gives an empty line. A single pin's command
        // is composed either way.
        bool PinStatesChanged;
        std::string Line;
    };
    const TClickCase Cases[] = {
        {"single pin: the digital pin's new value", TWorkMode::SinglePin, 'D', 3, 3, true,
         "S D 3 1"},
        {"single pin: the expander's pin number, its entry's value", TWorkMode::SinglePin, 'P', 5,
         19, true, "S P 5 1"},
        {"single pin: a value a report set", TWorkMode::SinglePin, 'D', 8, 8, true, "S D 8 3"},
        {"single pin: sent whether or not the states changed", TWorkMode::SinglePin, 'D', 12, 12,
         false, "S D 120"},
        {"all pins after a change: the whole table", TWorkMode::AllPins, 'D', 3, 3, true, AllPins},
        {"all pins with nothing changed: an empty line", TWorkMode::AllPins, 'P', 5, 19, false, ""},
    };
    for (const TClickCase& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        EXPECT_EQ(ComposePinClickLine(Row.Mode, Row.Letter, Row.Pin, Row.Entry, Board,
                                      Row.PinStatesChanged),
                  Row.Line);
    }
}

// Either case of the letter is read, but the name is written back in upper case. A leading zero is
// refused, so "D03" is not a second spelling of "D3". Expander entries follow the 14 digital ones,
// which puts P2 at 14 + 2 = 16.
TEST(PinWords, PinNames) {
    struct TCase {
        const char* Text;
        std::optional<TPin> Expected;
        // The defaults let the refused names leave out Entry and Name, which are read only when a
        // pin was parsed.
        int Entry = 0;
        const char* Name = "";
    };
    const std::vector<TCase> Cases = {
        {"D0", TPin{TPinBank::Digital, 0}, 0, "D0"},
        {"D13", TPin{TPinBank::Digital, 13}, 13, "D13"},
        {"P0", TPin{TPinBank::Expander, 0}, 14, "P0"},
        {"P7", TPin{TPinBank::Expander, 7}, 21, "P7"},
        {"d5", TPin{TPinBank::Digital, 5}, 5, "D5"},
        {"p2", TPin{TPinBank::Expander, 2}, 16, "P2"},
        {"D14", std::nullopt},
        {"P8", std::nullopt},
        {"D03", std::nullopt},
        {"D", std::nullopt},
        {"", std::nullopt},
        {"R0", std::nullopt},
        {"A0", std::nullopt},
        {"D-1", std::nullopt},
        {"D1x", std::nullopt},
        {"D013", std::nullopt},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        const std::optional<TPin> Pin = ParsePinName(Case.Text);
        EXPECT_EQ(Pin, Case.Expected);
        // EXPECT_EQ does not end the test on a mismatch, so an empty result must be kept from
        // being dereferenced here.
        if (Pin) {
            EXPECT_EQ(PinEntryOf(*Pin), Case.Entry);
            EXPECT_EQ(PinNameOf(*Pin), Case.Name);
        }
    }
}

TEST(PinWords, PinNumbersAsTopicsWriteThem) {
    // The bank sets the upper limit: 13 for digital pins, 7 for the expander.
    EXPECT_EQ(ParsePinNumber("0", TPinBank::Digital), 0);
    EXPECT_EQ(ParsePinNumber("13", TPinBank::Digital), 13);
    EXPECT_EQ(ParsePinNumber("14", TPinBank::Digital), std::nullopt);
    EXPECT_EQ(ParsePinNumber("7", TPinBank::Expander), 7);
    EXPECT_EQ(ParsePinNumber("8", TPinBank::Expander), std::nullopt);
    // Unlike an action word, a pin number may have no blanks around it, and a sign or a leading
    // zero is refused too.
    for (const char* Bad : {"", "03", "00", "-1", "+1", " 1", "1 ", "100", "x"}) {
        SCOPED_TRACE(Bad);
        EXPECT_EQ(ParsePinNumber(Bad, TPinBank::Digital), std::nullopt);
    }
}

// boardctl pin and the bridge take these same words; boardctl once took only lower-case on, off
// and toggle.
TEST(PinWords, ActionsInAnyCaseWithBlanksAround) {
    struct TCase {
        const char* Word;
        std::optional<TPinAction> Expected;
    };
    // Blanks, tabs and line ends are dropped at both ends only, and then the whole word must
    // match: " on\n" is On, while "o n" and "01" are refused.
    const TCase Cases[] = {
        {"1", TPinAction::On},
        {"0", TPinAction::Off},
        {"on", TPinAction::On},
        {"ON", TPinAction::On},
        {"off", TPinAction::Off},
        {"oFf", TPinAction::Off},
        {"toggle", TPinAction::Toggle},
        {"Toggle", TPinAction::Toggle},
        {" on\n", TPinAction::On},
        {"\toff\r\n", TPinAction::Off},
        {"", std::nullopt},
        {"2", std::nullopt},
        {"01", std::nullopt},
        {"true", std::nullopt},
        {"on off", std::nullopt},
        {"o n", std::nullopt},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Word);
        EXPECT_EQ(ParsePinAction(Case.Word), Case.Expected);
    }
}

// On and Off give 1 and 0 whatever was reported. A toggle needs the reported value, since it flips
// that value's low bit as TogglePinEntry does: 3 gives 2 and 254 gives 255. Without a report it
// has nothing to flip and gives no value.
TEST(PinWords, ValuesOfAnActionTheToggleFlippingTheLowBitAsAClickDoes) {
    struct TCase {
        const char* Name;
        TPinAction Action;
        std::optional<uint8_t> Reported;
        std::optional<uint8_t> Value;
    };
    const TCase Cases[] = {
        {"on, not reported", TPinAction::On, std::nullopt, 1},
        {"on, reported on", TPinAction::On, 1, 1},
        {"off, reported on", TPinAction::Off, 1, 0},
        {"off, not reported", TPinAction::Off, std::nullopt, 0},
        {"toggle of 0", TPinAction::Toggle, 0, 1},
        {"toggle of 1", TPinAction::Toggle, 1, 0},
        {"toggle of 3", TPinAction::Toggle, 3, 2},
        {"toggle of 254", TPinAction::Toggle, 254, 255},
        {"toggle, not reported", TPinAction::Toggle, std::nullopt, std::nullopt},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(PinValueOf(Case.Action, Case.Reported), Case.Value);
    }
}

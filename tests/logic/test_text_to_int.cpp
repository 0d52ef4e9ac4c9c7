/*
 * Fixes which texts count as a 32-bit signed integer and checks the way back to decimal text.
 * TextToInt32 answers a refused text with an empty optional and StrToInt with an EConvertError;
 * both run over the same tables, so they have to agree on every row. AppendDecimal is checked by
 * its exact output and by reading that output back through TextToInt32.
 */
#include "platform/text/TextToInt.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

TEST(TextToInt, AcceptedForms) {
    struct TAcceptCase {
        const char* Name;
        std::string Text;
        int32_t Value;
    };
    constexpr int32_t Max = std::numeric_limits<int32_t>::max();
    constexpr int32_t Min = std::numeric_limits<int32_t>::min();
    // Decimal goes by value, hex by bit pattern: "$FFFFFFFF" is -1 and "$80000000" the smallest
    // value. A sign in front then applies to the hex value, so "-0x10" is -16. Leading zeros do
    // not use up the 32 bits: "$000000001" has nine digits and still gives 1.
    const TAcceptCase Cases[] = {
        {"zero", "0", 0},
        {"decimal", "512", 512},
        {"leading zeros", "0512", 512},
        {"double zero", "00", 0},
        {"plus sign", "+5", 5},
        {"minus sign", "-5", -5},
        {"minus zero", "-0", 0},
        {"blanks in front", "   7", 7},
        {"blanks in front of the sign", "  -8", -8},
        {"largest", "2147483647", Max},
        {"smallest", "-2147483648", Min},
        {"$ prefix", "$1F", 31},
        {"lower-case hex digits", "$1f", 31},
        {"0x prefix", "0x1F", 31},
        {"0X prefix", "0X1f", 31},
        {"x prefix", "x1F", 31},
        {"X prefix", "X1F", 31},
        {"hex bit pattern", "$FFFFFFFF", -1},
        {"hex high bit", "$80000000", Min},
        {"hex largest positive", "$7FFFFFFF", Max},
        {"negated hex", "-$1", -1},
        {"negated 0x", "-0x10", -16},
        {"plus hex", "+$1F", 31},
        {"hex leading zeros", "$000000001", 1},
    };
    for (const TAcceptCase& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        EXPECT_EQ(TextToInt32(Row.Text), std::optional<int32_t>(Row.Value));
        EXPECT_EQ(StrToInt(Row.Text), Row.Value);
    }
}

TEST(TextToInt, RefusedForms) {
    struct TRefuseCase {
        const char* Name;
        std::string Text;
    };
    // Blanks may stand only in front of the number and its sign, and nothing may follow the last
    // digit. The last row passes its length of 2, since a string built from the bare literal would
    // stop at the zero byte and hold the valid text "1".
    const TRefuseCase Cases[] = {
        {"empty", ""},
        {"blank only", " "},
        {"sign only", "-"},
        {"plus only", "+"},
        {"one past the largest", "2147483648"},
        {"one below the smallest", "-2147483649"},
        {"far too long", "99999999999999999999"},
        {"$ alone", "$"},
        {"0x alone", "0x"},
        {"x alone", "x"},
        {"hex past 32 bits", "$100000000"},
        {"blank behind", "1 "},
        {"blank inside", "12 34"},
        {"letter behind", "5D"},
        {"letters", "abc"},
        {"tab in front", "\t1"},
        {"two signs", "--1"},
        {"mixed signs", "+-1"},
        {"sign after $", "$-1"},
        {"sign after 0x", "0x-1"},
        {"not a hex digit", "$G"},
        {"decimal point", "1.0"},
        {"blank between sign and digits", "- 1"},
        {"zero byte behind", std::string("1\0", 2)},
    };
    for (const TRefuseCase& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        EXPECT_EQ(TextToInt32(Row.Text), std::nullopt);
        EXPECT_THROW(StrToInt(Row.Text), EConvertError);
    }
}

TEST(TextToInt, ErrorMessageQuotesTheText) {
    try {
        StrToInt("abc");
        // Reached when StrToInt returns normally; without it the test would pass with no exception
        // thrown.
        FAIL() << "no EConvertError";
    } catch (const EConvertError& Error) {
        EXPECT_NE(std::string(Error.what()).find("'abc'"), std::string::npos);
    }
}

TEST(TextToInt, AppendDecimalAddsThePlainDecimalTextAndReadsBack) {
    struct TAppendCase {
        const char* Name;
        std::string Before;
        int32_t Value;
        std::string After;
    };
    const TAppendCase Cases[] = {
        {"zero", "", 0, "0"},
        {"after the text already there", "Pin No ", 13, "Pin No 13"},
        {"negative", "=", -5, "=-5"},
        {"largest", "", std::numeric_limits<int32_t>::max(), "2147483647"},
        {"smallest", "", std::numeric_limits<int32_t>::min(), "-2147483648"},
    };
    for (const TAppendCase& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        std::string Text = Row.Before;
        AppendDecimal(Text, Row.Value);
        EXPECT_EQ(Text, Row.After);
        // Reads back just the part behind Before, as "Pin No 13" is no number: cutting its first 7
        // characters leaves "13".
        EXPECT_EQ(TextToInt32(std::string_view(Text).substr(Row.Before.size())), Row.Value);
    }
}

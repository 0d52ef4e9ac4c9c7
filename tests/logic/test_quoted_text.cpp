// Text from outside quoted for a message: every character a person cannot see, or cannot tell
// from another, is written as an escape. It guards the refusal of a boards file that began with a
// byte-order mark, which named the name as "\ufeffb1" with the mark unseen and its first byte alone
// as "\xef".
#include "platform/text/QuotedText.h"

#include <gtest/gtest.h>

#include <string>

TEST(QuotedText, EscapesWhatCannotBeSeen) {
    struct TCase {
        const char* Name;
        std::string Text;
        std::string Quoted;
    };
    const TCase Cases[] = {
        {"plain", "rack-1", "\"rack-1\""},
        {"a printable letter beyond ASCII", "caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"a quote and a backslash", "a\"b\\c", "\"a\\x22b\\x5Cc\""},
        {"controls", std::string("a\0\t\x1B\x7F", 5), "\"a\\x00\\x09\\x1B\\x7F\""},
        {"a byte-order mark",
         "\xEF\xBB\xBF"
         "b1",
         "\"\\uFEFFb1\""},
        {"a zero-width space",
         "a\xE2\x80\x8B"
         "b",
         "\"a\\u200Bb\""},
        {"a no-break space",
         "a\xC2\xA0"
         "b",
         "\"a\\u00A0b\""},
        {"a C1 control", "\xC2\x85", "\"\\u0085\""},
        {"a right-to-left override",
         "\xE2\x80\xAE"
         "txt",
         "\"\\u202Etxt\""},
        {"a tag character", "\xF3\xA0\x80\x81", "\"\\U000E0001\""},
        {"a byte that is not UTF-8",
         "b\xEF"
         "1",
         "\"b\\xEF1\""},
        {"a cut sequence, each byte once", "\xE2\x80", "\"\\xE2\\x80\""},
    };
    for (const TCase& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        EXPECT_EQ(QuoteText(Row.Text), Row.Quoted);
    }
}

TEST(QuotedText, OneCharacterIsTakenWhole) {
    const std::string Text = "b\xEF\xBB\xBF"
                             "1";
    const TQuotedCharacter Mark = QuoteCharacterAt(Text, 1);
    EXPECT_EQ(Mark.Quoted, "\"\\uFEFF\"");
    EXPECT_EQ(Mark.Length, 3u);
    EXPECT_EQ(QuoteCharacterAt(Text, 4).Quoted, "\"1\"");
}

/*
 * Runs EncodeCommandLine over a table of typed lines and then over the escape of every byte value.
 * Each result goes through BytesOf, which turns it into decimal numbers, so control characters,
 * zero bytes and a refused line can be compared as plain text. Together the rows fix the order of
 * work: the line end is appended first, and escapes are then decoded from left to right, each
 * taking a $ and the two characters after it.
 */
#include "link/LineEncoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The bytes as decimal numbers, the way the rows write them; "nothing" when the call fails.
std::string BytesOf(const std::optional<std::string>& Line) {
    // Keeps a refused line ("nothing") apart from a line that was accepted but has no bytes
    // ("(empty)").
    if (!Line)
        return "nothing";
    std::string Text;
    for (const char C : *Line) {
        if (!Text.empty())
            Text += ' ';
        // The cast matters where char is signed: without it the byte 0xE9 would print as -23
        // instead of 233.
        Text += std::to_string(static_cast<unsigned char>(C));
    }
    return Text.empty() ? "(empty)" : Text;
}

struct TEncodingCase {
    const char* Name;
    // A std::string and not a const char*, because one row holds a zero byte in the middle, where
    // a C string would end.
    std::string Typed;
    TLineEndChoice LineEnd;
    TEscapeChoice Escapes;
    // Expected result in the notation of BytesOf, including its two words for no line and no
    // bytes.
    const char* Bytes;
};

constexpr auto CrLf = TLineEndChoice::CrLf;
constexpr auto NoEnd = TLineEndChoice::None;
constexpr auto Decode = TEscapeChoice::Decode;
constexpr auto AsTyped = TEscapeChoice::SendAsTyped;

} // namespace

TEST(LineEncoding, GivesTheBytesOfEachRow) {
    // With CrLf, "ab$4" fails because the three-character window is $, 4 and CR; with no line end,
    // "ab$" leaves no full window and the $ goes out as 36. "$2441" gives 36 52 49: $24 becomes a
    // $, and decoding continues after it, so the 41 stays text.
    const TEncodingCase Cases[] = {
        {"empty, line end, escapes as typed", "", CrLf, AsTyped, "13 10"},
        {"empty, line end, escapes decoded", "", CrLf, Decode, "13 10"},
        {"empty, no line end, as typed", "", NoEnd, AsTyped, "(empty)"},
        {"empty, no line end, decoded", "", NoEnd, Decode, "(empty)"},
        {"escape left as typed", "A$41B", CrLf, AsTyped, "65 36 52 49 66 13 10"},
        {"escape decoded", "A$41B", CrLf, Decode, "65 65 66 13 10"},
        {"decoded $ starts no new escape", "$2441", CrLf, Decode, "36 52 49 13 10"},
        {"decoded $ starts no new escape, no line end", "$2441", NoEnd, Decode, "36 52 49"},
        {"decoded $ then a whole escape's text", "$2424", NoEnd, Decode, "36 50 52"},
        {"zero byte", "x$00y", CrLf, Decode, "120 0 121 13 10"},
        {"lower-case digits", "$4a", CrLf, Decode, "74 13 10"},
        {"upper-case digits", "$FF", CrLf, Decode, "255 13 10"},
        {"mixed-case digits", "$fF$Ab", CrLf, Decode, "255 171 13 10"},
        {"two escapes in a row", "$41$42", CrLf, Decode, "65 66 13 10"},
        {"invalid digit", "A$4GB", CrLf, Decode, "nothing"},
        {"window takes in the appended CR", "ab$4", CrLf, Decode, "nothing"},
        {"$ typed last takes in the CR LF", "ab$", CrLf, Decode, "nothing"},
        {"escape ending the line is decoded", "A$41", NoEnd, Decode, "65 65"},
        {"lone $ is sent as typed: no window fits", "$", NoEnd, Decode, "36"},
        {"$ last, window does not fit", "ab$", NoEnd, Decode, "97 98 36"},
        {"$ and one digit last, window does not fit", "a$4", NoEnd, Decode, "97 36 52"},
        {"$ followed by $ fails", "$$41", CrLf, Decode, "nothing"},
        {"$ followed by $ fails, no line end", "$$41", NoEnd, Decode, "nothing"},
        {"escapes making CR and LF", "$0D$0A", NoEnd, Decode, "13 10"},
        {"escapes making CR and LF, then the line end", "$0d$0a", CrLf, Decode, "13 10 13 10"},
        {"a sign is no hex digit", "$-1x", CrLf, Decode, "nothing"},
        {"a blank is no hex digit", "$ 1x", CrLf, Decode, "nothing"},
        {"hex prefix is no hex digit", "$x1y", CrLf, Decode, "nothing"},
        {"one bad escape anywhere sends nothing", "$41 ok $zz", CrLf, Decode, "nothing"},
        {"high bytes pass either way", "\xE9$E9", NoEnd, Decode, "233 233"},
        {"no $: line unchanged", "S D 3 1", CrLf, Decode, "83 32 68 32 51 32 49 13 10"},
        {"as typed, no line end: exactly the text", "$zz", NoEnd, AsTyped, "36 122 122"},
        {"zero byte typed passes", std::string("a\0b", 3), NoEnd, AsTyped, "97 0 98"},
    };
    for (const TEncodingCase& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        EXPECT_EQ(BytesOf(EncodeCommandLine(Row.Typed, Row.LineEnd, Row.Escapes)), Row.Bytes);
    }
}

TEST(LineEncoding, DecodesEveryByteValue) {
    const char* const Digits = "0123456789ABCDEF";
    for (int Value = 0; Value < 256; ++Value) {
        SCOPED_TRACE(Value);
        // The braces build a string of three characters. For 171 the digits are 171 / 16 = 10 and
        // 171 % 16 = 11, giving "$AB".
        const std::string Escape{'$', Digits[Value / 16], Digits[Value % 16]};
        const std::optional<std::string> Line = EncodeCommandLine(Escape, NoEnd, Decode);
        // Stops the test before the dereference below, which is undefined on an empty optional.
        ASSERT_TRUE(Line);
        EXPECT_EQ(*Line, std::string(1, static_cast<char>(Value)));
    }
}

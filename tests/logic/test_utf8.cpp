// The one UTF-8 decoder and the Latin-1 conversions that the recording, the console output and
// the settings files share: strict decoding, how many bytes a fault takes, and every byte's
// round trip.
#include "platform/text/Utf8.h"

#include <gtest/gtest.h>

#include <string>

// A fault takes the bytes that could still begin a valid sequence, and at least one, so the next
// read starts at the first byte that did not fit. F0 9F 98 before "A" takes 3 and leaves the "A"
// to be read, while E0 80 AF takes 1, because 80 can never follow E0.
TEST(Utf8, DecodesStrictlyAndTakesTheBytesOfAFaultsValidBeginning) {
    struct TCase {
        const char* Name;
        std::string Bytes;
        // Empty marks a fault. Code 0 could not, since NUL is a valid character.
        std::optional<uint32_t> Code;
        size_t Length;
    };
    const TCase Cases[] = {
        {"ASCII", "A", 'A', 1},
        {"NUL", std::string(1, '\0'), 0, 1},
        {"two bytes", "\xC3\xA9", 0xE9, 2},
        {"three bytes", "\xE2\x82\xAC", 0x20AC, 3},
        {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4},
        {"largest", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"a continuation byte alone", "\x80", std::nullopt, 1},
        {"overlong two bytes", "\xC0\xAF", std::nullopt, 1},
        {"overlong three bytes", "\xE0\x80\xAF", std::nullopt, 1},
        {"overlong four bytes", "\xF0\x80\x80\xAF", std::nullopt, 1},
        {"a surrogate", "\xED\xA0\x80", std::nullopt, 1},
        {"past U+10FFFF", "\xF4\x90\x80\x80", std::nullopt, 1},
        {"a lead byte past F4", "\xF5\x80\x80\x80", std::nullopt, 1},
        {"cut off by the end", "\xE2\x82", std::nullopt, 2},
        {"cut off by ASCII",
         "\xF0\x9F\x98"
         "A",
         std::nullopt, 3},
        {"the last byte below the surrogates", "\xED\x9F\xBF", 0xD7FF, 3},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TUtf8Character Character = DecodeUtf8At(Case.Bytes, 0);
        EXPECT_EQ(Character.Code, Case.Code);
        EXPECT_EQ(Character.Length, Case.Length);
    }
    // Pos is where the sequence starts, not the text's start.
    EXPECT_EQ(DecodeUtf8At("ab\xC3\xA9", 2).Code, 0xE9u);
}

TEST(Utf8, EveryLatin1ByteGoesToUtf8AndBack) {
    std::string All;
    // The counter is an int because one of 8 bits would never reach 256.
    for (int Byte = 0; Byte < 256; ++Byte)
        All.push_back(static_cast<char>(Byte));
    const std::string Utf8 = Latin1ToUtf8(All);
    // Bytes 00 to 7F stay one byte and 80 to FF become two: 128 + 256 = 384.
    EXPECT_EQ(Utf8.size(), 128u + 2u * 128u);
    EXPECT_EQ(Latin1ToUtf8("caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(Utf8ToLatin1(Utf8), All);
}

// Malformed input gives no result at all, while a valid character past U+00FF becomes one '?',
// however many bytes it took.
TEST(Utf8, ToLatin1RefusesWhatIsNotUtf8AndMarksWhatLatin1CannotHold) {
    EXPECT_EQ(Utf8ToLatin1("plain"), "plain");
    EXPECT_EQ(Utf8ToLatin1("\xE2\x82\xAC 5"), "? 5");
    EXPECT_EQ(Utf8ToLatin1("caf\xE9"), std::nullopt);
    EXPECT_EQ(Utf8ToLatin1("\xC3"), std::nullopt);
}

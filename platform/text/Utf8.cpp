/*
 * Decodes UTF-8 one sequence at a time and converts whole texts to and from Latin-1. The lead byte
 * fixes the length and the second byte's range, then the loop checks and gathers the rest.
 * Utf8ToLatin1 moves on by the decoded length; Latin1ToUtf8 needs no decoder, as each byte is a
 * character.
 */
#include "platform/text/Utf8.h"

#include <algorithm>

TUtf8Character DecodeUtf8At(std::string_view Text, std::size_t Pos) {
    const auto ByteAt = [Text](std::size_t I) { return static_cast<uint8_t>(Text[I]); };
    const uint8_t Lead = ByteAt(Pos);
    if (Lead < 0x80)
        return {Lead, 1};
    // The second byte's range rules out the overlong forms, the surrogates and what lies past
    // U+10FFFF, so a fault is found at the first byte that makes it one.
    std::size_t Length = 0;
    uint32_t Code = 0;
    uint8_t SecondLow = 0x80;
    uint8_t SecondHigh = 0xBF;
    // 0xC0 and 0xC1 are left out: they could only spell codes below 0x80, which one byte holds.
    if (Lead >= 0xC2 && Lead <= 0xDF) {
        Length = 2;
        Code = Lead & 0x1Fu;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
        Length = 3;
        Code = Lead & 0x0Fu;
        SecondLow = Lead == 0xE0 ? 0xA0 : 0x80;
        SecondHigh = Lead == 0xED ? 0x9F : 0xBF;
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
        Length = 4;
        Code = Lead & 0x07u;
        SecondLow = Lead == 0xF0 ? 0x90 : 0x80;
        SecondHigh = Lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {std::nullopt, 1};
    }
    for (std::size_t I = 1; I < Length; ++I) {
        const uint8_t Low = I == 1 ? SecondLow : 0x80;
        const uint8_t High = I == 1 ? SecondHigh : 0xBF;
        // The end is tested before the byte is read. The failing byte is not counted in the
        // length, since it may begin a character itself.
        if (Pos + I >= Text.size() || ByteAt(Pos + I) < Low || ByteAt(Pos + I) > High)
            return {std::nullopt, I};
        // E2 82 AC goes 0x2, 0x82, 0x20AC.
        Code = (Code << 6) | (ByteAt(Pos + I) & 0x3Fu);
    }
    return {Code, Length};
}

std::string Latin1ToUtf8(std::string_view Text) {
    std::string Out;
    Out.reserve(Text.size());
    for (const char C : Text)
        AppendLatin1ByteAsUtf8(Out, static_cast<unsigned char>(C));
    return Out;
}

std::optional<std::string> Utf8ToLatin1(std::string_view Text) {
    // ASCII is the same in both encodings, so it is copied undecoded.
    if (std::all_of(Text.begin(), Text.end(), [](char C) { return (C & 0x80) == 0; }))
        return std::string(Text);
    std::string Bytes;
    Bytes.reserve(Text.size());
    for (std::size_t I = 0; I < Text.size();) {
        const TUtf8Character Character = DecodeUtf8At(Text, I);
        if (!Character.Code)
            return std::nullopt;
        Bytes.push_back(Latin1ByteOf(*Character.Code));
        I += Character.Length;
    }
    return Bytes;
}

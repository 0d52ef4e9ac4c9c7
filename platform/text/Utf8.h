// UTF-8 and the system's 8-bit text, Latin-1: one strict decoder of a UTF-8 sequence, and the
// conversions both ways that the recording, the console output and the settings files share.
// No Qt, so that the plain logic and its hot loops can use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct TUtf8Character {
    // None where the bytes are not UTF-8.
    std::optional<uint32_t> Code;
    // The bytes taken: the character's; where they are not UTF-8, those of the longest beginning
    // that a character could still have had, at least one. A reader that goes on past a fault so
    // takes every byte exactly once.
    std::size_t Length = 0;
};

// The sequence that starts at Text[Pos], Pos within Text, read strictly: no overlong form, no
// surrogate, nothing past U+10FFFF.
TUtf8Character DecodeUtf8At(std::string_view Text, std::size_t Pos);

// The byte the system's 8-bit text holds for a character: Latin-1, "?" beyond it (as the window
// sends a character that Latin-1 cannot hold).
inline char Latin1ByteOf(uint32_t Code) {
    return Code <= 0xFF ? static_cast<char>(Code) : '?';
}

// Appends Byte, a Latin-1 character, in UTF-8: itself below 0x80, two bytes from there on.
inline void AppendLatin1ByteAsUtf8(std::string& Out, unsigned char Byte) {
    if (Byte < 0x80) {
        Out.push_back(static_cast<char>(Byte));
        return;
    }
    Out.push_back(static_cast<char>(0xC0 | (Byte >> 6)));
    Out.push_back(static_cast<char>(0x80 | (Byte & 0x3F)));
}

std::string Latin1ToUtf8(std::string_view Text);

// UTF-8 as Latin-1 bytes, a character beyond U+00FF as "?"; none when Text is not UTF-8.
std::optional<std::string> Utf8ToLatin1(std::string_view Text);

// Decoding one UTF-8 sequence, strictly (no overlong forms, no surrogates, nothing past
// U+10FFFF), for the recording reader's CSV line column and JSON strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct TUtf8Character {
    uint32_t Code = 0;
    int Length = 0;
};

// The character whose sequence starts at Text[Pos]; none when the bytes there are not UTF-8.
inline std::optional<TUtf8Character> DecodeUtf8At(std::string_view Text, std::size_t Pos) {
    const auto Lead = static_cast<unsigned char>(Text[Pos]);
    if (Lead < 0x80)
        return TUtf8Character{Lead, 1};
    const int Length = Lead >= 0xC2 && Lead <= 0xDF   ? 2
                       : Lead >= 0xE0 && Lead <= 0xEF ? 3
                       : Lead >= 0xF0 && Lead <= 0xF4 ? 4
                                                      : 0;
    if (Length == 0 || Pos + static_cast<std::size_t>(Length) > Text.size())
        return std::nullopt;
    uint32_t Code = Lead & (0x7Fu >> Length);
    for (int K = 1; K < Length; ++K) {
        const auto Next = static_cast<unsigned char>(Text[Pos + static_cast<std::size_t>(K)]);
        if ((Next & 0xC0) != 0x80)
            return std::nullopt;
        Code = (Code << 6) | (Next & 0x3Fu);
    }
    const uint32_t Smallest = Length == 2 ? 0x80 : Length == 3 ? 0x800 : 0x10000;
    if (Code < Smallest || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF))
        return std::nullopt;
    return TUtf8Character{Code, Length};
}

// The byte the system's 8-bit text holds for a character: Latin-1, "?" beyond it (as the window
// sends a character that Latin-1 cannot hold).
inline char Latin1ByteOf(uint32_t Code) {
    return Code <= 0xFF ? static_cast<char>(Code) : '?';
}

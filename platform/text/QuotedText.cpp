/*
 * Walks a text from front to back, one character a step, appending each either as its own bytes or
 * as hexadecimal escapes. AppendCharacterAt makes that choice and returns the bytes it took, which
 * moves the caller's position on. Both public functions go through it, so a character quoted alone
 * looks the same as inside a whole text.
 */
#include "platform/text/QuotedText.h"

#include "platform/text/Utf8.h"

#include <cstdint>

namespace {

constexpr char Hex[] = "0123456789ABCDEF";

void AppendHex(std::string& Out, uint32_t Value, int Digits) {
    // Highest digit first, padded with zeros: 0xAD in 4 digits gives 00AD.
    for (int Shift = (Digits - 1) * 4; Shift >= 0; Shift -= 4)
        Out.push_back(Hex[(Value >> Shift) & 0xF]);
}

// Characters that show as nothing, or as a blank that cannot be told from a space, or that
// reorder or join what stands around them.
bool IsInvisible(uint32_t Code) {
    // The test with 0xFFFE finds the last two codes of every plane, such as 0x1FFFF, which are
    // noncharacters.
    return (Code >= 0x80 && Code <= 0xA0) || Code == 0xAD || Code == 0x34F || Code == 0x61C ||
           Code == 0x115F || Code == 0x1160 || Code == 0x17B4 || Code == 0x17B5 ||
           (Code >= 0x180B && Code <= 0x180F) || (Code >= 0x2000 && Code <= 0x200F) ||
           (Code >= 0x2028 && Code <= 0x202F) || (Code >= 0x205F && Code <= 0x206F) ||
           Code == 0x3000 || Code == 0x3164 || (Code >= 0xFE00 && Code <= 0xFE0F) ||
           Code == 0xFEFF || Code == 0xFFA0 || (Code >= 0xFFF0 && Code <= 0xFFFB) ||
           (Code >= 0x1BCA0 && Code <= 0x1BCA3) || (Code >= 0x1D173 && Code <= 0x1D17A) ||
           (Code >= 0xE0000 && Code <= 0xE0FFF) || (Code & 0xFFFE) == 0xFFFE ||
           (Code >= 0xE000 && Code <= 0xF8FF) || Code >= 0xF0000;
}

size_t AppendCharacterAt(std::string& Out, std::string_view Text, size_t Pos) {
    const auto Byte = static_cast<unsigned char>(Text[Pos]);
    if (Byte < 0x80) {
        // Escaping the backslash too keeps a typed "\x41" apart from an escape: it comes out as
        // "\x5Cx41".
        if (Byte < 0x20 || Byte == 0x7F || Byte == '"' || Byte == '\\') {
            Out += "\\x";
            AppendHex(Out, Byte, 2);
        } else {
            Out.push_back(static_cast<char>(Byte));
        }
        return 1;
    }
    const TUtf8Character Character = DecodeUtf8At(Text, Pos);
    if (!Character.Code) {
        // A broken sequence is escaped byte by byte: E2 82 before "A" gives \xE2\x82, and "A" is
        // read afresh.
        for (size_t I = 0; I < Character.Length; ++I) {
            Out += "\\x";
            AppendHex(Out, static_cast<unsigned char>(Text[Pos + I]), 2);
        }
        return Character.Length;
    }
    if (IsInvisible(*Character.Code)) {
        const bool Short = *Character.Code <= 0xFFFF;
        Out += Short ? "\\u" : "\\U";
        AppendHex(Out, *Character.Code, Short ? 4 : 8);
    } else {
        Out.append(Text.substr(Pos, Character.Length));
    }
    return Character.Length;
}

} // namespace

std::string QuoteText(std::string_view Text) {
    std::string Quoted = "\"";
    // Ends because each step takes at least one byte.
    for (size_t Pos = 0; Pos < Text.size();)
        Pos += AppendCharacterAt(Quoted, Text, Pos);
    return Quoted + "\"";
}

TQuotedCharacter QuoteCharacterAt(std::string_view Text, std::size_t Pos) {
    TQuotedCharacter Result{"\"", 0};
    Result.Length = AppendCharacterAt(Result.Quoted, Text, Pos);
    Result.Quoted += "\"";
    return Result;
}

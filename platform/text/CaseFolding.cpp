/*
 * Compares two byte strings by folding each pair of bytes to capitals on the fly, so nothing is
 * allocated and neither text changes.
 */
#include "platform/text/CaseFolding.h"

#include <algorithm>
#include <cstdint>

namespace {

char UpperLatin1(char C) {
    // Unsigned, since a plain char may be negative from 0x80 up and would miss the accented range.
    const uint8_t Byte = static_cast<uint8_t>(C);
    if ((Byte >= 'a' && Byte <= 'z') || (Byte >= 0xE0 && Byte <= 0xFE && Byte != 0xF7))
        return static_cast<char>(Byte - 0x20);
    return C;
}

} // namespace

bool SameIgnoringCase(std::string_view A, std::string_view B) {
    // With both ends given, texts of different length are unequal, so "Pin" does not match "Pins".
    return std::equal(A.begin(), A.end(), B.begin(), B.end(),
                      [](char X, char Y) { return UpperLatin1(X) == UpperLatin1(Y); });
}

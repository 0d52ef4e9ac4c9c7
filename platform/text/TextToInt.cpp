/*
 * Parses an integer by stripping blanks, then a sign, then a hexadecimal prefix, in that order,
 * and reading all that remains as digits. TextToInt32 reports bad text as an empty optional, which
 * StrToInt turns into an exception. The way back to text goes through a small stack buffer. No
 * step depends on the locale.
 */
#include "platform/text/TextToInt.h"

#include <charconv>
#include <limits>
#include <string>

int HexDigitValue(char C) {
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

namespace {

// Length of the hexadecimal prefix at the start of Text, 0 when there is none.
size_t HexPrefixLength(std::string_view Text) {
    if (Text.starts_with("0x") || Text.starts_with("0X"))
        return 2;
    if (!Text.empty() && (Text[0] == '$' || Text[0] == 'x' || Text[0] == 'X'))
        return 1;
    return 0;
}

} // namespace

std::optional<int32_t> TextToInt32(std::string_view Text) {
    while (!Text.empty() && Text.front() == ' ')
        Text.remove_prefix(1);
    bool Negative = false;
    if (!Text.empty() && (Text.front() == '+' || Text.front() == '-')) {
        Negative = Text.front() == '-';
        Text.remove_prefix(1);
    }
    // The sign is already gone here, so "-$10" is accepted and gives -16.
    if (const size_t Prefix = HexPrefixLength(Text)) {
        Text.remove_prefix(Prefix);
        // A prefix alone, such as "$", is not a number.
        if (Text.empty())
            return std::nullopt;
        uint64_t Bits = 0;
        for (const char C : Text) {
            const int Digit = HexDigitValue(C);
            if (Digit < 0)
                return std::nullopt;
            Bits = Bits * 16 + static_cast<uint64_t>(Digit);
            // Tested after each digit, so Bits is below 2^32 before the next multiplication and
            // cannot overflow 64 bits; "$100000000" is refused at its ninth digit, while leading
            // zeros do no harm.
            if (Bits > std::numeric_limits<uint32_t>::max())
                return std::nullopt;
        }
        // The digits give the bit pattern; a sign negates it in 32-bit arithmetic.
        const uint32_t Pattern =
            Negative ? 0u - static_cast<uint32_t>(Bits) : static_cast<uint32_t>(Bits);
        // For "-$FFFFFFFF" the negated pattern is 1, and so is the result.
        return static_cast<int32_t>(Pattern);
    }
    if (Text.empty())
        return std::nullopt;
    // The negative range reaches one further: "-2147483648" is accepted, "2147483648" is not.
    const uint64_t Limit = Negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    uint64_t Magnitude = 0;
    for (const char C : Text) {
        if (C < '0' || C > '9')
            return std::nullopt;
        Magnitude = Magnitude * 10 + static_cast<uint64_t>(C - '0');
        if (Magnitude > Limit)
            return std::nullopt;
    }
    // The unsigned subtraction wraps, and the cast keeps the low 32 bits, so a magnitude of 5
    // gives -5 and 2^31 gives the smallest value.
    return static_cast<int32_t>(Negative ? 0 - Magnitude : Magnitude);
}

int32_t StrToInt(std::string_view Text) {
    if (const std::optional<int32_t> Value = TextToInt32(Text))
        return *Value;
    throw EConvertError("'" + std::string(Text) + "' is not a valid integer value");
}

void AppendDecimal(std::string& Text, int32_t Value) {
    // The longest result, "-2147483648", has 11 characters, so to_chars cannot run out of room; it
    // writes no terminating zero, hence the append by range.
    char Digits[12];
    char* const End = std::to_chars(Digits, Digits + sizeof Digits, Value).ptr;
    Text.append(Digits, End);
}

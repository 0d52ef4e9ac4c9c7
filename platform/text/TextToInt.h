// Signed 32-bit integers to text and back, as the class library converts them. What a text that is
// no integer means is the caller's to say.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Takes exactly the forms the class library's conversion accepts: blanks (character 32) in front,
// an optional "+" or "-", then decimal digits within the signed 32-bit range, or one of the
// prefixes "$", "0x", "0X", "x", "X" and hexadecimal digits of at most 32 bits taken as the bit
// pattern ("$FFFFFFFF" is -1). Anything else, the empty text included, gives no value.
std::optional<int32_t> TextToInt32(std::string_view Text);

// 0 to 15 for a hexadecimal digit of either case, -1 for any other character.
int HexDigitValue(char C);

// What the record loop raises for a token that is not an integer.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// TextToInt32, raising EConvertError with a message that quotes the text.
int32_t StrToInt(std::string_view Text);

// Appends Value in decimal, with "-" in front when negative and no padding; allocates only when
// Text must grow.
void AppendDecimal(std::string& Text, int32_t Value);

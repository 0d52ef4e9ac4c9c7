// Text to integer against a model built on std::from_chars: the same answer for every text, and
// StrToInt raises EConvertError exactly where the conversion gives no value.
#include "fuzz/FuzzCheck.h"
#include "platform/text/TextToInt.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace {

// All digits of Digits in Base, as one unsigned number; nothing when a character is no digit of
// that base or the number does not fit in 64 bits. from_chars alone would take a leading "-".
std::optional<uint64_t> ParseDigits(std::string_view Digits, int Base) {
    if (Digits.empty() || Digits.front() == '-')
        return std::nullopt;
    uint64_t Value = 0;
    const auto [End, Error] =
        std::from_chars(Digits.data(), Digits.data() + Digits.size(), Value, Base);
    if (Error != std::errc{} || End != Digits.data() + Digits.size())
        return std::nullopt;
    return Value;
}

std::optional<int32_t> ModelTextToInt32(std::string_view Text) {
    Text.remove_prefix(std::min(Text.find_first_not_of(' '), Text.size()));
    bool Negative = false;
    if (!Text.empty() && (Text.front() == '-' || Text.front() == '+')) {
        Negative = Text.front() == '-';
        Text.remove_prefix(1);
    }
    size_t Prefix = 0;
    if (Text.starts_with("0x") || Text.starts_with("0X"))
        Prefix = 2;
    else if (Text.starts_with('$') || Text.starts_with('x') || Text.starts_with('X'))
        Prefix = 1;
    if (Prefix > 0) {
        const std::optional<uint64_t> Bits = ParseDigits(Text.substr(Prefix), 16);
        if (!Bits || *Bits > UINT32_MAX)
            return std::nullopt;
        const uint32_t Pattern = static_cast<uint32_t>(*Bits);
        return static_cast<int32_t>(Negative ? 0u - Pattern : Pattern);
    }
    const std::optional<uint64_t> Magnitude = ParseDigits(Text, 10);
    if (!Magnitude)
        return std::nullopt;
    if (Negative)
        return *Magnitude <= uint64_t{1} << 31
                   ? std::optional<int32_t>(static_cast<int32_t>(-static_cast<int64_t>(*Magnitude)))
                   : std::nullopt;
    return *Magnitude <= INT32_MAX ? std::optional<int32_t>(static_cast<int32_t>(*Magnitude))
                                   : std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
    const std::optional<int32_t> Value = TextToInt32(Text);
    Require(Value == ModelTextToInt32(Text), "TextToInt32 agrees with the from_chars model");
    try {
        const int32_t Converted = StrToInt(Text);
        Require(Value && *Value == Converted, "StrToInt returns the value TextToInt32 gives");
    } catch (const EConvertError&) {
        Require(!Value, "StrToInt raises only for a text that gives no value");
    }
    return 0;
}

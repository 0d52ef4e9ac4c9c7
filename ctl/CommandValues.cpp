/*
 * Reads option values strictly: the whole text must fit the form, or the result is empty.
 * ParseDigits handles the digits for the three public readers, which add their own units, decimals
 * and limits. Limits are checked before multiplying, so no product can wrap.
 */
#include "ctl/CommandValues.h"

#include <charconv>

namespace {

std::optional<uint64_t> ParseDigits(std::string_view Text) {
    uint64_t Value = 0;
    if (Text.empty() || Text.front() < '0' || Text.front() > '9')
        return std::nullopt;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    // A number too large for 64 bits sets Error; "12x" converts to 12 but leaves End at the x, so
    // it is refused too.
    if (Error != std::errc() || End != Text.data() + Text.size())
        return std::nullopt;
    return Value;
}

} // namespace

std::optional<std::chrono::seconds> ParseDuration(std::string_view Text) {
    uint64_t Unit = 1;
    if (!Text.empty()) {
        switch (Text.back()) {
        case 's':
            Text.remove_suffix(1);
            break;
        case 'm':
            Unit = 60;
            Text.remove_suffix(1);
            break;
        case 'h':
            Unit = 3600;
            Text.remove_suffix(1);
            break;
        default:
            break;
        }
    }
    const std::optional<uint64_t> Count = ParseDigits(Text);
    constexpr uint64_t Year = 366ULL * 24 * 3600;
    // The limit is divided by the unit: for hours it is 8784, so "8784h" passes and "8785h" does
    // not.
    if (!Count || *Count == 0 || *Count > Year / Unit)
        return std::nullopt;
    return std::chrono::seconds{static_cast<int64_t>(*Count * Unit)};
}

std::optional<std::chrono::milliseconds> ParseTimeout(std::string_view Text) {
    const size_t Point = Text.find('.');
    const std::optional<uint64_t> Whole = ParseDigits(Text.substr(0, Point));
    if (!Whole || *Whole > 24 * 3600)
        return std::nullopt;
    uint64_t Milliseconds = *Whole * 1000;
    if (Point != std::string_view::npos) {
        const std::string_view Fraction = Text.substr(Point + 1);
        const std::optional<uint64_t> Digits = ParseDigits(Fraction);
        if (!Digits || Fraction.size() > 3)
            return std::nullopt;
        uint64_t Scaled = *Digits;
        // Missing decimals count as zeros: "0.25" gives 25 with two digits, is multiplied once and
        // adds 250 ms.
        for (size_t I = Fraction.size(); I < 3; ++I)
            Scaled *= 10;
        Milliseconds += Scaled;
    }
    // Needed although Whole was checked: "86400.001" passes there and exceeds the day only with
    // its fraction.
    if (Milliseconds == 0 || Milliseconds > 24ULL * 3600 * 1000)
        return std::nullopt;
    return std::chrono::milliseconds{static_cast<int64_t>(Milliseconds)};
}

std::optional<uint64_t> ParsePositiveCount(std::string_view Text) {
    const std::optional<uint64_t> Count = ParseDigits(Text);
    if (!Count || *Count == 0)
        return std::nullopt;
    return Count;
}

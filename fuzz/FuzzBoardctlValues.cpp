// The values of boardctl's options over any text, each against a plain model of the forms it
// takes: durations (a whole number of seconds, minutes or hours, above 0 and up to 366 days),
// time-outs (seconds with up to three decimals, above 0 and up to a day), counts, pins and their
// actions, and boards; what each gives, written back, reads the same. And the $XY escapes of
// --binary: a line that decodes, every byte of it written as an escape, decodes to the same.
#include "ctl/BoardLink.h"
#include "ctl/CommandValues.h"
#include "fuzz/FuzzCheck.h"
#include "link/LineEncoding.h"
#include "pins/PinWords.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Tests ASCII digits directly, so no locale plays a part. Empty text is false, which lets callers
// treat a missing number like a malformed one; a sign or a blank fails too.
bool AllDigits(std::string_view Text) {
    return !Text.empty() &&
           std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; });
}

// Leading zeros are taken, so "007" gives 7. A number too large for 64 bits gives nothing:
// from_chars reports it as out of range instead of wrapping.
std::optional<uint64_t> Digits(std::string_view Text) {
    uint64_t Value = 0;
    if (!AllDigits(Text))
        return std::nullopt;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    if (Error != std::errc() || End != Text.data() + Text.size())
        return std::nullopt;
    return Value;
}

// Without a unit letter the number counts seconds. A lone "h" loses its letter and leaves empty
// text, which Digits refuses.
std::optional<std::chrono::seconds> ModelDuration(std::string_view Text) {
    uint64_t Unit = 1;
    if (!Text.empty() && (Text.back() == 's' || Text.back() == 'm' || Text.back() == 'h')) {
        Unit = Text.back() == 'h' ? 3600 : Text.back() == 'm' ? 60 : 1;
        Text.remove_suffix(1);
    }
    const std::optional<uint64_t> Count = Digits(Text);
    // The limit is divided by the unit instead of multiplying the count first, which could
    // overflow. 366 days are 31622400 seconds, so hours may go up to 8784 and minutes up to
    // 527040, both without a remainder.
    if (!Count || *Count == 0 || *Count > 366ULL * 24 * 3600 / Unit)
        return std::nullopt;
    return std::chrono::seconds{static_cast<int64_t>(*Count * Unit)};
}

std::optional<std::chrono::milliseconds> ModelTimeout(std::string_view Text) {
    const size_t Point = Text.find('.');
    // With no point, substr takes the whole text. ".5" is refused here, as its whole part is
    // empty.
    const std::optional<uint64_t> Whole = Digits(Text.substr(0, Point));
    // Bounding the seconds first keeps the multiplication below from overflowing. 86400 itself
    // must pass here; the last check then refuses "86400.001", which comes to 86400001.
    if (!Whole || *Whole > 86400)
        return std::nullopt;
    uint64_t Ms = *Whole * 1000;
    if (Point != std::string_view::npos) {
        std::string Fraction(Text.substr(Point + 1));
        if (Fraction.empty() || Fraction.size() > 3 || !AllDigits(Fraction))
            return std::nullopt;
        // Padding on the right turns the decimals into milliseconds: "1.5" becomes 1000 + 500, and
        // "1.05" becomes 1000 + 50. Three digits always parse, so the result of Digits can be
        // dereferenced unchecked.
        Fraction.resize(3, '0');
        Ms += *Digits(Fraction);
    }
    if (Ms == 0 || Ms > 86400000)
        return std::nullopt;
    return std::chrono::milliseconds{static_cast<int64_t>(Ms)};
}

std::optional<TPinAction> ModelAction(std::string_view Word) {
    const auto Blank = [](char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; };
    while (!Word.empty() && Blank(Word.front()))
        Word.remove_prefix(1);
    while (!Word.empty() && Blank(Word.back()))
        Word.remove_suffix(1);
    std::string Lower(Word);
    // The lambda takes unsigned char because tolower is undefined for negative values other than
    // EOF, and the input holds arbitrary bytes.
    std::transform(Lower.begin(), Lower.end(), Lower.begin(),
                   [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    if (Lower == "1" || Lower == "on")
        return TPinAction::On;
    if (Lower == "0" || Lower == "off")
        return TPinAction::Off;
    if (Lower == "toggle")
        return TPinAction::Toggle;
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view Text(reinterpret_cast<const char*>(Data), Size);

    const std::optional<std::chrono::seconds> Duration = ParseDuration(Text);
    // Comparing the optionals covers refusals as well: text taken by one side and refused by the
    // other fails.
    Require(Duration == ModelDuration(Text), "a duration reads as the model reads it");
    if (Duration)
        Require(ParseDuration(std::to_string(Duration->count()) + "s") == Duration,
                "a duration written back in seconds reads the same");

    const std::optional<std::chrono::milliseconds> Timeout = ParseTimeout(Text);
    Require(Timeout == ModelTimeout(Text), "a time-out reads as the model reads it");

    const std::optional<uint64_t> Count = ParsePositiveCount(Text);
    const std::optional<uint64_t> Modelled = Digits(Text);
    Require(Count == (Modelled && *Modelled > 0 ? Modelled : std::nullopt),
            "a count is a whole number from 1");

    if (const std::optional<TPin> Pin = ParsePinName(Text)) {
        std::string Upper(Text);
        // Only the first byte is folded to upper case. The rest must match PinNameOf byte for
        // byte, so a second spelling of the same number would fail.
        Upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(Upper[0])));
        Require(PinNameOf(*Pin) == Upper, "a pin reads only from its name, the letter in any case");
        Require(Pin->Number >= 0 && Pin->Number < PinCountOf(Pin->Bank),
                "a pin is one of its bank");
    }
    Require(ParsePinAction(Text) == ModelAction(Text), "an action reads as the model reads it");

    if (const std::optional<TBoardAddress> Board = ParseBoardAddress(Text)) {
        Require(!Board->Host.empty() && Board->Host.find_first_of(" :\t") == std::string::npos,
                "a board's host is one word");
        Require(ParseBoardAddress(Board->Shown()) == Board, "a board written back reads the same");
    }

    if (const std::optional<std::string> Decoded =
            EncodeCommandLine(Text, TLineEndChoice::None, TEscapeChoice::Decode)) {
        static constexpr char Hex[] = "0123456789ABCDEF";
        std::string Escaped;
        for (const char C : *Decoded) {
            const auto Byte = static_cast<unsigned char>(C);
            // A byte of 0x2F becomes "$2F". Going through unsigned char keeps both indexes within
            // 0 to 15, and a '$' in the decoded line is escaped like any other byte.
            Escaped += {'$', Hex[Byte >> 4], Hex[Byte & 0xF]};
        }
        Require(EncodeCommandLine(Escaped, TLineEndChoice::None, TEscapeChoice::Decode) == Decoded,
                "a line written all in escapes decodes to the same line");
    }
    return 0;
}

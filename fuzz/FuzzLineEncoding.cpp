// The outgoing line encoder over any text and either setting of the two check boxes, against a
// model of the escape scan: a text with no "$", or sent as typed, goes out unchanged; decoding
// never makes the line longer, never reads past it, and agrees with the model.
#include "fuzz/FuzzCheck.h"
#include "link/LineEncoding.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

int HexValue(char C) {
    const std::string_view Digits = "0123456789abcdef";
    const size_t At = Digits.find(static_cast<char>(C >= 'A' && C <= 'F' ? C - 'A' + 'a' : C));
    return At == std::string_view::npos ? -1 : static_cast<int>(At);
}

// The scan as the line encoding describes it, on a working line that shortens with every
// replacement. Whether the window that ends the line exactly is examined is the encoder's own
// choice; the model takes it as a parameter.
std::optional<std::string> ModelEncode(std::string_view Text, bool AddLineEnd,
                                       bool ScanLastWindow) {
    std::string Line(Text);
    if (AddLineEnd)
        Line += "\r\n";
    for (size_t At = 0; ScanLastWindow ? At + 3 <= Line.size() : At + 3 < Line.size(); ++At) {
        if (Line[At] != '$')
            continue;
        const int High = HexValue(Line[At + 1]);
        const int Low = HexValue(Line[At + 2]);
        if (High < 0 || Low < 0)
            return std::nullopt;
        Line.replace(At, 3, 1, static_cast<char>(High * 16 + Low));
    }
    return Line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TFuzzInput Input(Data, Size);
    const uint8_t Options = Input.TakeByte();
    const bool AddLineEnd = Options & 1;
    const bool Decode = Options & 2;
    // A copy of exactly the text's size, so that a read past its end is caught.
    const std::string_view Rest = Input.Rest();
    const auto Buffer = std::make_unique<char[]>(Rest.size());
    std::copy(Rest.begin(), Rest.end(), Buffer.get());
    const std::string_view Text(Buffer.get(), Rest.size());

    const std::optional<std::string> Encoded =
        EncodeCommandLine(Text, AddLineEnd ? TLineEndChoice::CrLf : TLineEndChoice::None,
                          Decode ? TEscapeChoice::Decode : TEscapeChoice::SendAsTyped);
    const std::string Typed = std::string(Text) + (AddLineEnd ? "\r\n" : "");
    if (!Decode || Text.find('$') == std::string_view::npos) {
        Require(Encoded == Typed, "a line sent as typed, or with no \"$\", goes out unchanged");
        return 0;
    }
    Require(!Encoded || Encoded->size() <= Text.size() + 2, "decoding never lengthens the line");

    // The encoder's choice for the last window shows in a text that ends with an escape.
    static const bool ScansLastWindow =
        EncodeCommandLine("$41", TLineEndChoice::None, TEscapeChoice::Decode) == "A";
    Require(Encoded == ModelEncode(Text, AddLineEnd, ScansLastWindow),
            "decoding agrees with the model of the escape scan");
    return 0;
}

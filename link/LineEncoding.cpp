#include "link/LineEncoding.h"

#include "platform/text/TextToInt.h"

std::optional<std::string> EncodeCommandLine(std::string_view Text, TLineEndChoice LineEnd,
                                             TEscapeChoice Escapes) {
    std::string Line;
    Line.reserve(Text.size() + 2);
    Line.append(Text);
    // The line end goes on before the scan, so an escape's window can reach into it.
    if (LineEnd == TLineEndChoice::CrLf)
        Line.append("\r\n");
    if (Escapes == TEscapeChoice::SendAsTyped)
        return Line;

    // Every position where a full three-character window fits is examined (p <= length - 2,
    // counted from 1), so an escape that ends the line is decoded, and with the line end on, a
    // "$" typed last takes in the CR LF and fails. Each replacement shortens the working line by
    // two and the scan resumes after the decoded byte, so in terms of the original bytes the
    // window fits exactly while Read + 2 < size: decoding in one pass into the same buffer.
    const size_t Size = Line.size();
    size_t Read = 0;
    size_t Write = 0;
    while (Read + 2 < Size) {
        if (Line[Read] != '$') {
            Line[Write++] = Line[Read++];
            continue;
        }
        const int High = HexDigitValue(Line[Read + 1]);
        const int Low = HexDigitValue(Line[Read + 2]);
        if (High < 0 || Low < 0)
            return std::nullopt;
        Line[Write++] = static_cast<char>(High * 16 + Low);
        Read += 3;
    }
    while (Read < Size)
        Line[Write++] = Line[Read++];
    Line.resize(Write);
    return Line;
}

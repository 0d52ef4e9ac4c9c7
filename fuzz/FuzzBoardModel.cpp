// Drives the simulator's line splitter and board model with arbitrary bytes, cut into chunks of
// a size taken from the input, and checks what must hold for every input: no line longer than
// the limit comes out, no pin entry leaves 0 and 1, and every reply is a well-formed report.
#include "fuzz/FuzzCheck.h"
#include "sim/BoardModel.h"
#include "sim/CommandLineSplitter.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

bool IsReport(std::string_view Line) {
    // Records of kind letter, number and value, separated by single blanks.
    int Field = 0;
    size_t Start = 0;
    for (size_t I = 0; I <= Line.size(); ++I) {
        if (I < Line.size() && Line[I] != ' ')
            continue;
        const std::string_view Token = Line.substr(Start, I - Start);
        if (Token.empty())
            return false;
        if (Field % 3 == 0 ? Token.size() != 1 ||
                                 std::string_view("ADPR").find(Token[0]) == std::string_view::npos
                           : Token.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        ++Field;
        Start = I + 1;
    }
    return Field % 3 == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size == 0)
        return 0;
    const size_t ChunkSize = Data[0] % 16 + 1;
    std::string_view Stream(reinterpret_cast<const char*>(Data) + 1, Size - 1);
    TCommandLineSplitter Splitter;
    TBoardModel Model;
    while (!Stream.empty()) {
        const std::string_view Chunk = Stream.substr(0, ChunkSize);
        Stream.remove_prefix(Chunk.size());
        for (const std::string& Line : Splitter.Feed(Chunk)) {
            Require(Line.size() <= TCommandLineSplitter::MaxLineLength, "no line over the limit");
            Require(Line.find('\n') == std::string::npos, "no line feed inside a line");
            for (const std::string& Reply : Model.HandleLine(Line).Replies)
                Require(IsReport(Reply), "every reply a report line");
        }
        Require(Splitter.HeldSize() <= TCommandLineSplitter::MaxLineLength + 1,
                "the held rest within the limit");
    }
    for (const uint8_t Entry : Model.PinEntries())
        Require(Entry <= 1, "every pin entry 0 or 1");
    for (const std::string& Line : Model.ComposeFullReport())
        Require(IsReport(Line), "the full report well formed");
    return 0;
}

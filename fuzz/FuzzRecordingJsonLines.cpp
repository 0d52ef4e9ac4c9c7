// One JSON Lines object of a recording over any text: the reader takes it or refuses it with a
// reason, never anything else; a text that reads, written again inside a line of its own, reads
// the same; and an object the writer composes from any state and any line reads back as the
// event it was.
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzRecordingRow.h"
#include "recording/JsonLineReader.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
    try {
        const TRecordedEvent Event = ReadJsonLineEvent(Text);
        // A line as a file holds it reads as the object alone.
        if (Text.find_first_of("\r\n") == std::string_view::npos) {
            const TRecording File = ReadRecordingBytes(std::string(Text) + "\n", "fuzz.jsonl");
            Require(File.Events.size() <= 1 && !File.CutLastRow,
                    "an object that reads is one event of a file");
            Require(File.Events.empty() || File.Events[0] == Event,
                    "an object reads the same from a file");
        }
    } catch (const EJsonLineError& Error) {
        Require(*Error.what() != '\0', "a refusal says why");
    }

    TFuzzInput Input(Data, Size);
    const TFuzzRow Row = TakeFuzzRow(Input);
    std::string Line;
    AppendJsonLinesRow(Line, Row.Row());
    Require(Line.ends_with("\n") && Line.find('\n') == Line.size() - 1,
            "an object is one line, whatever the line it holds");
    Line.pop_back();
    Require(ReadJsonLineEvent(Line) == ExpectedEvent(Row),
            "a written object reads back as it was written");
    return 0;
}

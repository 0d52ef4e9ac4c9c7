// The CSV of a recording over any text: the row reader gives the same rows, and the same refusal,
// however its input is cut into chunks; the recording reader reads any text or refuses it with a
// line number within it; and a row the writer composes from any state and any line, the header
// before it, reads back as the event it was.
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzRecordingRow.h"
#include "recording/CsvRowReader.h"
#include "recording/RecordingReader.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

struct TRowsRead {
    // Each row's fields, the line it begins on, and whether it ended with the input.
    std::vector<std::tuple<std::vector<std::string>, int64_t, bool>> Rows;
    std::optional<std::tuple<int64_t, std::string, TCsvFault>> Refusal;

    bool operator==(const TRowsRead&) const = default;
};

TRowsRead ReadRows(std::string_view Text, size_t ChunkBytes) {
    std::istringstream Input{std::string(Text)};
    TCsvRowReader Reader(Input, ChunkBytes);
    TRowsRead Read;
    try {
        while (Reader.ReadRow()) {
            std::vector<std::string> Fields;
            for (size_t I = 0; I < Reader.FieldCount(); ++I)
                Fields.emplace_back(Reader.Field(I));
            Read.Rows.emplace_back(std::move(Fields), Reader.RowLine(), Reader.RowEndedByInput());
        }
    } catch (const ECsvError& Error) {
        Read.Refusal.emplace(Error.LineNumber(), Error.what(), Error.Fault());
    }
    return Read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TFuzzInput Input(Data, Size);
    const size_t Chunk = 1 + Input.TakeByte() % 64;
    const std::string_view Text = Input.Rest();

    const TRowsRead Whole = ReadRows(Text, Text.size() + 1);
    Require(ReadRows(Text, Chunk) == Whole, "the rows are the same however the input is cut");
    const int64_t Lines = 1 + std::count(Text.begin(), Text.end(), '\n');
    for (const auto& [Fields, Line, Ended] : Whole.Rows)
        Require(Line >= 1 && Line <= Lines, "a row begins on a line of the input");

    try {
        const TRecording Recording = ReadRecordingBytes(Text, "fuzz.csv");
        Require(!Recording.CutLastRow || (Recording.CutLastRow->LineNumber >= 1 &&
                                          Recording.CutLastRow->LineNumber <= Lines),
                "a cut last row is named by a line of the input");
    } catch (const ERecordingError& Error) {
        Require(Error.LineNumber() >= 1 && Error.LineNumber() <= Lines,
                "a refusal names a line of the input");
    }

    // The same bytes as the parts of a row, written and read back.
    TFuzzInput RowInput(Data, Size);
    const TFuzzRow Row = TakeFuzzRow(RowInput);
    std::string File = CsvHeaderRow();
    AppendCsvRow(File, Row.Row());
    Require(File.ends_with("\r\n"), "a row ends with CR LF");
    const TRecording Back = ReadRecordingBytes(File, "fuzz.csv");
    Require(Back.Events.size() == 1 && !Back.CutLastRow, "a written row reads back as one row");
    Require(Back.Events[0] == ExpectedEvent(Row), "a written row reads back as it was written");
    return 0;
}

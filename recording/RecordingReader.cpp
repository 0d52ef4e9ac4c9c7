#include "recording/RecordingReader.h"

#include "platform/text/Utf8.h"
#include "recording/CsvRowReader.h"
#include "recording/JsonLineReader.h"
#include "recording/TimeText.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <span>
#include <sstream>
#include <string_view>

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

std::string Quoted(std::string_view Text) {
    constexpr std::size_t Shown = 40;
    std::string Result = "\"";
    Result.append(Text.substr(0, Shown));
    if (Text.size() > Shown)
        Result += "...";
    Result += '"';
    return Result;
}

std::string LowerExtension(const std::filesystem::path& File) {
    std::string Extension = File.extension().string();
    std::transform(Extension.begin(), Extension.end(), Extension.begin(),
                   [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    return Extension;
}

// The file's first line (at most its first 4 KiB), its byte-order mark removed.
std::string ReadFirstLine(std::istream& Input) {
    std::string Head(4096, '\0');
    Input.read(Head.data(), static_cast<std::streamsize>(Head.size()));
    Head.resize(static_cast<std::size_t>(Input.gcount()));
    Input.clear();
    Input.seekg(0);
    if (Head.starts_with(ByteOrderMark))
        Head.erase(0, ByteOrderMark.size());
    return Head.substr(0, Head.find_first_of("\r\n"));
}

TRecordingFileFormat ChooseFormat(const std::filesystem::path& File, std::istream& Input) {
    const std::string Extension = LowerExtension(File);
    if (Extension == ".csv")
        return TRecordingFileFormat::Csv;
    if (Extension == ".jsonl" || Extension == ".json")
        return TRecordingFileFormat::JsonLines;
    if (Extension == ".txt")
        return TRecordingFileFormat::PlainLines;
    const std::string First = ReadFirstLine(Input);
    if (First.starts_with('{'))
        return TRecordingFileFormat::JsonLines;
    // A header with a fault in it is still a header: it is refused as such, not sent as a line.
    if (First.starts_with("time,"))
        return TRecordingFileFormat::Csv;
    return TRecordingFileFormat::PlainLines;
}

template <typename TInt> std::optional<TInt> ParseWhole(std::string_view Text) {
    // Most cells are a few plain digits: read at once, without the general parser's set-up.
    if (!Text.empty() && Text.size() <= 9) {
        int64_t Value = 0;
        bool Digits = true;
        for (const char C : Text) {
            Digits = Digits && C >= '0' && C <= '9';
            Value = Value * 10 + (C - '0');
        }
        if (Digits)
            return Value <= std::numeric_limits<TInt>::max() ? std::optional<TInt>(Value)
                                                             : std::nullopt;
    }
    TInt Value{};
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    if (Error != std::errc{} || End != Text.data() + Text.size())
        return std::nullopt;
    return Value;
}

std::optional<double> ParseSeconds(std::string_view Text) {
    double Value = 0;
    const auto [End, Error] =
        std::from_chars(Text.data(), Text.data() + Text.size(), Value, std::chars_format::fixed);
    if (Error != std::errc{} || End != Text.data() + Text.size() || !std::isfinite(Value))
        return std::nullopt;
    return Value;
}

class TCsvRecordingReader {
public:
    // FileBytes: the size of the whole input, where it is known.
    TCsvRecordingReader(const std::filesystem::path& File, std::istream& Input,
                        std::optional<uint64_t> FileBytes)
        : FFile(File), FRows(Input, ChunkFor(FileBytes)), FFileBytes(FileBytes) {}

    TRecording Read() {
        TRecording Recording;
        Recording.Format = TRecordingFileFormat::Csv;
        ReadHeader();
        const uint64_t HeaderBytes = FRows.BytesRead();
        while (ReadRow(Recording)) {
            if (FRows.RowEndedByInput() && FRows.FieldCount() < RecordingColumns.size()) {
                Recording.CutLastRow = {FRows.RowLine(),
                                        "the last row is cut short: " + ColumnCount()};
                break;
            }
            Recording.Events.push_back(ReadEvent());
            // The rows so far tell how many the file holds: room for them all at once
            // spares a long recording its copies as the list grows.
            if (Recording.Events.size() == RowsToMeasure)
                ReserveForFile(Recording, FRows.BytesRead() - HeaderBytes);
        }
        return Recording;
    }

private:
    static constexpr std::size_t RowsToMeasure = 1000;

    // A megabyte at a time, or the whole of a smaller input at once.
    static std::size_t ChunkFor(std::optional<uint64_t> FileBytes) {
        constexpr std::size_t Chunk = std::size_t{1} << 20;
        return FileBytes && *FileBytes < Chunk ? static_cast<std::size_t>(*FileBytes) + 1 : Chunk;
    }

    // The next row; false at the end, and at a last row cut inside its quoted field, which is
    // noted in Recording.
    bool ReadRow(TRecording& Recording) {
        try {
            return FRows.ReadRow();
        } catch (const ECsvError& Error) {
            if (Error.Fault() != TCsvFault::CutAtTheEnd)
                throw ERecordingError(FFile, Error.LineNumber(), Error.what());
            Recording.CutLastRow = {Error.LineNumber(),
                                    std::string("the last row is cut short: ") + Error.what()};
            return false;
        }
    }

    std::string ColumnCount() const {
        return std::to_string(FRows.FieldCount()) + " of " +
               std::to_string(RecordingColumns.size()) + " columns";
    }

    void ReserveForFile(TRecording& Recording, uint64_t RowBytes) const {
        if (!FFileBytes || RowBytes == 0)
            return;
        const double Rows = static_cast<double>(*FFileBytes) / static_cast<double>(RowBytes) *
                            static_cast<double>(RowsToMeasure);
        Recording.Events.reserve(static_cast<std::size_t>(Rows * 1.02) + RowsToMeasure);
    }

    [[noreturn]] void Fail(const std::string& Reason) const {
        throw ERecordingError(FFile, FRows.RowLine(), Reason);
    }

    void ReadHeader() {
        bool Read = false;
        try {
            Read = FRows.ReadRow();
        } catch (const ECsvError& Error) {
            throw ERecordingError(FFile, Error.LineNumber(), Error.what());
        }
        if (!Read)
            throw ERecordingError(FFile, 1, "the file is empty: no header row");
        for (std::size_t I = 0; I < RecordingColumns.size(); ++I) {
            if (I >= FRows.FieldCount())
                Fail("the header row ends after " + std::to_string(I) + " columns; column " +
                     std::to_string(I + 1) + " must be \"" + std::string(RecordingColumns[I]) +
                     "\"");
            std::string_view Name = FRows.Field(I);
            if (I == 0 && Name.starts_with(ByteOrderMark))
                Name.remove_prefix(ByteOrderMark.size());
            if (Name != RecordingColumns[I])
                Fail("header column " + std::to_string(I + 1) + " is " + Quoted(Name) +
                     " where \"" + std::string(RecordingColumns[I]) + "\" is due");
        }
        if (FRows.FieldCount() > RecordingColumns.size())
            Fail("the header row has " + std::to_string(FRows.FieldCount()) + " columns, not " +
                 std::to_string(RecordingColumns.size()));
    }

    [[noreturn]] void FailValue(std::size_t Column, const char* Expected) const {
        Fail("column " + std::string(RecordingColumns[Column]) + ": " +
             Quoted(FRows.Field(Column)) + " is not " + Expected);
    }

    TRecordedEvent ReadEvent() const {
        if (FRows.FieldCount() != RecordingColumns.size())
            Fail("the row has " + ColumnCount());
        TRecordedEvent Event;
        if (const std::string_view Time = FRows.Field(RecordingTimeColumn); !Time.empty()) {
            Event.UtcMs = ParseUtcTime(Time);
            if (!Event.UtcMs)
                FailValue(RecordingTimeColumn, "a UTC time such as 2026-12-21T14:03:05.123Z");
        }
        if (const std::string_view Elapsed = FRows.Field(RecordingElapsedColumn);
            !Elapsed.empty()) {
            Event.ElapsedS = ParseSeconds(Elapsed);
            if (!Event.ElapsedS)
                FailValue(RecordingElapsedColumn, "a number of seconds");
        }
        const auto Kind = RecordingEventFromName(FRows.Field(RecordingEventColumn));
        if (!Kind)
            FailValue(RecordingEventColumn, "line, connected, disconnected or bad-report");
        Event.Event = *Kind;
        for (std::size_t I = 0; I < Event.Analog.size(); ++I) {
            const std::size_t Column = RecordingFirstAnalogColumn + I;
            if (const std::string_view Text = FRows.Field(Column); !Text.empty()) {
                Event.Analog[I] = ParseWhole<int32_t>(Text);
                if (!Event.Analog[I])
                    FailValue(Column, "a whole number of 32 bits");
            }
        }
        for (std::size_t I = 0; I < Event.Pins.size(); ++I) {
            const std::size_t Column = RecordingFirstPinColumn + I;
            if (const std::string_view Text = FRows.Field(Column); !Text.empty()) {
                Event.Pins[I] = ParseWhole<uint8_t>(Text);
                if (!Event.Pins[I])
                    FailValue(Column, "a whole number from 0 to 255");
            }
        }
        auto Line = Utf8ToLatin1(FRows.Field(RecordingLineColumn));
        if (!Line)
            Fail("column line is not UTF-8 text");
        Event.Line = std::move(*Line);
        return Event;
    }

    const std::filesystem::path& FFile;
    TCsvRowReader FRows;
    std::optional<uint64_t> FFileBytes;
};

class TJsonLinesReader {
public:
    TJsonLinesReader(const std::filesystem::path& File, std::istream& Input)
        : FFile(File), FInput(Input) {}

    TRecording Read() {
        TRecording Recording;
        Recording.Format = TRecordingFileFormat::JsonLines;
        std::string Text;
        while (std::getline(FInput, Text)) {
            ++FLine;
            // No LF after it: the input ended inside the line.
            const bool Ended = !FInput.eof();
            if (!Text.empty() && Text.back() == '\r')
                Text.pop_back();
            if (FLine == 1 && Text.starts_with(ByteOrderMark))
                Text.erase(0, ByteOrderMark.size());
            if (Text.empty())
                continue;
            try {
                Recording.Events.push_back(ReadJsonLineEvent(Text));
            } catch (const EJsonLineError& Error) {
                if (Ended)
                    Fail(Error.what());
                Recording.CutLastRow = {FLine,
                                        std::string("the last line is cut short: ") + Error.what()};
            }
        }
        if (FInput.bad())
            throw ERecordingError(FFile, FLine, "the file could not be read");
        return Recording;
    }

private:
    [[noreturn]] void Fail(const std::string& Reason) const {
        throw ERecordingError(FFile, FLine, Reason);
    }

    const std::filesystem::path& FFile;
    std::istream& FInput;
    int64_t FLine = 0;
};

TRecording ReadPlainLines(const std::filesystem::path& File, std::istream& Input) {
    TRecording Recording;
    Recording.Format = TRecordingFileFormat::PlainLines;
    std::string Text;
    while (std::getline(Input, Text)) {
        if (!Text.empty() && Text.back() == '\r')
            Text.pop_back();
        TRecordedEvent& Event = Recording.Events.emplace_back();
        Event.Line = std::move(Text);
        Text = {};
    }
    if (Input.bad())
        throw ERecordingError(File, static_cast<int64_t>(Recording.Events.size()),
                              "the file could not be read");
    return Recording;
}

std::string DescribeFault(const std::filesystem::path& File, int64_t LineNumber,
                          const std::string& Reason) {
    std::string Text = File.string();
    if (LineNumber > 0)
        Text += ":" + std::to_string(LineNumber);
    return Text + ": " + Reason;
}

} // namespace

ERecordingError::ERecordingError(const std::filesystem::path& File, int64_t LineNumber,
                                 const std::string& Reason)
    : std::runtime_error(DescribeFault(File, LineNumber, Reason)), FLineNumber(LineNumber) {}

std::string DescribeCutLastRow(const std::filesystem::path& File, const TCutLastRow& Cut) {
    return DescribeFault(File, Cut.LineNumber, Cut.Reason + "; it was left out");
}

namespace {

TRecording ReadRecordingFrom(const std::filesystem::path& File, std::istream& Input,
                             std::optional<uint64_t> Bytes) {
    switch (ChooseFormat(File, Input)) {
    case TRecordingFileFormat::Csv:
        return TCsvRecordingReader(File, Input, Bytes).Read();
    case TRecordingFileFormat::JsonLines:
        return TJsonLinesReader(File, Input).Read();
    case TRecordingFileFormat::PlainLines:
        break;
    }
    return ReadPlainLines(File, Input);
}

} // namespace

TRecording ReadRecording(const std::filesystem::path& File) {
    std::ifstream Input(File, std::ios::binary);
    if (!Input)
        throw ERecordingError(File, 0, std::string("cannot open: ") + std::strerror(errno));
    std::error_code Error;
    const uintmax_t Size = std::filesystem::file_size(File, Error);
    return ReadRecordingFrom(File, Input, Error ? std::nullopt : std::optional<uint64_t>(Size));
}

TRecording ReadRecordingBytes(std::string_view Bytes, const std::filesystem::path& Name) {
    std::istringstream Input{std::string(Bytes), std::ios::binary};
    return ReadRecordingFrom(Name, Input, Bytes.size());
}

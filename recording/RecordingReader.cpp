/*
 * Turns a recording in any of three formats into a series of events. TRecordingStream opens the
 * input, has ChooseFormat decide from the name or the first line, and passes each call on to one
 * TRecordingFormatReader, which pulls rows or lines through a buffer and fills the caller's event.
 * A fault inside the recording is thrown as ERecordingError with its line, but a CSV row or JSON
 * line cut off at the end of the input is noted in FCutLastRow and ends the series quietly. That
 * note is therefore worth reading only after Next has returned false. ReadWhole drives the same
 * stream to collect all events at once.
 */
#include "recording/RecordingReader.h"

#include "platform/text/Utf8.h"
#include "recording/CsvRowReader.h"
#include "recording/InputBuffer.h"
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

// Text from the file for use in a message, cut to its first 40 bytes so that a huge cell does not
// swamp it.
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
    // The lambda takes an unsigned char because tolower is undefined for negative values, which a
    // plain char may hold.
    std::transform(Extension.begin(), Extension.end(), Extension.begin(),
                   [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    return Extension;
}

// The file's first line (at most its first 4 KiB), its byte-order mark removed.
std::string ReadFirstLine(std::istream& Input) {
    std::string Head(4096, '\0');
    Input.read(Head.data(), static_cast<std::streamsize>(Head.size()));
    Head.resize(static_cast<std::size_t>(Input.gcount()));
    // A file shorter than 4 KiB leaves the stream in a failed state, in which seekg does nothing,
    // so the state is cleared first. Going back to the start lets the chosen reader see the first
    // line again, byte-order mark included.
    Input.clear();
    Input.seekg(0);
    if (Head.starts_with(ByteOrderMark))
        Head.erase(0, ByteOrderMark.size());
    return Head.substr(0, Head.find_first_of("\r\n"));
}

// A known extension decides without touching the input; only for other names is the first line
// looked at. What is neither an object nor a CSV header, an empty file included, counts as plain
// lines.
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

// A whole number that takes up all of Text and fits TInt, or nothing. For uint8_t, "255" gives 255
// and "256" nothing; "12x" fails for any type, as does "+5".
template <typename TInt> std::optional<TInt> ParseWhole(std::string_view Text) {
    // Most cells are a few plain digits: read at once, without the general parser's set-up.
    if (!Text.empty() && Text.size() <= 9) {
        int64_t Value = 0;
        bool Digits = true;
        for (const char C : Text) {
            // The sum goes on after a character that is not a digit, which does no harm: nine
            // characters cannot overflow 64 bits, and the value is then dropped.
            Digits = Digits && C >= '0' && C <= '9';
            Value = Value * 10 + (C - '0');
        }
        if (Digits)
            return Value <= std::numeric_limits<TInt>::max() ? std::optional<TInt>(Value)
                                                             : std::nullopt;
    }
    // Reached by longer texts and by those with a sign: "-5" is read for a signed type and refused
    // for an unsigned one.
    TInt Value{};
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    if (Error != std::errc{} || End != Text.data() + Text.size())
        return std::nullopt;
    return Value;
}

std::optional<double> ParseSeconds(std::string_view Text) {
    double Value = 0;
    // The fixed format knows no exponent: "1e3" stops at the e, leaves text over and is refused.
    // "inf" and "nan" are still accepted by from_chars, hence the test for a finite value.
    const auto [End, Error] =
        std::from_chars(Text.data(), Text.data() + Text.size(), Value, std::chars_format::fixed);
    if (Error != std::errc{} || End != Text.data() + Text.size() || !std::isfinite(Value))
        return std::nullopt;
    return Value;
}

// The lines of a file, a buffer at a time; a line is handed out without its LF.
class TLineReader {
public:
    TLineReader(std::istream& Input, std::size_t ChunkBytes, TInputEnd End)
        : FInput(Input, ChunkBytes, End) {}

    // False at the end of the input (of what it holds so far, where it may grow: a line not yet
    // ended is kept for the next call).
    bool ReadLine(std::string_view& Line) {
        for (;;) {
            // Fetched anew on each pass, because ReadMore moves the waiting bytes and may
            // reallocate the buffer. The search for the LF starts again at the line's beginning.
            const char* const Begin = FInput.Begin();
            const auto Waiting = static_cast<std::size_t>(FInput.End() - Begin);
            const auto* Feed = static_cast<const char*>(std::memchr(Begin, '\n', Waiting));
            if (Feed != nullptr) {
                Line = std::string_view(Begin, static_cast<std::size_t>(Feed - Begin));
                // The LF is taken along with the line but is not part of it. The view stays good
                // only until the next call, which may read more and overwrite it.
                FInput.TakeTo(Feed + 1);
                FLineEnded = true;
                return true;
            }
            if (FInput.ReadMore())
                continue;
            if (FInput.InputEnd() == TInputEnd::MayGrow || Waiting == 0)
                return false;
            // The last line, with no line end.
            Line = std::string_view(Begin, Waiting);
            FInput.TakeTo(FInput.End());
            FLineEnded = false;
            return true;
        }
    }

    bool Failed() const { return FInput.Failed(); }
    // Whether the line last read had its LF; only the input's last line may lack it.
    bool LineEnded() const { return FLineEnded; }
    // Counts the bytes of the lines handed out, while BytesFromInput also counts what was read
    // ahead, up to a whole chunk more.
    uint64_t BytesRead() const { return FInput.BytesTaken(); }
    uint64_t BytesFromInput() const { return FInput.BytesRead(); }

private:
    TInputBuffer FInput;
    bool FLineEnded = true;
};

// A megabyte at a time, or the whole of a smaller input at once.
std::size_t ChunkFor(std::optional<uint64_t> InputBytes) {
    constexpr std::size_t Chunk = std::size_t{1} << 20;
    // One byte more than the size leaves room after the last byte, so the read that finds the end
    // does not double the buffer: 500 bytes get a buffer of 501. It also keeps the size above zero
    // for an empty input.
    return InputBytes && *InputBytes < Chunk ? static_cast<std::size_t>(*InputBytes) + 1 : Chunk;
}

} // namespace

// What TRecordingStream needs of a format. Next fills the event and returns true, or returns false
// when there is nothing more to hand out; an implementation that leaves out a cut last row sets
// FCutLastRow before it returns false. The input is held by reference in the derived readers, so
// the stream must outlive them.
class TRecordingFormatReader {
public:
    TRecordingFormatReader(const std::filesystem::path& File, TRecordingFileFormat Format)
        : FFile(File), FFormat(Format) {}
    virtual ~TRecordingFormatReader() = default;
    TRecordingFormatReader(const TRecordingFormatReader&) = delete;
    TRecordingFormatReader& operator=(const TRecordingFormatReader&) = delete;

    TRecordingFileFormat Format() const { return FFormat; }
    // Event may be one the caller has used before, so an implementation has to set or clear all
    // its fields. Fields lets a caller do with less than the whole event; the CSV reader is the
    // one that makes use of it.
    virtual bool Next(TRecordedEvent& Event, TRecordingFields Fields) = 0;
    virtual uint64_t BytesRead() const = 0;
    virtual uint64_t BytesFromFile() const = 0;
    const std::optional<TCutLastRow>& CutLastRow() const { return FCutLastRow; }

protected:
    const std::filesystem::path FFile;
    std::optional<TCutLastRow> FCutLastRow;

private:
    TRecordingFileFormat FFormat;
};

namespace {

// Reads the header on the first call of Next rather than when it is made, so that a file still
// being written may get its header later. From then on, each CSV row gives one event.
class TCsvRecordingReader : public TRecordingFormatReader {
public:
    // InputBytes: the size of the whole input, where it is known and final.
    TCsvRecordingReader(const std::filesystem::path& File, std::istream& Input, TInputEnd End,
                        std::optional<uint64_t> InputBytes)
        : TRecordingFormatReader(File, TRecordingFileFormat::Csv), FInputEnd(End),
          FRows(Input, ChunkFor(InputBytes), End) {}

    bool Next(TRecordedEvent& Event, TRecordingFields Fields) override {
        try {
            if (!FHeaderRead) {
                if (!FRows.ReadRow()) {
                    // FHeaderRead stays false, so the next call tries the header again.
                    if (FInputEnd == TInputEnd::MayGrow)
                        return false;
                    throw ERecordingError(FFile, 1, "the file is empty: no header row");
                }
                ReadHeader();
                FHeaderRead = true;
            }
            if (!FRows.ReadRow())
                return false;
            // A row with too few columns is taken as cut short only if the input ended it: 20 of
            // 34 columns without a line end is noted, while the same row with a line end is an
            // error in ReadEvent. Where the input may grow, such a row is not handed out yet, so
            // this does not arise.
            if (FRows.RowEndedByInput() && FRows.FieldCount() < RecordingColumns.size()) {
                FCutLastRow = {FRows.RowLine(), "the last row is cut short: " + ColumnCount()};
                return false;
            }
            ReadEvent(Event, Fields);
            return true;
        } catch (const ECsvError& Error) {
            // Only a data row may be cut short. A fault in the header, or one that an interrupted
            // writer would not leave, is thrown with the file's name added.
            if (!FHeaderRead || Error.Fault() != TCsvFault::CutAtTheEnd)
                throw ERecordingError(FFile, Error.LineNumber(), Error.what());
            FCutLastRow = {Error.LineNumber(),
                           std::string("the last row is cut short: ") + Error.what()};
            return false;
        }
    }
    uint64_t BytesRead() const override { return FRows.BytesRead(); }
    uint64_t BytesFromFile() const override { return FRows.BytesFromInput(); }

private:
    [[noreturn]] void Fail(const std::string& Reason) const {
        throw ERecordingError(FFile, FRows.RowLine(), Reason);
    }

    std::string ColumnCount() const {
        return std::to_string(FRows.FieldCount()) + " of " +
               std::to_string(RecordingColumns.size()) + " columns";
    }

    // The names must match RecordingColumns one by one and in order, because ReadEvent later finds
    // its cells by fixed index and not by name.
    void ReadHeader() {
        for (std::size_t I = 0; I < RecordingColumns.size(); ++I) {
            if (I >= FRows.FieldCount())
                Fail("the header row ends after " + std::to_string(I) + " columns; column " +
                     std::to_string(I + 1) + " must be \"" + std::string(RecordingColumns[I]) +
                     "\"");
            std::string_view Name = FRows.Field(I);
            // The row reader knows nothing of byte-order marks and leaves one at the front of the
            // first name. Columns are counted from 1 in the messages, from 0 here.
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

    void ReadEvent(TRecordedEvent& Event, TRecordingFields Fields) const {
        // Has to come first: Field does not check its index, and the code below reads up to the
        // last column.
        if (FRows.FieldCount() != RecordingColumns.size())
            Fail("the row has " + ColumnCount());
        // An empty cell means there is no value, and the event may still hold the row before, so
        // each field is cleared before its cell is looked at.
        Event.UtcMs.reset();
        if (const std::string_view Time = FRows.Field(RecordingTimeColumn); !Time.empty()) {
            Event.UtcMs = ParseUtcTime(Time);
            if (!Event.UtcMs)
                FailValue(RecordingTimeColumn, "a UTC time such as 2026-12-21T14:03:05.123Z");
        }
        Event.ElapsedS.reset();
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
        Event.Analog.fill(std::nullopt);
        Event.Pins.fill(std::nullopt);
        Event.Line.clear();
        // For Places the time, the elapsed seconds and the event are enough. The other cells are
        // then neither converted nor checked, so a fault in them goes unreported, and their fields
        // stay empty.
        if (Fields == TRecordingFields::Places)
            return;
        for (std::size_t I = 0; I < Event.Analog.size(); ++I) {
            const std::size_t Column = RecordingFirstAnalogColumn + I;
            if (const std::string_view Text = FRows.Field(Column); !Text.empty()) {
                Event.Analog[I] = ParseWhole<int32_t>(Text);
                // The cell was not empty, so no value here means text that is not a number or does
                // not fit, such as 2147483648.
                if (!Event.Analog[I])
                    FailValue(Column, "a whole number of 32 bits");
            }
        }
        for (std::size_t I = 0; I < Event.Pins.size(); ++I) {
            const std::size_t Column = RecordingFirstPinColumn + I;
            if (const std::string_view Text = FRows.Field(Column); !Text.empty()) {
                // The type sets the range: "256" and "-1" both come back without a value.
                Event.Pins[I] = ParseWhole<uint8_t>(Text);
                if (!Event.Pins[I])
                    FailValue(Column, "a whole number from 0 to 255");
            }
        }
        auto Line = Utf8ToLatin1(FRows.Field(RecordingLineColumn));
        if (!Line)
            Fail("column line is not UTF-8 text");
        Event.Line = std::move(*Line);
    }

    TInputEnd FInputEnd;
    TCsvRowReader FRows;
    bool FHeaderRead = false;
};

class TJsonLinesReader : public TRecordingFormatReader {
public:
    TJsonLinesReader(const std::filesystem::path& File, std::istream& Input, TInputEnd End,
                     std::optional<uint64_t> InputBytes)
        : TRecordingFormatReader(File, TRecordingFileFormat::JsonLines),
          FLines(Input, ChunkFor(InputBytes), End) {}

    // Fields is ignored: the whole object is read either way. Blank lines are skipped but still
    // counted, so that FLine is the line number an editor would show.
    bool Next(TRecordedEvent& Event, TRecordingFields) override {
        std::string_view Text;
        while (FLines.ReadLine(Text)) {
            ++FLine;
            // Lines are split at the LF alone, so one from a CR LF file still ends in its CR.
            if (!Text.empty() && Text.back() == '\r')
                Text.remove_suffix(1);
            if (FLine == 1 && Text.starts_with(ByteOrderMark))
                Text.remove_prefix(ByteOrderMark.size());
            if (Text.empty())
                continue;
            try {
                Event = ReadJsonLineEvent(Text);
            } catch (const EJsonLineError& Error) {
                // A line that has its LF was written to the end, so a fault in it is a real one
                // and is thrown. Without the LF, the fault is put down to a writer that stopped
                // part way, and the line is left out.
                if (FLines.LineEnded())
                    throw ERecordingError(FFile, FLine, Error.what());
                FCutLastRow = {FLine, std::string("the last line is cut short: ") + Error.what()};
                return false;
            }
            return true;
        }
        // ReadLine returns false for a read error as well as for the end, and only this test tells
        // them apart.
        if (FLines.Failed())
            throw ERecordingError(FFile, FLine, "the file could not be read");
        return false;
    }
    uint64_t BytesRead() const override { return FLines.BytesRead(); }
    uint64_t BytesFromFile() const override { return FLines.BytesFromInput(); }

private:
    TLineReader FLines;
    int64_t FLine = 0;
};

// Each line becomes an event of its own, empty lines included, with nothing but its text set.
// There is no format to break, so a read error is the only fault and no last line is reported as
// cut short.
class TPlainLinesReader : public TRecordingFormatReader {
public:
    TPlainLinesReader(const std::filesystem::path& File, std::istream& Input, TInputEnd End,
                      std::optional<uint64_t> InputBytes)
        : TRecordingFormatReader(File, TRecordingFileFormat::PlainLines),
          FLines(Input, ChunkFor(InputBytes), End) {}

    bool Next(TRecordedEvent& Event, TRecordingFields) override {
        std::string_view Text;
        if (!FLines.ReadLine(Text)) {
            if (FLines.Failed())
                throw ERecordingError(FFile, FLine, "the file could not be read");
            return false;
        }
        ++FLine;
        if (!Text.empty() && Text.back() == '\r')
            Text.remove_suffix(1);
        // Starting from a fresh event drops whatever the caller's event held before.
        Event = TRecordedEvent{};
        Event.Line.assign(Text);
        return true;
    }
    uint64_t BytesRead() const override { return FLines.BytesRead(); }
    uint64_t BytesFromFile() const override { return FLines.BytesFromInput(); }

private:
    TLineReader FLines;
    int64_t FLine = 0;
};

// Puts the place in front of the reason, as in "run.csv:7: reason". A line number of 0 stands for
// the file as a whole and is left out.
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

// The file is opened as binary so that line ends arrive untranslated and the byte counts agree
// with the file's size.
TRecordingStream::TRecordingStream(const std::filesystem::path& File, TInputEnd End)
    : FInput(std::make_unique<std::ifstream>(File, std::ios::binary)) {
    if (!*FInput)
        throw ERecordingError(File, 0, std::string("cannot open: ") + std::strerror(errno));
    std::optional<uint64_t> Bytes;
    std::error_code Error;
    // The size is passed on only for an input that is final; for one that grows it would soon be
    // out of date. The overload with an error code does not throw, so a file whose size cannot be
    // had is still read, just without a known size.
    if (const uintmax_t Size = std::filesystem::file_size(File, Error);
        !Error && End == TInputEnd::Final)
        Bytes = Size;
    Open(File, End, Bytes);
}

TRecordingStream::TRecordingStream(std::unique_ptr<std::istream> Input,
                                   const std::filesystem::path& Name, std::optional<uint64_t> Bytes)
    : FInput(std::move(Input)) {
    Open(Name, TInputEnd::Final, Bytes);
}

// Shared by both constructors, and needs FInput to be set. ChooseFormat may read from the input
// but rewinds it, so the reader starts at the first byte. The readers do not read while they are
// made, so a fault in the contents first shows in Next.
void TRecordingStream::Open(const std::filesystem::path& Name, TInputEnd End,
                            std::optional<uint64_t> Bytes) {
    FInputBytes = Bytes;
    switch (ChooseFormat(Name, *FInput)) {
    case TRecordingFileFormat::Csv:
        FReader = std::make_unique<TCsvRecordingReader>(Name, *FInput, End, Bytes);
        break;
    case TRecordingFileFormat::JsonLines:
        FReader = std::make_unique<TJsonLinesReader>(Name, *FInput, End, Bytes);
        break;
    case TRecordingFileFormat::PlainLines:
        FReader = std::make_unique<TPlainLinesReader>(Name, *FInput, End, Bytes);
        break;
    }
}

// Defined here because FReader can only be deleted where TRecordingFormatReader is a complete
// type.
TRecordingStream::~TRecordingStream() = default;

TRecordingFileFormat TRecordingStream::Format() const {
    return FReader->Format();
}

bool TRecordingStream::Next(TRecordedEvent& Event, TRecordingFields Fields) {
    return FReader->Next(Event, Fields);
}

const std::optional<TCutLastRow>& TRecordingStream::CutLastRow() const {
    return FReader->CutLastRow();
}

// Empty for an input that may grow or whose size is not known, so callers cannot count on it.
std::optional<uint64_t> TRecordingStream::InputBytes() const {
    return FInputBytes;
}

uint64_t TRecordingStream::BytesRead() const {
    return FReader->BytesRead();
}

uint64_t TRecordingStream::BytesFromFile() const {
    return FReader->BytesFromFile();
}

namespace {

TRecording ReadWhole(TRecordingStream& Stream) {
    // The rows so far tell how many the input holds: room for them all at once spares a long
    // recording its copies as the list grows.
    constexpr std::size_t RowsToMeasure = 1000;
    TRecording Recording;
    Recording.Format = Stream.Format();
    TRecordedEvent Event;
    while (Stream.Next(Event)) {
        // Moving from the event and handing it to Next again is fine, as each reader sets all its
        // fields anew.
        Recording.Events.push_back(std::move(Event));
        const std::optional<uint64_t> Bytes = Stream.InputBytes();
        // Runs once, at the thousandth row, and takes the rest to be of like length. If 1000 rows
        // took 100,000 of 10,000,000 bytes, room is made for 100 * 1000 * 1.02 + 1000 = 103,000
        // events. BytesRead counts only the rows taken; with the bytes read ahead included, the
        // guess would come out far too low.
        if (Recording.Events.size() == RowsToMeasure && Bytes && Stream.BytesRead() > 0)
            Recording.Events.reserve(static_cast<std::size_t>(
                static_cast<double>(*Bytes) / static_cast<double>(Stream.BytesRead()) *
                    RowsToMeasure * 1.02 +
                RowsToMeasure));
    }
    // Fetched after the loop, because it is set by the call of Next that ends it.
    Recording.CutLastRow = Stream.CutLastRow();
    return Recording;
}

} // namespace

TRecording ReadRecording(const std::filesystem::path& File) {
    TRecordingStream Stream(File);
    return ReadWhole(Stream);
}

// The bytes are copied into the stream, so they need not outlive the call. Name need not exist as
// a file: its extension helps to choose the format, and messages carry it.
TRecording ReadRecordingBytes(std::string_view Bytes, const std::filesystem::path& Name) {
    TRecordingStream Stream(
        std::make_unique<std::istringstream>(std::string(Bytes), std::ios::binary), Name,
        Bytes.size());
    return ReadWhole(Stream);
}

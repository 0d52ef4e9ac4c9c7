// Reads a recording back: the CSV or the JSON Lines that boardctl record writes (chosen by the
// file's extension, else by its content), or a plain text file of lines, every one a line event
// without a time; into memory whole, or one event at a time from a file of any length, also
// from one that is still being written. Reading only: what to do with the events is the caller's.
#pragma once

#include "recording/InputEnd.h"
#include "recording/RecordingFormat.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// One row of a recording. Every value is optional: a plain text file has no times, and a board
// state entry is empty until the board has reported it.
struct TRecordedEvent {
    // UTC, milliseconds since 1970-01-01.
    std::optional<int64_t> UtcMs;
    // Seconds since the recording started, from a monotonic clock.
    std::optional<double> ElapsedS;
    TRecordingEvent Event = TRecordingEvent::Line;
    std::array<std::optional<int32_t>, 6> Analog{};
    // D0..D13, P0..P7, R0, R1: the board state's order.
    std::array<std::optional<uint8_t>, 24> Pins{};
    // The line's bytes as the board sent them, without the line end.
    std::string Line;

    bool operator==(const TRecordedEvent&) const = default;
};

// The last row of a file whose writer stopped part way through it (a recorder killed mid-write),
// left out of the events: the line it begins on and what is missing.
struct TCutLastRow {
    int64_t LineNumber = 0;
    std::string Reason;

    bool operator==(const TCutLastRow&) const = default;
};

struct TRecording {
    TRecordingFileFormat Format = TRecordingFileFormat::Csv;
    std::vector<TRecordedEvent> Events;
    std::optional<TCutLastRow> CutLastRow;

    bool operator==(const TRecording&) const = default;
};

// A recording that cannot be read; the message names the file and, where it applies, the line.
class ERecordingError : public std::runtime_error {
public:
    // LineNumber 0: the fault is the file's as a whole (it cannot be opened, say).
    ERecordingError(const std::filesystem::path& File, int64_t LineNumber,
                    const std::string& Reason);
    int64_t LineNumber() const { return FLineNumber; }

private:
    int64_t FLineNumber;
};

// The format: ".csv", ".jsonl" (or ".json") and ".txt" by extension; otherwise JSON Lines when
// the first byte is "{", CSV when the first line is the recording's header row, plain lines
// else. A CSV file with a UTF-8 byte-order mark is read as well.
//
// CSV: the header row must be exactly RecordingColumns; every row has all 34 fields; the time
// is ISO 8601 UTC with a fraction of 1 to 9 digits (milliseconds in practice) and "Z"; the line
// column's UTF-8 becomes Latin-1 bytes (a character beyond U+00FF becomes "?", as the window
// sends it). JSON Lines: one object a line with the keys of the format header; "event" is
// "line" and "elapsed_s" empty when missing, so the output of boardctl watch --json reads too;
// "records" is not read (the "state" says it all). Plain: each line, less its LF or CR LF, is a
// line event as it stands, bytes unchanged. Empty lines of a CSV or JSON Lines file are skipped.
// A last row that a writer stopped part way through is left out, and said in CutLastRow: a CSV
// row without its line end that has fewer than 34 fields, whose quoted field is still open on its
// own line at the end, or that ends in the CR of its CR LF; a JSON Lines line without its line
// end that is no whole object. Throws ERecordingError on anything else.
TRecording ReadRecording(const std::filesystem::path& File);

// The same from the bytes of a file; Name chooses the format as a file's name does (its
// extension; none: by the content), and names the file in the messages.
TRecording ReadRecordingBytes(std::string_view Bytes, const std::filesystem::path& Name);

// "FILE:4: the last row is cut short: 5 of 34 columns; it was left out", for a note on stderr.
std::string DescribeCutLastRow(const std::filesystem::path& File, const TCutLastRow& Cut);

// Which of a row's values are read: all of them, or only those that place it in time (its time,
// elapsed_s and event; the others are left empty and unchecked), for a first look at a long file.
enum class TRecordingFields { All, Places };

// Reads the events of one format from a file; RecordingReader.cpp's.
class TRecordingFormatReader;

// The recording of a file read one event at a time, in the formats and by the rules of
// ReadRecording, holding no more than a row: a file of any length in little memory. With
// TInputEnd::MayGrow the file may still be being written: only rows that have their line end are
// read, and Next reads on once the file has grown (a CSV file's header row too); no last row is
// then taken for cut, as the writer may still finish it.
class TRecordingStream {
public:
    // Opens File and chooses its format; throws ERecordingError.
    explicit TRecordingStream(const std::filesystem::path& File, TInputEnd End = TInputEnd::Final);
    // Reads Input, Bytes long where that is known, as the file Name (see ReadRecordingBytes).
    TRecordingStream(std::unique_ptr<std::istream> Input, const std::filesystem::path& Name,
                     std::optional<uint64_t> Bytes);
    ~TRecordingStream();
    TRecordingStream(const TRecordingStream&) = delete;
    TRecordingStream& operator=(const TRecordingStream&) = delete;

    TRecordingFileFormat Format() const;
    // Reads the next event into Event, all of it anew; false at the end of the file (of what it
    // holds so far, where it may grow). Throws ERecordingError.
    bool Next(TRecordedEvent& Event, TRecordingFields Fields = TRecordingFields::All);
    // The last row left out as cut, once Next has met it (and returned false).
    const std::optional<TCutLastRow>& CutLastRow() const;
    // The size of the whole input, where it is known and will not grow.
    std::optional<uint64_t> InputBytes() const;
    // Bytes of the file taken, to the end of the last event read.
    uint64_t BytesRead() const;
    // Bytes read from the file so far, a row not yet ended included.
    uint64_t BytesFromFile() const;

private:
    void Open(const std::filesystem::path& Name, TInputEnd End, std::optional<uint64_t> Bytes);

    // The reader reads from the input, so it goes first.
    std::unique_ptr<std::istream> FInput;
    std::unique_ptr<TRecordingFormatReader> FReader;
    std::optional<uint64_t> FInputBytes;
};

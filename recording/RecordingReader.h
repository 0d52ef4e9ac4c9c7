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

struct TRecording {
    TRecordingFileFormat Format = TRecordingFileFormat::Csv;
    std::vector<TRecordedEvent> Events;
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
// Throws ERecordingError on anything else.
TRecording ReadRecording(const std::filesystem::path& File);

// Which of a row's values are read: all of them, or only those that place it in time (its time,
// elapsed_s and event; the others are left empty and unchecked), for a first look at a long file.
enum class TRecordingFields { All, Places };

// Reads the events of one format from a file; RecordingReader.cpp's.
class TRecordingFormatReader;

// The recording of a file read one event at a time, in the formats and by the rules of
// ReadRecording, holding no more than a row: a file of any length in little memory. With
// TInputEnd::MayGrow the file may still be being written: only rows that have their line end are
// read, and Next reads on once the file has grown (a CSV file's header row too).
class TRecordingStream {
public:
    // Opens File and chooses its format; throws ERecordingError.
    explicit TRecordingStream(const std::filesystem::path& File, TInputEnd End = TInputEnd::Final);
    ~TRecordingStream();
    TRecordingStream(const TRecordingStream&) = delete;
    TRecordingStream& operator=(const TRecordingStream&) = delete;

    TRecordingFileFormat Format() const;
    // Reads the next event into Event, all of it anew; false at the end of the file (of what it
    // holds so far, where it may grow). Throws ERecordingError.
    bool Next(TRecordedEvent& Event, TRecordingFields Fields = TRecordingFields::All);
    // Bytes of the file taken, to the end of the last event read.
    uint64_t BytesRead() const;
    // Bytes read from the file so far, a row not yet ended included.
    uint64_t BytesFromFile() const;

private:
    // The reader reads from the file, so it goes first.
    std::unique_ptr<std::ifstream> FInput;
    std::unique_ptr<TRecordingFormatReader> FReader;
};

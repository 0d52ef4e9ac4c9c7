// Reads a recording back into memory: the CSV or the JSON Lines that boardctl record writes
// (chosen by the file's extension, else by its content), or a plain text file of lines, every
// one a line event without a time. Reading only: what to do with the events is the caller's.
#pragma once

#include "recording/RecordingFormat.h"

#include <array>
#include <cstdint>
#include <filesystem>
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

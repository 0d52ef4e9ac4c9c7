// Writing a recording in the layout of RecordingFormat.h: the rows of the CSV (RFC 4180, UTF-8,
// CR LF) and of the JSON Lines that boardctl record writes, and the file they go to. The file
// takes rows into memory and writes them when told, leaving only whole rows on disk when a write
// fails (a full disk, a size limit), and holds a lock that keeps a second recorder out; when to
// write is the caller's.
#pragma once

#include "pins/ReportedState.h"
#include "platform/files/PathKind.h"
#include "recording/RecordingFormat.h"
#include "recording/TimeText.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// One row's content, whatever the format.
struct TRecordingRow {
    TWallTime Time;
    std::chrono::nanoseconds Elapsed{};
    TRecordingEvent Event = TRecordingEvent::Line;
    const TReportedState& State;
    const std::vector<TReportRecord>& Records;
    // Latin-1 bytes: the line as received, or what the window would log for an event.
    std::string_view Line;
};

// The header row, with its CR LF.
std::string CsvHeaderRow();
void AppendCsvRow(std::string& Out, const TRecordingRow& Row);
void AppendJsonLinesRow(std::string& Out, const TRecordingRow& Row);

// The format a file name asks for: ".jsonl" is JSON Lines, anything else CSV.
TRecordingFileFormat RecordingFormatOfName(const std::filesystem::path& File);

enum class TExistingFile { Refuse, Overwrite, Append };

// A file that cannot be opened, checked or written; the message names the file and the reason.
class ERecordingWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TRecordingFile {
public:
    // Opens File, creating it, for this object alone: anything but a regular file is refused
    // before it is opened, and so is a file another TRecordingFile (another boardctl record) has
    // open. An existing one is refused, replaced or added to as Existing says; replaced only at
    // the first Write that has a row, so that a run that records nothing leaves it as it was.
    // Appending checks that the file is a recording of Format that ends with a whole row, and
    // writes no header unless the file is empty. Raises ERecordingWriteError.
    TRecordingFile(const std::filesystem::path& File, TRecordingFileFormat Format,
                   TExistingFile Existing);
    // A file this object made and never wrote a row to is removed: a failed run leaves nothing.
    ~TRecordingFile();
    TRecordingFile(const TRecordingFile&) = delete;
    TRecordingFile& operator=(const TRecordingFile&) = delete;

    // Takes one whole row into memory (the CSV header before the first).
    void AddRow(const TRecordingRow& Row);
    bool HasUnwritten() const { return !FPending.empty(); }
    size_t UnwrittenBytes() const { return FPending.size(); }
    // Writes every row taken. When the system refuses part of it, cuts the file back to the last
    // whole row that reached it and raises ERecordingWriteError.
    void Write();
    // Bytes on disk, whole rows all (of an existing file to be replaced, none).
    uint64_t Size() const { return FSize; }

private:
    void Open(TExistingFile Existing);
    void CheckOpened(TExistingFile Existing);
    void Release();
    std::string NotARegularFile(TPathKind Kind) const;
    [[noreturn]] void Fail(const std::string& What, int Error) const;

    std::filesystem::path FFile;
    TRecordingFileFormat FFormat;
    int FDescriptor = -1;
    // This object's exclusive create made the file.
    bool FCreated = false;
    // The existing content goes at the first write (--force).
    bool FEmptyFirst = false;
    bool FNeedsHeader = false;
    uint64_t FSize = 0;
    std::string FPending;
    // Where each row in FPending ends, so that a partial write is cut back to a row's end even
    // when a line holds a line feed.
    std::vector<size_t> FRowEnds;
};

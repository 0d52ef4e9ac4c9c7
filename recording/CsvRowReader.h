// A streaming RFC 4180 reader: takes a file a chunk at a time and hands out one row of fields at
// a time, quoted fields with commas, doubled quotes and line breaks inside included. Fields are
// views into its buffer (only a field with doubled quotes is copied, to undo them), valid until
// the next row is read. It knows nothing of what the columns mean; the recording reader does.
#pragma once

#include "recording/InputBuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

enum class TCsvFault {
    // The row breaks the format.
    Malformed,
    // What a writer stopped part way through its last row leaves: a quoted field still open at
    // the end of the input with no line end after its opening quote, or a CR last in the input
    // after a field.
    CutAtTheEnd,
};

// A row that breaks the format; LineNumber is the file's line (from 1) where the fault lies.
class ECsvError : public std::runtime_error {
public:
    ECsvError(int64_t LineNumber, const std::string& Reason, TCsvFault Fault = TCsvFault::Malformed)
        : std::runtime_error(Reason), FLineNumber(LineNumber), FFault(Fault) {}
    int64_t LineNumber() const { return FLineNumber; }
    TCsvFault Fault() const { return FFault; }

private:
    int64_t FLineNumber;
    TCsvFault FFault;
};

class TCsvRowReader {
public:
    // Reads from Input, which must outlive the reader, ChunkBytes at a time (the buffer grows
    // beyond that only for a longer row).
    explicit TCsvRowReader(std::istream& Input, std::size_t ChunkBytes = std::size_t{1} << 20,
                           TInputEnd End = TInputEnd::Final)
        : FInput(Input, ChunkBytes, End) {}

    // Reads the next row; false at the end of the input. Rows end with CR LF or LF; the last may
    // end with the input. Empty lines are skipped. Throws ECsvError for a quote inside an
    // unquoted field, text after a closing quote, a CR not followed by LF outside quotes, a
    // quoted field still open at the end, or a read error. With TInputEnd::MayGrow only rows
    // ended by their line end are read: false at the end of what the input holds so far, with a
    // row not yet ended kept, to be read on once the input has more.
    bool ReadRow();

    std::size_t FieldCount() const { return FFields.size(); }
    std::string_view Field(std::size_t Index) const { return FFields[Index]; }
    // The line on which the row just read begins.
    int64_t RowLine() const { return FRowLine; }
    // The row just read ended with the input instead of a line end.
    bool RowEndedByInput() const { return FEndedByInput; }
    // Bytes of the input taken so far, up to the end of the row just read.
    uint64_t BytesRead() const { return FInput.BytesTaken(); }
    // Bytes read from the input so far, a row not yet taken included.
    uint64_t BytesFromInput() const { return FInput.BytesRead(); }

private:
    enum class TParse { Row, NoRow, NeedMore };

    // Parses the row at the input's first byte not yet taken, within what has been read; NeedMore
    // when it runs past the end of the bytes read so far and the input has more.
    TParse ParseRow();
    // Reads more of the input; false when it has nothing more.
    bool ReadMore();
    [[noreturn]] void Fail(const char* At, const char* Reason,
                           TCsvFault Fault = TCsvFault::Malformed) const;

    TInputBuffer FInput;
    bool FAtEnd = false;
    std::vector<std::string_view> FFields;
    // The fields whose doubled quotes were undone, one string each, reused row after row; a
    // deque, so that the views of a row stay valid while it grows.
    std::deque<std::string> FUnescaped;
    std::size_t FUnescapedUsed = 0;
    int64_t FLine = 1;
    int64_t FRowLine = 1;
    bool FEndedByInput = false;
};

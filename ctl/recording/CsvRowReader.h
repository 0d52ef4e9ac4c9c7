// A streaming RFC 4180 reader: takes a file a chunk at a time and hands out one row of fields at
// a time, quoted fields with commas, doubled quotes and line breaks inside included. It knows
// nothing of what the columns mean; the recording reader does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A row that breaks the format; LineNumber is the file's line (from 1) where the fault lies.
class ECsvError : public std::runtime_error {
public:
    ECsvError(int64_t LineNumber, const std::string& Reason)
        : std::runtime_error(Reason), FLineNumber(LineNumber) {}
    int64_t LineNumber() const { return FLineNumber; }

private:
    int64_t FLineNumber;
};

class TCsvRowReader {
public:
    // Reads from Input, which must outlive the reader.
    explicit TCsvRowReader(std::istream& Input) : FInput(Input) {}

    // Reads the next row; false at the end of the input. Rows end with CR LF or LF; the last may
    // end with the input. Empty lines are skipped. Throws ECsvError for a quote inside an
    // unquoted field, text after a closing quote, a CR not followed by LF outside quotes, a
    // quoted field still open at the end, or a read error.
    bool ReadRow();

    std::size_t FieldCount() const { return FEnds.size(); }
    std::string_view Field(std::size_t Index) const;
    // The line on which the row just read begins.
    int64_t RowLine() const { return FRowLine; }
    // The row just read ended with the input instead of a line end.
    bool RowEndedByInput() const { return FEndedByInput; }

private:
    bool Fill();
    void ReadQuoted();
    void ReadUnquoted();
    // After a field: true when the row goes on with another field.
    bool ReadSeparator();

    std::istream& FInput;
    std::vector<char> FBuffer = std::vector<char>(std::size_t{1} << 20);
    std::size_t FPos = 0;
    std::size_t FEnd = 0;
    bool FAtEnd = false;
    // The row's fields one after another in FText, each ending at its FEnds entry.
    std::string FText;
    std::vector<std::size_t> FEnds;
    int64_t FLine = 1;
    int64_t FRowLine = 1;
    bool FEndedByInput = false;
};

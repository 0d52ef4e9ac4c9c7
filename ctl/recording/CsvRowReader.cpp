/*
 * Cuts a character stream into rows through one fixed buffer, which Fill refills once its bytes
 * are used up. ReadRow passes over blank lines, then takes turns between a field, read by
 * ReadQuoted or ReadUnquoted according to its first character, and ReadSeparator, until the row
 * ends. The unescaped fields collect in FText with their ends in FEnds; the next ReadRow clears
 * both, so a view from Field lasts only until then.
 */
#include "ctl/recording/CsvRowReader.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char Quote = '"';

bool IsUnquotedStop(char C) {
    return C == ',' || C == '\n' || C == '\r' || C == Quote;
}

} // namespace

// A field starts where the one before it ends: with FText "abcde" and FEnds {2, 2, 5}, field 1 is
// empty and field 2 is "cde". Index must be below FieldCount(); it is not checked here.
std::string_view TCsvRowReader::Field(std::size_t Index) const {
    const std::size_t Begin = Index == 0 ? 0 : FEnds[Index - 1];
    return std::string_view(FText).substr(Begin, FEnds[Index] - Begin);
}

// True means that FBuffer[FPos] can be read. A refill overwrites the buffer, so pointers into it
// must be worked out again after a call.
bool TCsvRowReader::Fill() {
    if (FPos < FEnd)
        return true;
    if (FAtEnd)
        return false;
    FInput.read(FBuffer.data(), static_cast<std::streamsize>(FBuffer.size()));
    FEnd = static_cast<std::size_t>(FInput.gcount());
    FPos = 0;
    if (FInput.bad())
        throw ECsvError(FLine, "the file could not be read");
    if (FEnd < FBuffer.size())
        FAtEnd = true;
    return FEnd > 0;
}

bool TCsvRowReader::ReadRow() {
    FText.clear();
    FEnds.clear();
    FEndedByInput = false;
    // Empty lines are skipped, LF or CR LF alike.
    while (Fill()) {
        const char C = FBuffer[FPos];
        if (C == '\n') {
            ++FPos;
            ++FLine;
        } else if (C == '\r' && FPos + 1 < FEnd && FBuffer[FPos + 1] == '\n') {
            FPos += 2;
            ++FLine;
        } else if (C == '\r') {
            // A CR at the end of the buffer: its LF, if any, is in the next chunk.
            ++FPos;
            if (!Fill() || FBuffer[FPos] != '\n')
                throw ECsvError(FLine, "a CR outside quotes that is not followed by LF");
            ++FPos;
            ++FLine;
        } else {
            break;
        }
    }
    if (!Fill())
        return false;
    FRowLine = FLine;
    do {
        if (Fill() && FBuffer[FPos] == Quote)
            ReadQuoted();
        else
            ReadUnquoted();
        FEnds.push_back(FText.size());
    } while (ReadSeparator());
    return true;
}

void TCsvRowReader::ReadQuoted() {
    const int64_t OpenedOn = FLine;
    ++FPos;
    for (;;) {
        if (!Fill())
            throw ECsvError(OpenedOn, "a quoted field opened on this line is not closed by the "
                                      "end of the file");
        const char* Begin = FBuffer.data() + FPos;
        const char* End = FBuffer.data() + FEnd;
        const char* Found = static_cast<const char*>(std::memchr(Begin, Quote, End - Begin));
        const char* Stop = Found != nullptr ? Found : End;
        FLine += std::count(Begin, Stop, '\n');
        FText.append(Begin, Stop);
        FPos = static_cast<std::size_t>(Stop - FBuffer.data());
        if (Found == nullptr)
            continue;
        // The quote is consumed before the next byte is looked at, so that Fill can fetch the next
        // chunk when a doubled quote is split between two.
        ++FPos;
        // A doubled quote stands for one; any other character closes the field.
        if (Fill() && FBuffer[FPos] == Quote) {
            FText.push_back(Quote);
            ++FPos;
            continue;
        }
        return;
    }
}

// May take nothing: in "a,,b" the second field stops at once on the comma, which is left for
// ReadSeparator.
void TCsvRowReader::ReadUnquoted() {
    while (Fill()) {
        const char* Begin = FBuffer.data() + FPos;
        const char* End = FBuffer.data() + FEnd;
        const char* Stop = std::find_if(Begin, End, IsUnquotedStop);
        FText.append(Begin, Stop);
        FPos = static_cast<std::size_t>(Stop - FBuffer.data());
        if (Stop == End)
            continue;
        if (*Stop == Quote)
            throw ECsvError(FLine, "a quote inside a field that does not start with one");
        return;
    }
}

bool TCsvRowReader::ReadSeparator() {
    if (!Fill()) {
        FEndedByInput = true;
        return false;
    }
    const char C = FBuffer[FPos++];
    if (C == ',')
        return true;
    if (C == '\n') {
        ++FLine;
        return false;
    }
    if (C == '\r' && Fill() && FBuffer[FPos] == '\n') {
        ++FPos;
        ++FLine;
        return false;
    }
    if (C == '\r')
        throw ECsvError(FLine, "a CR outside quotes that is not followed by LF");
    // An unquoted field stops only at a comma, CR, LF or the end, so this is reached after a
    // quoted one, as in "a"b.
    throw ECsvError(FLine, "text after the closing quote of a field");
}

/*
 * Splits buffered input into CSV rows by attempts: ReadRow has ParseRow try the row at the
 * buffer's start, and when the bytes run out, ReadMore fetches more and the attempt starts over
 * from the row's first byte. Starting over is needed because reading more moves the kept bytes and
 * may reallocate them, so no pointer into them survives it. FAtEnd, set once a final input has
 * nothing more, turns the end of the buffer from a reason to wait into the end of the last row.
 */
#include "recording/CsvRowReader.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr char Quote = '"';

// The bytes that end an unquoted field's text, looked up rather than compared four times.
constexpr std::array<bool, 256> UnquotedStops = [] {
    std::array<bool, 256> Stops{};
    for (const unsigned char C : {',', '\n', '\r', '"'})
        Stops[C] = true;
    return Stops;
}();

} // namespace

void TCsvRowReader::Fail(const char* At, const char* Reason, TCsvFault Fault) const {
    const char* RowStart = FInput.Begin();
    throw ECsvError(FRowLine + std::count(RowStart, At, '\n'), Reason, Fault);
}

bool TCsvRowReader::ReadRow() {
    for (;;) {
        switch (ParseRow()) {
        case TParse::Row:
            return true;
        case TParse::NoRow:
            return false;
        case TParse::NeedMore:
            break;
        }
        if (!ReadMore()) {
            if (FInput.InputEnd() == TInputEnd::MayGrow)
                return false;
            // The next attempt sees the same bytes with FAtEnd set and can no longer answer
            // NeedMore, so the loop ends.
            FAtEnd = true;
        }
    }
}

bool TCsvRowReader::ReadMore() {
    if (FAtEnd)
        return false;
    const bool Read = FInput.ReadMore();
    if (FInput.Failed())
        throw ECsvError(FLine, "the file could not be read");
    return Read;
}

TCsvRowReader::TParse TCsvRowReader::ParseRow() {
    const char* const End = FInput.End();
    const char* P = FInput.Begin();
    // Empty lines are skipped, LF or CR LF alike; they are taken at once.
    for (;;) {
        if (P == End)
            return FAtEnd ? TParse::NoRow : TParse::NeedMore;
        if (*P == '\n') {
            ++P;
        } else if (*P == '\r') {
            if (P + 1 == End && !FAtEnd)
                return TParse::NeedMore;
            if (P + 1 == End || P[1] != '\n') {
                // Fail counts from FRowLine, which here still holds the line of the row before.
                FRowLine = FLine;
                Fail(P, "a CR outside quotes that is not followed by LF");
            }
            P += 2;
        } else {
            break;
        }
        // Counted and taken together, so that an attempt that starts over does not count the empty
        // line twice.
        ++FLine;
        FInput.TakeTo(P);
    }
    FRowLine = FLine;
    FFields.clear();
    FUnescapedUsed = 0;
    FEndedByInput = false;
    for (;;) {
        if (P != End && *P == Quote) {
            const char* Open = P;
            const char* Text = ++P;
            bool Doubled = false;
            for (;;) {
                P = static_cast<const char*>(
                    std::memchr(P, Quote, static_cast<std::size_t>(End - P)));
                if (P == nullptr) {
                    // The error points at the opening quote, since the missing closing one has no
                    // place of its own.
                    if (FAtEnd)
                        Fail(Open,
                             "a quoted field opened on this line is not closed by the end of the "
                             "file",
                             std::find_if(Open, End,
                                          [](char C) { return C == '\n' || C == '\r'; }) == End
                                 ? TCsvFault::CutAtTheEnd
                                 : TCsvFault::Malformed);
                    return TParse::NeedMore;
                }
                // A quote last in the buffer may be the first of a doubled pair; only the next
                // byte tells.
                if (P + 1 == End && !FAtEnd)
                    return TParse::NeedMore;
                if (P + 1 != End && P[1] == Quote) {
                    Doubled = true;
                    P += 2;
                    continue;
                }
                break;
            }
            std::string_view Field(Text, static_cast<std::size_t>(P - Text));
            ++P;
            if (Doubled) {
                if (FUnescapedUsed == FUnescaped.size())
                    FUnescaped.emplace_back();
                std::string& Unescaped = FUnescaped[FUnescapedUsed++];
                Unescaped.clear();
                // Keeps one quote of each pair: a""b becomes a"b.
                for (std::size_t I = 0; I < Field.size(); ++I) {
                    Unescaped.push_back(Field[I]);
                    if (Field[I] == Quote)
                        ++I;
                }
                Field = Unescaped;
            }
            FFields.push_back(Field);
        } else {
            const char* Text = P;
            while (P != End && !UnquotedStops[static_cast<unsigned char>(*P)])
                ++P;
            if (P == End && !FAtEnd)
                return TParse::NeedMore;
            if (P != End && *P == Quote)
                Fail(P, "a quote inside a field that does not start with one");
            FFields.emplace_back(Text, static_cast<std::size_t>(P - Text));
        }
        // After a field: a comma, a line end or the end of the input.
        if (P == End) {
            if (!FAtEnd)
                return TParse::NeedMore;
            FEndedByInput = true;
            break;
        }
        if (*P == ',') {
            ++P;
            // Going round again after a comma gives a row that ends in one, such as "a,b,", its
            // empty third field.
            continue;
        }
        if (*P == '\n') {
            ++P;
            break;
        }
        if (*P == '\r') {
            if (P + 1 == End && !FAtEnd)
                return TParse::NeedMore;
            // A CR last in the input is what a writer stopped between a row's CR and its LF
            // leaves.
            if (P + 1 == End)
                Fail(P, "a CR outside quotes that is not followed by LF", TCsvFault::CutAtTheEnd);
            if (P[1] != '\n')
                Fail(P, "a CR outside quotes that is not followed by LF");
            P += 2;
            break;
        }
        Fail(P, "text after the closing quote of a field");
    }
    // LFs inside quoted fields count too: a row with one such break and its own line end moves
    // FLine on by two. Taking the bytes leaves them in the buffer, so the views in FFields hold
    // until more is read.
    FLine += std::count(FInput.Begin(), P, '\n');
    FInput.TakeTo(P);
    return TParse::Row;
}

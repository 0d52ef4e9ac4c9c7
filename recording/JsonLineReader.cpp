/*
 * Reads one line of text as JSON in a single forward pass and fills an event on the way, with no
 * tree of values in between. TJsonCursor holds the text and a position; ReadObject hands each
 * member's name to a callback, which must consume exactly that member's value before it returns.
 * The callback of ReadJsonLineEvent picks the known keys, sends "state" on to ReadState and
 * ReadEntries, and has SkipValue check and pass over the rest. Faults of grammar and of content
 * both leave as EJsonLineError, so a caller gets a whole event or none.
 */
#include "recording/JsonLineReader.h"

#include "platform/text/Utf8.h"
#include "recording/TimeText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

namespace {

// SkipValue calls itself for each level of nesting, so this bounds the stack a line can use.
constexpr int MaxDepth = 64;

// A position in a text it does not own; the text must outlive it. Peek and what is built on it
// pass over blanks first, while ReadNumber, ReadLiteral and the inside of a string work from the
// exact position.
class TJsonCursor {
public:
    explicit TJsonCursor(std::string_view Text) : FText(Text) {}

    [[noreturn]] void Fail(const std::string& Reason) const {
        throw EJsonLineError("not JSON: " + Reason + " at character " + std::to_string(FPos + 1));
    }

    // The first character of the next value or token, blanks passed over; 0 at the end.
    char Peek() {
        while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\t' ||
                                       FText[FPos] == '\n' || FText[FPos] == '\r'))
            ++FPos;
        return FPos < FText.size() ? FText[FPos] : '\0';
    }

    bool TakeIf(char C) {
        if (Peek() != C)
            return false;
        ++FPos;
        return true;
    }

    void Expect(char C, const char* What) {
        if (!TakeIf(C))
            Fail(std::string(What) + " expected");
    }

    // Peek also gives 0 for a NUL byte in the text, so the position has to confirm the end.
    bool AtEnd() { return Peek() == '\0' && FPos >= FText.size(); }

    // Calls OnMember(Key) with the cursor before each member's value; OnMember reads the value.
    template <typename TOnMember> void ReadObject(TOnMember&& OnMember) {
        Expect('{', "\"{\"");
        if (TakeIf('}'))
            return;
        do {
            // After a comma a name is required, so {"a":1,} is refused here.
            if (Peek() != '"')
                Fail("a member name expected");
            const std::string Key = ReadString();
            Expect(':', "\":\"");
            OnMember(Key);
        } while (TakeIf(','));
        Expect('}', "\",\" or \"}\"");
    }

    // A string's characters as Latin-1 bytes.
    std::string ReadString() {
        Expect('"', "a string");
        std::string Bytes;
        for (;;) {
            // Runs of plain ASCII are appended in one piece; only a quote, a backslash, a control
            // character or a byte from 0x80 on stops the run and is dealt with below.
            const std::size_t Start = FPos;
            while (FPos < FText.size()) {
                const auto C = static_cast<unsigned char>(FText[FPos]);
                if (C == '"' || C == '\\' || C < 0x20 || C >= 0x80)
                    break;
                ++FPos;
            }
            Bytes.append(FText.substr(Start, FPos - Start));
            if (FPos >= FText.size())
                Fail("a string that is not closed");
            const auto C = static_cast<unsigned char>(FText[FPos]);
            if (C == '"') {
                ++FPos;
                return Bytes;
            }
            if (C < 0x20)
                Fail("a control character inside a string");
            if (C >= 0x80) {
                const TUtf8Character Character = DecodeUtf8At(FText, FPos);
                if (!Character.Code)
                    Fail("a string that is not UTF-8");
                // One character may take several bytes of the text but always gives one byte here:
                // the two bytes C3 A9 become the single byte E9.
                Bytes.push_back(Latin1ByteOf(*Character.Code));
                FPos += Character.Length;
                continue;
            }
            Bytes.push_back(Latin1ByteOf(ReadEscape()));
        }
    }

    // Expects the cursor on the number's first character, so callers Peek first. The grammar is
    // checked by hand before the conversion because from_chars is laxer than JSON: it would take
    // "01", "1." or "inf".
    double ReadNumber() {
        const std::size_t Start = FPos;
        const auto Digits = [&] {
            const std::size_t From = FPos;
            while (FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9')
                ++FPos;
            return FPos - From;
        };
        if (FPos < FText.size() && FText[FPos] == '-')
            ++FPos;
        const std::size_t Whole = FPos;
        // A leading zero must stand alone: 0 and 0.5 pass, 01 has two digits after its start and
        // fails.
        if (Digits() == 0 || (FText[Whole] == '0' && FPos - Whole > 1))
            Fail("a number expected");
        if (FPos < FText.size() && FText[FPos] == '.') {
            ++FPos;
            if (Digits() == 0)
                Fail("digits expected after the decimal point");
        }
        if (FPos < FText.size() && (FText[FPos] == 'e' || FText[FPos] == 'E')) {
            ++FPos;
            if (FPos < FText.size() && (FText[FPos] == '+' || FText[FPos] == '-'))
                ++FPos;
            if (Digits() == 0)
                Fail("digits expected in the exponent");
        }
        double Value = 0;
        const auto Result = std::from_chars(FText.data() + Start, FText.data() + FPos, Value);
        if (Result.ec != std::errc{} || !std::isfinite(Value))
            Fail("a number out of range");
        return Value;
    }

    // Takes a null if one is next and otherwise leaves the value for the caller to read. A word
    // that only begins with n is an error at once, since no other JSON value does.
    bool TakeNull() {
        if (Peek() != 'n')
            return false;
        ReadLiteral("null");
        return true;
    }

    // Passed-over values are still read by the full grammar, so a broken one fails the line even
    // under an unknown key. Depth 64 is still accepted, 65 is not.
    void SkipValue(int Depth = 0) {
        if (Depth > MaxDepth)
            Fail("values nested too deep");
        switch (Peek()) {
        case '{':
            ReadObject([&](const std::string&) { SkipValue(Depth + 1); });
            return;
        case '[':
            ++FPos;
            if (TakeIf(']'))
                return;
            do
                SkipValue(Depth + 1);
            while (TakeIf(','));
            Expect(']', "\",\" or \"]\"");
            return;
        case '"':
            ReadString();
            return;
        case 't':
            ReadLiteral("true");
            return;
        case 'f':
            ReadLiteral("false");
            return;
        case 'n':
            ReadLiteral("null");
            return;
        default:
            if (Peek() == '-' || (Peek() >= '0' && Peek() <= '9')) {
                ReadNumber();
                return;
            }
            Fail("a value expected");
        }
    }

private:
    // Looks only at the word itself; in "nullx" the x is refused by the caller, which then expects
    // a comma or a closing bracket.
    void ReadLiteral(std::string_view Word) {
        if (FText.substr(FPos, Word.size()) != Word)
            Fail("a value expected");
        FPos += Word.size();
    }

    unsigned ReadHex4() {
        // Checked once for all four, so the loop can read without looking at the end.
        if (FPos + 4 > FText.size())
            Fail("four hexadecimal digits expected");
        unsigned Value = 0;
        for (int I = 0; I < 4; ++I) {
            const char C = FText[FPos++];
            const int Digit = C >= '0' && C <= '9'   ? C - '0'
                              : C >= 'a' && C <= 'f' ? C - 'a' + 10
                              : C >= 'A' && C <= 'F' ? C - 'A' + 10
                                                     : -1;
            if (Digit < 0)
                Fail("four hexadecimal digits expected");
            // For 00E9 the value goes 0, 0, 14, 233.
            Value = Value * 16 + static_cast<unsigned>(Digit);
        }
        return Value;
    }

    // After a backslash: the character it stands for.
    uint32_t ReadEscape() {
        ++FPos;
        if (FPos >= FText.size())
            Fail("a string that is not closed");
        switch (FText[FPos++]) {
        case '"':
            return '"';
        case '\\':
            return '\\';
        case '/':
            return '/';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case 'u':
            break;
        default:
            Fail("an unknown escape");
        }
        const unsigned First = ReadHex4();
        // Characters beyond U+FFFF are written as two escapes, a high surrogate and then a low
        // one; a low one in first place has no partner.
        if (First >= 0xDC00 && First <= 0xDFFF)
            Fail("a lone surrogate");
        if (First < 0xD800 || First > 0xDBFF)
            return First;
        if (FText.substr(FPos, 2) != "\\u")
            Fail("a lone surrogate");
        FPos += 2;
        const unsigned Second = ReadHex4();
        if (Second < 0xDC00 || Second > 0xDFFF)
            Fail("a lone surrogate");
        // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        return 0x10000 + ((First - 0xD800) << 10) + (Second - 0xDC00);
    }

    std::string_view FText;
    std::size_t FPos = 0;
};

bool IsNumberAhead(char C) {
    return C == '-' || (C >= '0' && C <= '9');
}

// Fills Into from an array that must have exactly as many entries as Into. A null entry, or null
// for the whole array, leaves the places it stands for as they were, which in a fresh event is
// empty. Least and Most must lie within TValue's range, since the cast relies on them.
template <typename TValue>
void ReadEntries(TJsonCursor& Cursor, std::string_view Key, std::span<std::optional<TValue>> Into,
                 double Least, double Most) {
    if (Cursor.TakeNull())
        return;
    const std::string Name = "\"state\" \"" + std::string(Key) + "\"";
    const std::string NotAnArray =
        Name + " is not an array of " + std::to_string(Into.size()) + " entries";
    if (!Cursor.TakeIf('['))
        throw EJsonLineError(NotAnArray);
    std::size_t Count = 0;
    if (!Cursor.TakeIf(']')) {
        do {
            // Tested before the entry is stored, so a longer array never writes past Into.
            if (Count == Into.size())
                throw EJsonLineError(NotAnArray);
            if (!Cursor.TakeNull()) {
                // Anything but a number becomes NAN, which is unequal even to itself and so fails
                // the whole-number test below with the same message.
                const double Number = IsNumberAhead(Cursor.Peek()) ? Cursor.ReadNumber() : NAN;
                // Goes by the value, not the spelling: 12.0 and 1e2 pass as 12 and 100, 1.5 does
                // not. The range has to be checked before the cast, which is undefined for a value
                // that does not fit.
                if (Number != std::floor(Number) || Number < Least || Number > Most)
                    throw EJsonLineError(Name + " entry " + std::to_string(Count) +
                                         " is not a whole number from " +
                                         std::to_string(static_cast<int64_t>(Least)) + " to " +
                                         std::to_string(static_cast<int64_t>(Most)) + " or null");
                Into[Count] = static_cast<TValue>(Number);
            }
            ++Count;
        } while (Cursor.TakeIf(','));
        Cursor.Expect(']', "\",\" or \"]\"");
    }
    if (Count != Into.size())
        throw EJsonLineError(NotAnArray);
}

void ReadState(TJsonCursor& Cursor, TRecordedEvent& Event) {
    if (Cursor.TakeNull())
        return;
    if (Cursor.Peek() != '{')
        throw EJsonLineError("\"state\" is not an object");
    // Three keys share the one array of 24 pins: "D" fills entries 0 to 13, "P" 14 to 21 and "R"
    // 22 and 23. The order matches the CSV pin columns, so both formats give the same event.
    const std::span<std::optional<uint8_t>> Pins(Event.Pins);
    Cursor.ReadObject([&](const std::string& Key) {
        if (Key == RecordingJsonAnalog)
            ReadEntries(Cursor, Key, std::span<std::optional<int32_t>>(Event.Analog), INT32_MIN,
                        INT32_MAX);
        else if (Key == RecordingJsonDigital)
            ReadEntries(Cursor, Key, Pins.subspan(0, 14), 0, 255);
        else if (Key == RecordingJsonExpander)
            ReadEntries(Cursor, Key, Pins.subspan(14, 8), 0, 255);
        else if (Key == RecordingJsonR)
            ReadEntries(Cursor, Key, Pins.subspan(22, 2), 0, 255);
        else
            Cursor.SkipValue(1);
    });
}

} // namespace

TRecordedEvent ReadJsonLineEvent(std::string_view Line) {
    TJsonCursor Cursor(Line);
    if (Cursor.Peek() != '{') {
        // Reading the value first tells broken text from a sound value of the wrong kind: [1, is
        // reported as not JSON, with the position, and [1] as not an object.
        Cursor.SkipValue();
        throw EJsonLineError("not a JSON object");
    }
    TRecordedEvent Event;
    Cursor.ReadObject([&](const std::string& Key) {
        if (Key == RecordingJsonTime) {
            // This return leaves only the callback: the member is done, its field keeps its
            // default, and ReadObject goes on with the next one.
            if (Cursor.TakeNull())
                return;
            if (Cursor.Peek() == '"')
                Event.UtcMs = ParseUtcTime(Cursor.ReadString());
            if (!Event.UtcMs)
                throw EJsonLineError(
                    "\"time\" is not a UTC time such as \"2026-12-21T14:03:05.123Z\"");
        } else if (Key == RecordingJsonElapsed) {
            if (Cursor.TakeNull())
                return;
            if (!IsNumberAhead(Cursor.Peek()))
                throw EJsonLineError("\"elapsed_s\" is not a number");
            Event.ElapsedS = Cursor.ReadNumber();
        } else if (Key == RecordingJsonEvent) {
            if (Cursor.TakeNull())
                return;
            // A value that is not a string and a name that is not known end in the same error.
            const auto Kind =
                Cursor.Peek() == '"' ? RecordingEventFromName(Cursor.ReadString()) : std::nullopt;
            if (!Kind)
                throw EJsonLineError("\"event\" is not one of \"line\", \"connected\", "
                                     "\"disconnected\", \"bad-report\"");
            Event.Event = *Kind;
        } else if (Key == RecordingJsonLine) {
            if (Cursor.TakeNull())
                return;
            if (Cursor.Peek() != '"')
                throw EJsonLineError("\"line\" is not a string");
            Event.Line = Cursor.ReadString();
        } else if (Key == RecordingJsonState) {
            ReadState(Cursor, Event);
        } else {
            // Starts at depth 1, as the value already lies inside the line's object.
            Cursor.SkipValue(1);
        }
    });
    // ReadObject stops right after the closing brace; blanks may follow it, but a second object on
    // the same line is an error.
    if (!Cursor.AtEnd())
        Cursor.Fail("text after the object");
    return Event;
}

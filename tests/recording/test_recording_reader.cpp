// The recording reader on files written as bytes: the CSV of boardctl record with every RFC 4180
// quoting case in the line column, Latin-1 bytes and empty cells, its JSON Lines with nulls, plain
// text files, the choice of format, a table of malformed files, each refused with its line, and
// files cut part way through their last row, read without it.
#include "recording/RecordingReader.h"
#include "recording/TimeText.h"
#include "tests/recording/RecordingFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Digital pin 3 on, the rest of the state as it stands after a first analog line.
const std::string SomeState = "512,,,,,1023,0,0,0,1,,,,,,,,,,,,,,,,,,,0,";

// A CSV row has 34 columns: time, elapsed_s, event, thirty cells of state, and the line last. The
// state runs from A0 to A5 and then through D, P and R, so Analog takes its first six cells and
// Pins the other 24: 0 to 13 for D, 14 to 21 for P, 22 and 23 for R.
TEST(RecordingReader, ReadsTheCsvOfRecordAndItsQuotedLines) {
    struct TCase {
        const char* Name;
        // The cell as it stands in the file, in UTF-8 and with its quoting; Line below is what
        // must come out of it, with one byte for each Latin-1 character.
        std::string LineCell;
        std::string Line;
    };
    // Quoting is undone before the text is compared: the four bytes """" are an opening quote, a
    // doubled quote and a closing one, so a single quote is left. The bytes C3 A9 become the one
    // byte E9, while the three bytes E2 82 AC lie beyond Latin-1 and become one "?".
    const TCase Cases[] = {
        {"plain", "A 0 512 D 3 1", "A 0 512 D 3 1"},
        {"a comma inside quotes", "\"A 0 1,2\"", "A 0 1,2"},
        {"doubled quotes", "\"say \"\"hi\"\"\"", "say \"hi\""},
        {"nothing but a quote", "\"\"\"\"", "\""},
        {"CR LF inside quotes", "\"one\r\ntwo\"", "one\r\ntwo"},
        {"a lone LF inside quotes", "\"one\ntwo,\"", "one\ntwo,"},
        {"Latin-1 bytes from UTF-8", "caf\xC3\xA9 \xC3\xBF\xC2\x80", "caf\xE9 \xFF\x80"},
        {"a character beyond Latin-1 as the window sends it", "\xE2\x82\xAC 5", "? 5"},
        {"an empty line", "", ""},
        {"an empty quoted line", "\"\"", ""},
    };
    for (const TCase& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        // Made anew for each case, so that cases can reuse a file name without reading each
        // other's bytes.
        TScratchFolder Folder;
        // A second row after the case shows that the case ended where it should.
        const auto File = WriteBytes(
            Folder / "session.csv",
            RecordingHeaderRow() +
                RecordingRow("2026-12-21T14:03:05.123Z", "1.234", "line", SomeState, Row.LineCell) +
                RecordingRow("2026-12-21T14:03:06.000Z", "2.111", "disconnected", "", ""));
        const TRecording Recording = ReadRecording(File);
        EXPECT_EQ(Recording.Format, TRecordingFileFormat::Csv);
        // ASSERT rather than EXPECT, since the lines below index Events: a wrong count must end
        // the test before they read past the end.
        ASSERT_EQ(Recording.Events.size(), 2u);
        const TRecordedEvent& Event = Recording.Events[0];
        EXPECT_EQ(Event.Line, Row.Line);
        // Milliseconds since 1970 in UTC. The second row is 877 ms later, at 14:03:06.000, which
        // gives the 1797861786000 checked below.
        EXPECT_EQ(Event.UtcMs, 1797861785123);
        EXPECT_DOUBLE_EQ(*Event.ElapsedS, 1.234);
        EXPECT_EQ(Event.Event, TRecordingEvent::Line);
        EXPECT_EQ(Event.Analog[0], 512);
        // An empty cell is nullopt and must stay distinct from a reading of 0, such as the one in
        // Pins[0].
        EXPECT_EQ(Event.Analog[1], std::nullopt);
        EXPECT_EQ(Event.Analog[5], 1023);
        EXPECT_EQ(Event.Pins[0], 0);
        EXPECT_EQ(Event.Pins[3], 1);
        EXPECT_EQ(Event.Pins[4], std::nullopt);
        // The last two cells of SomeState are "0" and nothing, which are R0 and R1. Checking both
        // ends of the state shows that no cell has shifted.
        EXPECT_EQ(Event.Pins[22], 0);
        EXPECT_EQ(Event.Pins[23], std::nullopt);
        EXPECT_EQ(Recording.Events[1].Event, TRecordingEvent::Disconnected);
        EXPECT_EQ(Recording.Events[1].UtcMs, 1797861786000);
        // The second row has no state at all, so nothing of the first row's 512 and 1023 may be
        // carried over into it.
        EXPECT_EQ(Recording.Events[1].Analog, (std::array<std::optional<int32_t>, 6>{}));
    }
}

// Every variant holds the same single row and must give the same event, whatever its line ends,
// byte-order mark, empty lines or file name.
TEST(RecordingReader, TakesTheCsvVariantsThatSpreadsheetsWrite) {
    struct TCase {
        const char* Name;
        std::string FileName;
        std::string Bytes;
    };
    const std::string Header = RecordingHeaderRow();
    const std::string Row = RecordingRow("", "0.5", "bad-report", "", "A 0 x");
    // Header and row both end in CR LF, so dropping two bytes and adding "\n" gives the same text
    // with LF alone.
    const std::string LfHeader = Header.substr(0, Header.size() - 2) + "\n";
    const std::string LfRow = Row.substr(0, Row.size() - 2) + "\n";
    // The last two cases have no .csv extension, so the format can only come from the header row
    // at the start of the bytes.
    const TCase Cases[] = {
        {"CR LF", "a.csv", Header + Row},
        {"LF only", "a.csv", LfHeader + LfRow},
        {"no line end after the last row", "a.csv", Header + Row.substr(0, Row.size() - 2)},
        {"a byte-order mark", "a.csv", "\xEF\xBB\xBF" + Header + Row},
        {"empty lines between rows", "a.csv", Header + "\r\n" + Row + "\n\r\n"},
        {"no extension: by the header", "recording", Header + Row},
        {"another extension: by the header", "recording.log", Header + Row},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TScratchFolder Folder;
        const TRecording Recording = ReadRecording(WriteBytes(Folder / Case.FileName, Case.Bytes));
        EXPECT_EQ(Recording.Format, TRecordingFileFormat::Csv);
        ASSERT_EQ(Recording.Events.size(), 1u);
        EXPECT_EQ(Recording.Events[0].Event, TRecordingEvent::BadReport);
        // The row's time cell is empty: the event has no time, though it does have an elapsed
        // time. The two are independent of each other.
        EXPECT_EQ(Recording.Events[0].UtcMs, std::nullopt);
        EXPECT_DOUBLE_EQ(*Recording.Events[0].ElapsedS, 0.5);
        EXPECT_EQ(Recording.Events[0].Line, "A 0 x");
    }
}

// Covers both shapes of JSON line: the recorder's, with event, elapsed time and state, and that of
// watch, which has none of these. The empty line between the objects gives no event, and the last
// object counts although no line end follows it.
TEST(RecordingReader, ReadsJsonLinesWithNullsAndTheOutputOfWatch) {
    TScratchFolder Folder;
    const std::string Bytes =
        "{\"time\": \"2026-12-21T14:03:05.123Z\", \"event\": \"line\", \"elapsed_s\": 1.234, "
        "\"line\": \"A 0 512 D 13 1\", \"records\": [[\"A\",0,512],[\"D\",13,1]], \"state\": "
        "{\"A\":[512,null,null,null,null,null], \"D\":[null,null,null,null,null,null,null,null,"
        "null,null,null,null,null,1], \"P\":[null,null,null,null,null,null,null,null], "
        "\"R\":[null,null]}}\r\n"
        "\n"
        "{\"time\": \"2026-12-21T14:03:07.000Z\", \"event\": \"disconnected\", \"elapsed_s\": "
        "3.1, \"line\": \"\", \"state\": {\"A\":[512,null,null,null,null,null], \"D\":[0,0,0,0,0,"
        "0,0,0,0,0,0,0,0,1], \"P\":[1,0,0,0,0,0,0,255], \"R\":[0,1]}}\n"
        // As boardctl watch --json prints it: no event, no elapsed time.
        "{\"time\": \"2026-12-21T14:03:08.5Z\", \"line\": \"caf\\u00e9 \xE2\x82\xAC\", "
        "\"records\": []}";
    const TRecording Recording = ReadRecording(WriteBytes(Folder / "s.jsonl", Bytes));
    EXPECT_EQ(Recording.Format, TRecordingFileFormat::JsonLines);
    ASSERT_EQ(Recording.Events.size(), 3u);

    // Comparing whole events also proves that what is not set here stays empty. Event is not set
    // either, so its default must equal the "line" of the file.
    TRecordedEvent First;
    First.UtcMs = 1797861785123;
    First.ElapsedS = 1.234;
    First.Line = "A 0 512 D 13 1";
    First.Analog[0] = 512;
    First.Pins[13] = 1;
    EXPECT_EQ(Recording.Events[0], First);

    // The arrays D, P and R are laid end to end in Pins. P starts at 14, so its first entry, 1, is
    // Pins[14] and its last, 255, is Pins[21]; the second entry of R is Pins[23].
    const TRecordedEvent& Second = Recording.Events[1];
    EXPECT_EQ(Second.Event, TRecordingEvent::Disconnected);
    EXPECT_EQ(Second.Pins[0], 0);
    EXPECT_EQ(Second.Pins[14], 1);
    EXPECT_EQ(Second.Pins[21], 255);
    EXPECT_EQ(Second.Pins[23], 1);

    TRecordedEvent Third;
    Third.UtcMs = 1797861788500;
    Third.Line = "caf\xE9 ?";
    EXPECT_EQ(Recording.Events[2], Third);
}

// The line must come out the same whether a character is escaped or written in UTF-8, and keys the
// reader has no use for must be passed over whole, however their values nest.
TEST(RecordingReader, ReadsEveryJsonFormOfTheLineAndPassesOverOtherKeys) {
    struct TCase {
        const char* Name;
        std::string Object;
        std::string Line;
    };
    const TCase Cases[] = {
        {"escapes", R"({"line": "a\"b\\c\/d\b\f\n\r\t"})", "a\"b\\c/d\b\f\n\r\t"},
        {"a Latin-1 character escaped", R"({"line": "caf\u00e9 \u00FF"})", "caf\xE9 \xFF"},
        {"a Latin-1 character in UTF-8", "{\"line\": \"caf\xC3\xA9\"}", "caf\xE9"},
        {"beyond Latin-1, escaped as a surrogate pair", R"({"line": "\ud83d\ude00!"})", "?!"},
        {"beyond Latin-1 in UTF-8", "{\"line\": \"\xF0\x9F\x98\x80\xE2\x82\xAC\"}", "??"},
        {"other keys of every kind, nested",
         R"({"x": {"y": [1, -2.5e3, true, false, null, "s", {}]}, "records": [["A",0,512]], "line": "A 0 512"})",
         "A 0 512"},
        {"blanks everywhere", " \t{ \"line\" :\"a\" , \"event\" : \"line\" } ", "a"},
        {"a null line", R"({"line": null, "event": null, "time": null, "state": null})", ""},
        {"no keys at all", "{}", ""},
        {"the last of two", R"({"line": "a", "line": "b"})", "b"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TScratchFolder Folder;
        const TRecording Recording =
            ReadRecording(WriteBytes(Folder / "a.jsonl", Case.Object + "\n"));
        ASSERT_EQ(Recording.Events.size(), 1u);
        EXPECT_EQ(Recording.Events[0].Line, Case.Line);
        // Holds for the cases with a null event or no event key as well: both mean a line.
        EXPECT_EQ(Recording.Events[0].Event, TRecordingEvent::Line);
    }
}

// Plain text has nothing but lines, so each event has its line and neither time nor elapsed time.
TEST(RecordingReader, ReadsAPlainTextFileAsLinesWithoutTimes) {
    struct TCase {
        const char* Name;
        std::string FileName;
        std::string Bytes;
        std::vector<std::string> Lines;
    };
    // Bytes are kept without decoding: a lone E9 is kept here, whereas in a CSV or JSON file it is
    // refused as not UTF-8. Only the line end is taken off, and one at the end of the file adds no
    // empty line: "A 0 1\n\nA 0 2\n" is three lines. The extension .txt outranks a CSV header in
    // the content, and an empty file without an extension is a recording with no events.
    const TCase Cases[] = {
        {"CR LF and LF, bytes as they stand",
         "lines.txt",
         "A 0 1\r\nD 3 \xE9\nlast",
         {"A 0 1", "D 3 \xE9", "last"}},
        {"empty lines are lines", "lines", "A 0 1\n\nA 0 2\n", {"A 0 1", "", "A 0 2"}},
        {"a CSV header in a .txt file is a line",
         "lines.txt",
         RecordingHeaderRow(),
         {RecordingHeaderRow().substr(0, RecordingHeaderRow().size() - 2)}},
        {"an empty file", "empty", "", {}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TScratchFolder Folder;
        const TRecording Recording = ReadRecording(WriteBytes(Folder / Case.FileName, Case.Bytes));
        EXPECT_EQ(Recording.Format, TRecordingFileFormat::PlainLines);
        std::vector<std::string> Lines;
        for (const TRecordedEvent& Event : Recording.Events) {
            EXPECT_EQ(Event.Event, TRecordingEvent::Line);
            EXPECT_EQ(Event.UtcMs, std::nullopt);
            EXPECT_EQ(Event.ElapsedS, std::nullopt);
            Lines.push_back(Event.Line);
        }
        EXPECT_EQ(Lines, Case.Lines);
    }
}

// Each file here has a fault that is not a cut last row, so the reader must throw and not return
// the rows it had read up to then.
TEST(RecordingReader, RefusesAMalformedFileNamingTheLine) {
    struct TCase {
        const char* Name;
        std::string FileName;
        std::string Bytes;
        int64_t LineNumber;
        // Only a part of the message, looked for anywhere in it; the file name and line number
        // before it are checked on their own.
        std::string Reason;
    };
    const std::string Header = RecordingHeaderRow();
    const std::string Good = RecordingRow("2026-12-21T14:03:05.123Z", "1.000", "line", "", "x");
    std::string RenamedHeader = Header;
    // The name is changed in place and the column count stays right, so only a comparison of names
    // can find it. A3 is column 7: time, elapsed_s, event, A0, A1, A2, A3.
    RenamedHeader.replace(RenamedHeader.find("A3"), 2, "A9");
    std::string ShortHeader = Header;
    // Takes out the five bytes of ",line" and leaves the CR LF, so the header is a complete line
    // with 33 columns.
    ShortHeader.erase(ShortHeader.find(",line"), 5);
    const TCase Cases[] = {
        {"a renamed header column", "a.csv", RenamedHeader + Good, 1,
         "header column 7 is \"A9\" where \"A3\" is due"},
        {"a header without its line column", "a.csv", ShortHeader + Good, 1,
         "the header row ends after 33 columns"},
        {"a header with a fault, chosen by its content", "rec", "time,elapsed\r\n", 1,
         "header column 2 is \"elapsed\" where \"elapsed_s\" is due"},
        {"an empty .csv file", "a.csv", "", 1, "no header row"},
        {"a row with a column too many", "a.csv", Header + Good + "," + Good, 3,
         "the row has 35 of 34 columns"},
        {"a row with a column too few", "a.csv", Header + Good.substr(1 + Good.find(',')) + Good, 2,
         "the row has 33 of 34 columns"},
        {"a quoted line never closed", "a.csv",
         Header + Good + RecordingRow("", "", "line", "", "\"A 0 1\r\n") + Good, 3,
         "a quoted field opened on this line is not closed"},
        {"a line end inside quotes counts for the next row", "a.csv",
         Header + RecordingRow("", "", "line", "", "\"1\r\n2\n3\"") + "x" + Good, 5,
         "column time: \"x2026-12-21T14:03:05.123Z\" is not a UTC time"},
        {"a quote inside an unquoted field", "a.csv",
         Header + RecordingRow("", "", "line", "", "say \"hi\""), 2,
         "a quote inside a field that does not start with one"},
        {"text after a closing quote", "a.csv",
         Header + RecordingRow("", "", "line", "", "\"A\" B"), 2,
         "text after the closing quote of a field"},
        {"a bare CR", "a.csv", Header + "\r" + Good, 2, "a CR outside quotes"},
        {"a time without Z", "a.csv",
         Header + RecordingRow("2026-12-21T14:03:05.123", "", "line", "", ""), 2,
         "column time: \"2026-12-21T14:03:05.123\" is not a UTC time"},
        {"a day that does not exist", "a.csv",
         Header + RecordingRow("2026-02-30T14:03:05.123Z", "", "line", "", ""), 2, "column time"},
        {"an elapsed time that is not a number", "a.csv",
         Header + RecordingRow("", "1.5s", "line", "", ""), 2,
         "column elapsed_s: \"1.5s\" is not a number of seconds"},
        {"an unknown event", "a.csv", Header + RecordingRow("", "", "reset", "", ""), 2,
         "column event: \"reset\" is not line, connected"},
        {"an analog reading that is not a number", "a.csv",
         Header + RecordingRow("", "", "line", "12a,,,,,,,,,,,,,,,,,,,,,,,,,,,,,", ""), 2,
         "column A0: \"12a\" is not a whole number"},
        {"a pin entry beyond 255", "a.csv",
         Header + RecordingRow("", "", "line", ",,,,,,256,,,,,,,,,,,,,,,,,,,,,,,", ""), 2,
         "column D0: \"256\" is not a whole number from 0 to 255"},
        {"a negative pin entry", "a.csv",
         Header + RecordingRow("", "", "line", ",,,,,,,,,,,,,,,,,,,,,,,,,,,,,-1", ""), 2,
         "column R1: \"-1\""},
        {"a line column that is not UTF-8", "a.csv",
         Header + RecordingRow("", "", "line", "", "caf\xE9"), 2, "column line is not UTF-8 text"},
        {"JSON that does not parse", "a.jsonl", "{\"line\": \"a\"}\n{\"line\": \"b\"\n", 2,
         "not JSON"},
        {"a JSON line that is not an object", "a.jsonl", "[1, 2]\n", 1, "not a JSON object"},
        {"a state array of the wrong length", "a.jsonl", "{\"state\": {\"A\": [1, 2, 3, 4, 5]}}\n",
         1, "\"state\" \"A\" is not an array of 6 entries"},
        {"a pin entry that is not whole", "a.jsonl", "{\"state\": {\"R\": [0.5, null]}}\n", 1,
         "\"state\" \"R\" entry 0 is not a whole number from 0 to 255"},
        {"a JSON time that is a number", "a.jsonl", "{\"time\": 17978617}\n", 1,
         "\"time\" is not a UTC time"},
        {"a JSON event of another name", "a.jsonl", "{\"event\": \"Line\"}\n", 1,
         "\"event\" is not one of"},
        {"a JSON line that is a number", "a.jsonl", "{\"line\": 5}\n", 1,
         "\"line\" is not a string"},
        {"text after the object", "a.jsonl", "{}\n{} x\n", 2, "not JSON: text after the object"},
        {"a lone surrogate", "a.jsonl", "{\"line\": \"\\ud83d\"}\n", 1, "a lone surrogate"},
        {"a raw control character in a string", "a.jsonl", "{\"line\": \"a\tb\"}\n", 1,
         "a control character inside a string"},
        {"a string that is not UTF-8", "a.jsonl", "{\"line\": \"caf\xE9\"}\n", 1,
         "a string that is not UTF-8"},
        {"a number with a leading zero", "a.jsonl", "{\"elapsed_s\": 01}\n", 1,
         "a number expected"},
        {"an unknown escape", "a.jsonl", "{\"line\": \"\\x41\"}\n", 1, "an unknown escape"},
        {"nesting too deep", "a.jsonl", "{\"x\": " + std::string(100, '[') + "\n", 1,
         "values nested too deep"},
        {"a state array too long", "a.jsonl", "{\"state\": {\"R\": [0, 1, 0]}}\n", 1,
         "\"state\" \"R\" is not an array of 2 entries"},
        {"a missing comma", "a.jsonl", "{\"line\": \"a\" \"event\": \"line\"}\n", 1,
         "not JSON: \",\" or \"}\" expected at character 14"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TScratchFolder Folder;
        const auto File = WriteBytes(Folder / Case.FileName, Case.Bytes);
        try {
            ReadRecording(File);
            // Reached when the reader returns, which includes returning with CutLastRow set: a
            // malformed row must not pass for a cut one.
            ADD_FAILURE() << "read without an error";
        } catch (const ERecordingError& Error) {
            EXPECT_EQ(Error.LineNumber(), Case.LineNumber);
            const std::string Message = Error.what();
            // Searching backwards from position 0 can match only at the very start, so this checks
            // that the message begins with the path, the line number and ": ".
            EXPECT_EQ(
                Message.rfind(File.string() + ":" + std::to_string(Case.LineNumber) + ": ", 0), 0u)
                << Message;
            EXPECT_NE(Message.find(Case.Reason), std::string::npos) << Message;
        }
    }
}

// A recorder killed part way through a row (a flood's write cut at a 64 KiB boundary) leaves a
// last row without its end; the file was once refused whole ("the last row is cut short"). Every
// whole row is read, and the cut one is left out and said: the file cut at every byte of its
// last row.
TEST(RecordingReader, ReadsEveryWholeRowOfAFileCutInItsLastRow) {
    const std::string Header = RecordingHeaderRow();
    const std::string Good =
        RecordingRow("2026-12-21T14:03:05.123Z", "1.000", "line", SomeState, "A 0 512 D 3 1");
    struct TCase {
        const char* Name;
        std::string LastRow;
        std::string LastLine;
    };
    const TCase Cases[] = {
        {"a plain line", Good, "A 0 512 D 3 1"},
        {"a quoted line",
         RecordingRow("2026-12-21T14:03:06.000Z", "2.000", "bad-report", SomeState,
                      "\"A 0 5, \"\"x\"\"\""),
         "A 0 5, \"x\""},
    };
    for (const TCase& Case : Cases) {
        std::string Whole = Header;
        Whole.append(Good).append(Good).append(Case.LastRow);
        const std::size_t RowStart = Whole.size() - Case.LastRow.size();
        // The line column begins after the 33rd comma of the row.
        std::size_t LineStart = RowStart;
        // Counting bare commas is enough, because no cell before the line column is quoted; the
        // commas inside the quoted line come after the 33rd.
        for (int Comma = 0; Comma < 33; ++Comma)
            LineStart = Whole.find(',', LineStart) + 1;
        // Starts with one byte of the last row and stops one byte short of the whole file, where
        // only the final LF is missing.
        for (std::size_t Size = RowStart + 1; Size < Whole.size(); ++Size) {
            SCOPED_TRACE(std::string(Case.Name) + " cut after " + std::to_string(Size - RowStart) +
                         " bytes of its row");
            // Read from memory, so that no file has to be written for each cut.
            const TRecording Recording =
                ReadRecordingBytes(std::string_view(Whole).substr(0, Size), "cut.csv");
            // Before the line column, or inside its quotes, is a cut row. A cut right after a
            // quote inside them reads as the field's closing quote.
            const bool Quoted = Whole[LineStart] == '"';
            // What is left of the line cell after its first byte, which is the opening quote in
            // the quoted case. The std::min keeps the unsigned length at 0 when the cut comes
            // earlier, where the subtraction would wrap round.
            const std::string_view Text =
                std::string_view(Whole).substr(LineStart + 1, Size - std::min(Size, LineStart + 1));
            // The number of quotes at the very end of the text. If there is nothing but quotes,
            // find_last_not_of gives npos, npos + 1 is 0, and all of them are counted.
            const std::size_t Quotes =
                Text.size() - std::min(Text.size(), Text.find_last_not_of('"') + 1);
            // Two quotes together stand for one quote in the text, so only an odd number closes
            // the field. Cut after "A 0 5, " the field ends in one quote and reads as closed; one
            // byte further it ends in two, which is a doubled quote, and the field is still open.
            const bool AfterAQuote = Quotes % 2 == 1;
            // At Size == LineStart the 33rd comma is there, so the row has all its columns with an
            // empty line and is read. At Whole.size() - 1 the row ends in a CR without its LF,
            // which makes it a cut row whatever the line holds.
            if (Size < LineStart || Size == Whole.size() - 1 ||
                (Quoted && Size > LineStart && Size < Whole.size() - 2 && !AfterAQuote)) {
                ASSERT_EQ(Recording.Events.size(), 2u);
                ASSERT_TRUE(Recording.CutLastRow);
                EXPECT_EQ(Recording.CutLastRow->LineNumber, 4);
                EXPECT_TRUE(Recording.CutLastRow->Reason.starts_with("the last row is cut short"))
                    << Recording.CutLastRow->Reason;
            } else {
                // Cut inside an unquoted line column, after a quote in a quoted one, or before
                // its CR LF: every field is there, as in a file that ends without a line end
                // after its last row, which is read (only the line may be cut).
                ASSERT_EQ(Recording.Events.size(), 3u);
                EXPECT_FALSE(Recording.CutLastRow);
                // A cut line is a beginning of the whole one, possibly empty, and never holds
                // anything else.
                EXPECT_TRUE(Case.LastLine.starts_with(Recording.Events[2].Line));
            }
            // Holds for every cut: the damage at the end must not reach the rows before it.
            EXPECT_EQ(Recording.Events[1].Line, "A 0 512 D 3 1");
        }
    }
}

// Fixes the reason given for each kind of cut, in CSV and in JSON Lines, and the sentence built
// from it for the user.
TEST(RecordingReader, SaysWhatWasLeftOutOfACutFile) {
    const std::string Header = RecordingHeaderRow();
    const std::string Good = RecordingRow("2026-12-21T14:03:05.123Z", "1.000", "line", "", "x");
    const std::string Json =
        "{\"time\": \"2026-12-21T14:03:05.123Z\", \"event\": \"line\", \"line\": \"x\"}\n";
    struct TCase {
        const char* Name;
        std::string FileName;
        std::string Bytes;
        std::size_t Events;
        // Empty where the last row lacks only its line end: it is then complete, is counted in
        // Events, and nothing is reported as left out.
        std::optional<TCutLastRow> Cut;
    };
    // The first case ends two commas after "line", which makes five columns: time, elapsed_s,
    // event and two empty ones. In the second the quoted cell starts after 37 bytes, so 40 bytes
    // keep its quote and two characters. The first 30 bytes of the JSON line end inside the time
    // string, so the object cannot be parsed.
    const TCase Cases[] = {
        {"a row cut among its columns", "a.csv",
         Header + Good + Good.substr(0, Good.find(",,,,") + 2), 1,
         TCutLastRow{3, "the last row is cut short: 5 of 34 columns"}},
        {"a row cut inside its quoted line", "a.csv",
         Header + Good + RecordingRow("", "", "line", "", "\"A 0 1, B").substr(0, 40), 1,
         TCutLastRow{3, "the last row is cut short: a quoted field opened on this line is not "
                        "closed"}},
        {"a row whose CR LF is cut after the CR", "a.csv",
         Header + Good + Good.substr(0, Good.size() - 1), 1,
         TCutLastRow{3, "the last row is cut short: a CR outside quotes"}},
        {"a row whose CR LF is cut before the CR", "a.csv",
         Header + Good + Good.substr(0, Good.size() - 2), 2, std::nullopt},
        {"a JSON line cut part way", "a.jsonl", Json + Json.substr(0, 30), 1,
         TCutLastRow{2, "the last line is cut short: not JSON"}},
        {"a JSON line whose LF is cut", "a.jsonl", Json + Json.substr(0, Json.size() - 1), 2,
         std::nullopt},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TScratchFolder Folder;
        const auto File = WriteBytes(Folder / Case.FileName, Case.Bytes);
        const TRecording Recording = ReadRecording(File);
        EXPECT_EQ(Recording.Events.size(), Case.Events);
        // Ends the test if one side has a cut row and the other has not, since both are
        // dereferenced below.
        ASSERT_EQ(Recording.CutLastRow.has_value(), Case.Cut.has_value());
        if (!Case.Cut)
            continue;
        EXPECT_EQ(Recording.CutLastRow->LineNumber, Case.Cut->LineNumber);
        // Compared by its start only, as the parser may add where it stopped, for instance after
        // "not JSON".
        EXPECT_TRUE(Recording.CutLastRow->Reason.starts_with(Case.Cut->Reason))
            << Recording.CutLastRow->Reason;
        EXPECT_EQ(DescribeCutLastRow(File, *Recording.CutLastRow),
                  File.string() + ":" + std::to_string(Case.Cut->LineNumber) + ": " +
                      Recording.CutLastRow->Reason + "; it was left out");
    }
}

// A file that cannot be opened has no line to blame, so LineNumber() is 0 and the message goes
// from the path straight to the reason, with no number between them.
TEST(RecordingReader, NamesAFileThatCannotBeOpened) {
    TScratchFolder Folder;
    const auto Missing = Folder / "missing.csv";
    try {
        ReadRecording(Missing);
        ADD_FAILURE() << "read without an error";
    } catch (const ERecordingError& Error) {
        EXPECT_EQ(Error.LineNumber(), 0);
        EXPECT_EQ(std::string(Error.what()),
                  Missing.string() + ": cannot open: " + std::strerror(ENOENT));
    }
}

// The form is strict: a T between date and time, a Z at the end, and each field within its range.
// What does not fit gives nullopt, not an exception.
TEST(RecordingReader, ParsesTheUtcTimesOfTheFormatAndNoOthers) {
    struct TCase {
        const char* Text;
        std::optional<int64_t> Ms;
    };
    // A fraction may be left out or have one to nine digits, read as a decimal fraction: .1 is 100
    // ms, and of .123456789 only 123 ms remain. A point without digits and a tenth digit are both
    // refused, and so are hour 24 and an offset in place of Z. The case of 29 February 2000 is the
    // last millisecond of a leap day.
    const TCase Cases[] = {
        {"2026-12-21T14:03:05.123Z", 1797861785123},
        {"1970-01-01T00:00:00.000Z", 0},
        {"2000-02-29T23:59:59.999Z", 951868799999},
        {"2026-12-21T14:03:05Z", 1797861785000},
        {"2026-12-21T14:03:05.1Z", 1797861785100},
        {"2026-12-21T14:03:05.123456789Z", 1797861785123},
        {"2026-12-21T14:03:05.Z", std::nullopt},
        {"2026-12-21T14:03:05.1234567890Z", std::nullopt},
        {"2026-12-21 14:03:05.123Z", std::nullopt},
        {"2026-12-21T24:00:00.000Z", std::nullopt},
        {"2026-12-21T14:60:00.000Z", std::nullopt},
        {"2026-13-01T00:00:00.000Z", std::nullopt},
        {"2026-12-21T14:03:05.123+01:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        EXPECT_EQ(ParseUtcTime(Case.Text), Case.Ms);
    }
}

} // namespace

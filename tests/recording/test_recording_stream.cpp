// A recording read one event at a time: the same events as the whole file read at once, in every
// format; only what places an event when that is all that is asked; and a file that another
// program is still writing, cut at every byte: a row is read once it has its line end, never
// before, and never twice.
#include "recording/RecordingReader.h"
#include "tests/recording/RecordingFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string SomeState = "512,,,,,1023,0,0,0,1,,,,,,,,,,,,,,,,,,,0,";

struct TFormatCase {
    const char* Name;
    const char* FileName;
    std::string Bytes;
};

// Rows that end in every way a file can hold them: CR LF, a CR LF and a lone LF inside quotes,
// an empty line between rows.
std::vector<TFormatCase> FormatCases() {
    const std::string Csv =
        RecordingHeaderRow() +
        RecordingRow("2026-12-21T14:03:05.123Z", "0.000", "connected", "", "Connected") +
        RecordingRow("2026-12-21T14:03:05.200Z", "0.077", "line", SomeState, "\"one\r\ntwo\"") +
        "\r\n" +
        RecordingRow("2026-12-21T14:03:05.300Z", "0.177", "line", SomeState, "\"a\nb,\"\"c\"\"\"") +
        RecordingRow("2026-12-21T14:03:06.000Z", "0.877", "disconnected", "", "Disconnected");
    const std::string Jsonl =
        "{\"time\":\"2026-12-21T14:03:05.123Z\",\"event\":\"connected\",\"elapsed_s\":0}\r\n"
        "{\"time\":\"2026-12-21T14:03:05.200Z\",\"line\":\"A 0 5\",\"state\":{\"A\":[5,null,"
        "null,null,null,null]}}\n"
        "\n"
        "{\"time\":\"2026-12-21T14:03:05.300Z\",\"line\":\"a\\nb\",\"elapsed_s\":0.177}\n";
    const std::string Plain = "A 0 1\r\nA 0 2\n\nlast";
    return {
        {"CSV", "run.csv", Csv}, {"JSON Lines", "run.jsonl", Jsonl}, {"plain", "run.txt", Plain}};
}

std::vector<TRecordedEvent> ReadAll(TRecordingStream& Stream,
                                    TRecordingFields Fields = TRecordingFields::All) {
    std::vector<TRecordedEvent> Events;
    TRecordedEvent Event;
    while (Stream.Next(Event, Fields))
        Events.push_back(Event);
    return Events;
}

TEST(RecordingStream, ReadsTheEventsOfEveryFormatAsTheWholeFileReadsThem) {
    for (const TFormatCase& Case : FormatCases()) {
        SCOPED_TRACE(Case.Name);
        TScratchFolder Folder;
        const auto File = WriteBytes(Folder / Case.FileName, Case.Bytes);
        const TRecording Whole = ReadRecording(File);
        ASSERT_GE(Whole.Events.size(), 3u);
        TRecordingStream Stream(File);
        EXPECT_EQ(Stream.Format(), Whole.Format);
        EXPECT_EQ(ReadAll(Stream), Whole.Events);
        EXPECT_EQ(Stream.BytesRead(), Case.Bytes.size());
    }
}

TEST(RecordingStream, ReadsOnlyThePlaceOfACsvRowWhenThatIsAllThatIsAsked) {
    const TFormatCase Csv = FormatCases()[0];
    TScratchFolder Folder;
    const auto File = WriteBytes(Folder / Csv.FileName, Csv.Bytes);
    const TRecording Whole = ReadRecording(File);
    TRecordingStream Stream(File);
    const std::vector<TRecordedEvent> Places = ReadAll(Stream, TRecordingFields::Places);
    ASSERT_EQ(Places.size(), Whole.Events.size());
    for (std::size_t I = 0; I < Places.size(); ++I) {
        SCOPED_TRACE(I);
        TRecordedEvent Expected;
        Expected.UtcMs = Whole.Events[I].UtcMs;
        Expected.ElapsedS = Whole.Events[I].ElapsedS;
        Expected.Event = Whole.Events[I].Event;
        EXPECT_EQ(Places[I], Expected);
    }
}

// Fault guarded: a follower that took a row before its line end had come would read a cut row
// as a whole one (a cut number, a quoted line cut short), or refuse the file.
TEST(RecordingStream, TakesARowOfAGrowingFileOnlyOnceItHasItsLineEnd) {
    for (const TFormatCase& Case : FormatCases()) {
        SCOPED_TRACE(Case.Name);
        TScratchFolder Folder;
        const auto Whole = ReadRecording(WriteBytes(Folder / Case.FileName, Case.Bytes)).Events;
        // The plain file's last line has no line end: it stays unread while the file may grow.
        const std::size_t Ended = Case.Bytes.back() == '\n' ? Whole.size() : Whole.size() - 1;
        for (std::size_t Cut = 0; Cut <= Case.Bytes.size(); ++Cut) {
            SCOPED_TRACE(Cut);
            const auto File = WriteBytes(Folder / ("growing-" + std::string(Case.FileName)),
                                         Case.Bytes.substr(0, Cut));
            // A file too short to tell its format by is told by its name.
            TRecordingStream Stream(File, TInputEnd::MayGrow);
            std::vector<TRecordedEvent> Read = ReadAll(Stream);
            ASSERT_LE(Read.size(), Ended);
            EXPECT_EQ(Read, std::vector<TRecordedEvent>(
                                Whole.begin(), Whole.begin() + static_cast<long>(Read.size())));
            {
                std::ofstream Append(File, std::ios::binary | std::ios::app);
                Append << Case.Bytes.substr(Cut);
            }
            for (const TRecordedEvent& Event : ReadAll(Stream))
                Read.push_back(Event);
            EXPECT_EQ(Read, std::vector<TRecordedEvent>(Whole.begin(),
                                                        Whole.begin() + static_cast<long>(Ended)));
            EXPECT_EQ(Stream.BytesFromFile(), Case.Bytes.size());
        }
    }
}

TEST(RecordingStream, RefusesWhatTheWholeFileReaderRefuses) {
    TScratchFolder Folder;
    const auto File = WriteBytes(
        Folder / "bad.csv",
        RecordingHeaderRow() + RecordingRow("2026-12-21T14:03:05.123Z", "x", "line", "", "A 0 1"));
    TRecordingStream Stream(File);
    TRecordedEvent Event;
    try {
        Stream.Next(Event);
        FAIL() << "the row was taken";
    } catch (const ERecordingError& Error) {
        EXPECT_EQ(Error.LineNumber(), 2);
        EXPECT_NE(std::string(Error.what()).find("column elapsed_s: \"x\""), std::string::npos)
            << Error.what();
    }
}

} // namespace

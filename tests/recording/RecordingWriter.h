// A recording written by the tests and benchmarks, for files larger or more varied than fixtures
// written by hand: each event as boardctl record writes its row (recording/RecordingWriter), so
// that what is read back is what boardctl writes.
#pragma once

#include "recording/RecordingReader.h"
#include "recording/RecordingWriter.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Writes the rows of events given one at a time, as boardctl record writes them.
class TRecordingFileWriter {
public:
    TRecordingFileWriter(const std::filesystem::path& File, TRecordingFileFormat Format)
        : FOutput(std::fopen(File.string().c_str(), "wb")), FFormat(Format) {
        FWritten = FOutput != nullptr;
        if (Format == TRecordingFileFormat::Csv)
            FText = CsvHeaderRow();
    }
    ~TRecordingFileWriter() {
        if (FOutput != nullptr)
            std::fclose(FOutput);
    }
    TRecordingFileWriter(const TRecordingFileWriter&) = delete;
    TRecordingFileWriter& operator=(const TRecordingFileWriter&) = delete;

    void Add(const TRecordedEvent& Event) {
        TReportedState State;
        for (size_t I = 0; I < Event.Analog.size(); ++I) {
            if (Event.Analog[I]) {
                State.Board.Analog[I] = *Event.Analog[I];
                State.Reported.set(I);
            }
        }
        for (size_t I = 0; I < Event.Pins.size(); ++I) {
            if (Event.Pins[I]) {
                State.Board.Pins[I] = *Event.Pins[I];
                State.Reported.set(static_cast<size_t>(TBoardState::AnalogCount) + I);
            }
        }
        const std::vector<TReportRecord> NoRecords;
        const TRecordingRow Row{
            TWallTime(std::chrono::milliseconds(Event.UtcMs.value_or(0))),
            std::chrono::nanoseconds(std::llround(Event.ElapsedS.value_or(0) * 1e9)),
            Event.Event,
            State,
            NoRecords,
            Event.Line};
        if (FFormat == TRecordingFileFormat::Csv)
            AppendCsvRow(FText, Row);
        else
            AppendJsonLinesRow(FText, Row);
        if (FText.size() > (1u << 20))
            Flush();
    }

    // False when the file could not be written whole.
    bool Close() {
        Flush();
        const bool Closed = FOutput != nullptr && std::fclose(FOutput) == 0;
        FOutput = nullptr;
        return Closed && FWritten;
    }

private:
    void Flush() {
        FWritten = FWritten && FOutput != nullptr &&
                   std::fwrite(FText.data(), 1, FText.size(), FOutput) == FText.size();
        FText.clear();
    }

    std::FILE* FOutput;
    TRecordingFileFormat FFormat;
    std::string FText;
    bool FWritten = false;
};

// False when the file could not be written whole.
inline bool WriteRecording(const std::filesystem::path& File, const TRecording& Recording,
                           TRecordingFileFormat Format) {
    TRecordingFileWriter Writer(File, Format);
    for (const TRecordedEvent& Event : Recording.Events)
        Writer.Add(Event);
    return Writer.Close();
}

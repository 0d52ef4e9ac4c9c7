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

// False when the file could not be written whole.
inline bool WriteRecording(const std::filesystem::path& File, const TRecording& Recording,
                           TRecordingFileFormat Format) {
    std::FILE* Output = std::fopen(File.string().c_str(), "wb");
    if (Output == nullptr)
        return false;
    bool Written = true;
    std::string Text = Format == TRecordingFileFormat::Csv ? CsvHeaderRow() : std::string();
    const std::vector<TReportRecord> NoRecords;
    for (const TRecordedEvent& Event : Recording.Events) {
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
        const TRecordingRow Row{
            TWallTime(std::chrono::milliseconds(Event.UtcMs.value_or(0))),
            std::chrono::nanoseconds(std::llround(Event.ElapsedS.value_or(0) * 1e9)),
            Event.Event,
            State,
            NoRecords,
            Event.Line};
        if (Format == TRecordingFileFormat::Csv)
            AppendCsvRow(Text, Row);
        else
            AppendJsonLinesRow(Text, Row);
        if (Text.size() > (1u << 20)) {
            Written = Written && std::fwrite(Text.data(), 1, Text.size(), Output) == Text.size();
            Text.clear();
        }
    }
    Written = Written && std::fwrite(Text.data(), 1, Text.size(), Output) == Text.size();
    return std::fclose(Output) == 0 && Written;
}

// The tests' and benchmarks' own writer of a recording's CSV, in the layout of RecordingFormat.h,
// for files larger or more varied than fixtures written by hand: the time in ISO 8601 UTC, the
// line column always quoted, its Latin-1 bytes as UTF-8.
#pragma once

#include "ctl/recording/RecordingReader.h"
#include "tests/recording/RecordingFiles.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

inline void AppendUtcTime(std::string& Text, int64_t UtcMs) {
    using namespace std::chrono;
    const sys_time<milliseconds> Time{milliseconds{UtcMs}};
    const auto Day = floor<days>(Time);
    const year_month_day Date{Day};
    const hh_mm_ss Clock{Time - Day};
    char Buffer[96];
    std::snprintf(Buffer, sizeof Buffer, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ",
                  static_cast<int>(Date.year()), static_cast<unsigned>(Date.month()),
                  static_cast<unsigned>(Date.day()), static_cast<long long>(Clock.hours().count()),
                  static_cast<long long>(Clock.minutes().count()),
                  static_cast<long long>(Clock.seconds().count()),
                  static_cast<long long>(Clock.subseconds().count()));
    Text += Buffer;
}

// Latin-1 bytes as UTF-8 in double quotes, quotes doubled.
inline void AppendQuotedLatin1(std::string& Text, const std::string& Bytes) {
    Text += '"';
    for (const char C : Bytes) {
        const auto Byte = static_cast<unsigned char>(C);
        if (Byte == '"') {
            Text += "\"\"";
        } else if (Byte < 0x80) {
            Text += C;
        } else {
            Text += static_cast<char>(0xC0 | (Byte >> 6));
            Text += static_cast<char>(0x80 | (Byte & 0x3F));
        }
    }
    Text += '"';
}

// False when the file could not be written whole.
inline bool WriteRecordingCsv(const std::filesystem::path& File, const TRecording& Recording) {
    std::FILE* Output = std::fopen(File.string().c_str(), "wb");
    if (Output == nullptr)
        return false;
    bool Written = true;
    std::string Text = RecordingHeaderRow();
    const auto Cell = [&Text](const auto& Value) {
        Text += ',';
        if (Value)
            Text += std::to_string(*Value);
    };
    for (const TRecordedEvent& Event : Recording.Events) {
        if (Event.UtcMs)
            AppendUtcTime(Text, *Event.UtcMs);
        Text += ',';
        if (Event.ElapsedS) {
            char Elapsed[32];
            std::snprintf(Elapsed, sizeof Elapsed, "%.3f", *Event.ElapsedS);
            Text += Elapsed;
        }
        Text += ',';
        Text += RecordingEventName(Event.Event);
        for (const auto& Value : Event.Analog)
            Cell(Value);
        for (const auto& Value : Event.Pins)
            Cell(Value);
        Text += ',';
        AppendQuotedLatin1(Text, Event.Line);
        Text += "\r\n";
        if (Text.size() > (1u << 20)) {
            Written = Written && std::fwrite(Text.data(), 1, Text.size(), Output) == Text.size();
            Text.clear();
        }
    }
    Written = Written && std::fwrite(Text.data(), 1, Text.size(), Output) == Text.size();
    return std::fclose(Output) == 0 && Written;
}

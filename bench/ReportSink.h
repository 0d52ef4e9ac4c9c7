// What the benchmarks put behind the record loop when they measure it without a window: a
// displays sink that keeps only the last value of each kind, so the loop's work cannot be
// optimised away and nothing else is measured. Also the typical report lines of the board.
#pragma once

#include "telemetry/RecordLoop.h"

#include <cstdint>
#include <string>

class TLastValueDisplays : public TReportDisplays {
public:
    void SetAnalogSection(int Index, const std::string& Text) override {
        FLastIndex = Index;
        FLastSize = Text.size();
    }
    void SetDialPosition(int32_t Degrees) override { FLastDegrees = Degrees; }
    void SetPinItem(TPinPanelId /*Panel*/, int Index, const std::string& Caption,
                    bool Highlighted) override {
        FLastIndex = Index;
        FLastSize = Caption.size() + (Highlighted ? 1 : 0);
    }

    int64_t Checksum() const { return FLastIndex + FLastDegrees + static_cast<int64_t>(FLastSize); }

private:
    int FLastIndex = 0;
    int32_t FLastDegrees = 0;
    size_t FLastSize = 0;
};

// Report lines as the board sends them, without their CR LF.
inline constexpr const char* ShortReportLine = "A 0 512 D 13 1";
inline constexpr const char* AnalogReportLine = "A 0 512 A 1 300 A 2 1023 A 3 0 A 4 77 A 5 640";
inline constexpr const char* DigitalReportLine =
    "D 0 0 D 1 1 D 2 0 D 3 1 D 4 0 D 5 1 D 6 0 D 7 1 D 8 0 D 9 1 D 10 0 D 11 1 D 12 0 D 13 1";
inline constexpr const char* ExpanderReportLine = "P 0 1 P 1 0 P 2 1 P 3 0 P 4 1 P 5 0 P 6 1 P 7 0";

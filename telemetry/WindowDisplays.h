// What the record loop sets on the window: the analog strip, the dial and the two pin panels. A
// report that repeats itself costs no repaint: the strip's texts are compared here, and the dial
// compares what it is given with what it shows.
#pragma once

#include "telemetry/RecordLoop.h"

#include <array>
#include <cstdint>
#include <string>

class TPinPanel;
class TRotorDial;
class TSectionStrip;

class TWindowDisplays : public TReportDisplays {
public:
    TWindowDisplays(TSectionStrip& AnalogStrip, TRotorDial& Dial, TPinPanel& DigitalPanel,
                    TPinPanel& ExpanderPanel);

    void SetAnalogSection(int Index, const std::string& Text) override;
    void SetDialPosition(int32_t Degrees) override;
    void SetPinItem(TPinPanelId Panel, int Index, const std::string& Caption,
                    bool Highlighted) override;

private:
    TSectionStrip& FAnalogStrip;
    TRotorDial& FDial;
    TPinPanel& FDigitalPanel;
    TPinPanel& FExpanderPanel;
    std::array<std::string, TBoardState::AnalogCount> FSectionTexts;
};

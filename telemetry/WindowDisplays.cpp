/*
 * Passes what the record loop reports on to the widgets, turning Latin-1 text into QString on the
 * way. Only the analog strip has its texts remembered here; dial and pin calls go through each
 * time. The widgets are held by reference and must outlive this object.
 */
#include "telemetry/WindowDisplays.h"

#include "platform/text/Latin1.h"
#include "platform/widgets/PinPanel.h"
#include "platform/widgets/RotorDial.h"
#include "platform/widgets/SectionStrip.h"
#include "platform/widgets/SystemColors.h"

TWindowDisplays::TWindowDisplays(TSectionStrip& AnalogStrip, TRotorDial& Dial,
                                 TPinPanel& DigitalPanel, TPinPanel& ExpanderPanel)
    : FAnalogStrip(AnalogStrip), FDial(Dial), FDigitalPanel(DigitalPanel),
      FExpanderPanel(ExpanderPanel) {}

void TWindowDisplays::SetAnalogSection(int Index, const std::string& Text) {
    // A report that repeats a reading costs no conversion: the strip shows that text already.
    std::string& Shown = FSectionTexts.at(static_cast<size_t>(Index));
    // The remembered texts start out empty, so an empty text for a section not yet set is skipped
    // too.
    if (Shown == Text)
        return;
    Shown = Text;
    FAnalogStrip.SetSectionText(Index, Latin1ToQString(Text));
}

void TWindowDisplays::SetDialPosition(int32_t Degrees) {
    FDial.SetValue(Degrees);
    FDial.SetDialText(QString::number(Degrees));
    FDial.RequestRepaint();
}

void TWindowDisplays::SetPinItem(TPinPanelId Panel, int Index, const std::string& Caption,
                                 bool Highlighted) {
    TPinPanel& Target = Panel == TPinPanelId::Digital ? FDigitalPanel : FExpanderPanel;
    Target.SetItemCaption(Index, Latin1ToQString(Caption));
    // The loop sets Highlighted when the value text is "0": "Pin No 3=0" gets the highlight colour
    // and Off, "Pin No 3=1" the window colour and On.
    Target.SetItemFillColor(Index, Highlighted ? SystemMenuHighlightColor() : SystemWindowColor());
    Target.SetItemReading(Index, Highlighted ? TPinReading::Off : TPinReading::On);
}

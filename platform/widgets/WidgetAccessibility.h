// What accessibility tools (screen readers) see of the painted widgets. The widgets only say when
// what they show has changed; what a tool is told is decided here.
#pragma once

class TRotorDial;
class TSectionStrip;

// Makes the widgets' interfaces known to Qt: the rotor dial as a dial with its value and its text,
// each section of a section strip as a text of its own, and each pin panel item as a radio button
// named by its caption, checked while it is the selected item, whose description says whether the
// pin reads on or off. Every such widget calls it when it is made.
void InstallWidgetAccessibility();

// Called by the widgets when what they show changes; nothing is sent while no tool is listening.
void AnnounceDialChange(TRotorDial* Dial);
void AnnounceSectionText(TSectionStrip* Strip, int Index);

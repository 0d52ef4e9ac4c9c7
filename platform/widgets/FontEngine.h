// Which font engine Qt's Windows platform draws text with: Qt's default on Windows, DirectWrite
// under Wine. Other platforms, and a platform the user chose, are left as they are.
#pragma once

#include <string>

// The engine to ask for ("directwrite"), or nothing where Qt's default (GDI) stands: on Windows,
// where the window's Tahoma is Windows' own. Under Wine, GDI draws the Tahoma that Wine has
// (fonts-wine) with hinted advances that make a caption up to 3 pixels wider than on Windows
// ("Remote Port": 63 pixels in a label of 60), so the captions lose their last glyph; Wine's
// DirectWrite gives the font's own advances (59 pixels).
std::string FontEngineForThisSystem();

// Before the application object is made: asks the Windows platform for that engine, unless the
// platform is another one or comes with options of its own (QT_QPA_PLATFORM) or is named on the
// command line (-platform), which stand as they are.
void ChooseFontEngine(int Argc, char** Argv);

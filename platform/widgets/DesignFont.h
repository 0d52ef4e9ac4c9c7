// The window's face, Tahoma, on a machine that may not offer it: fontconfig's own Tahoma where it
// has one, else the Tahoma files of fonts-wine added for this program alone, the rest of the
// system keeping its fonts. Where no Tahoma is found at all, the face that stands in for it is
// made as much smaller as it takes for every caption of the window to fit its control.
#pragma once

#include <span>

class QWidget;

inline constexpr const char* DesignFamily = "Tahoma";
// Tahoma regular and bold as fonts-wine installs them, which the package depends on.
inline constexpr const char* FontsWineTahomaFiles[] = {"/usr/share/wine/fonts/tahoma.ttf",
                                                       "/usr/share/wine/fonts/tahomabd.ttf"};

enum class TTahomaSource { System, AddedFiles, None };

// Where fontconfig offers no Tahoma, adds those of Files that can be read as application fonts.
// Needs the application object.
TTahomaSource ProvideTahoma(std::span<const char* const> Files = FontsWineTahomaFiles);

// Makes the font of Window, and of each control inside it that has a font of its own, smaller by
// whole pixels until the caption of every label, button, check box, radio button, group box and
// pin panel fits the room its control gives it, or the smallest legible size is reached. A label of
// one line first grows to its text where the control to its right leaves it room. Returns the pixel
// size Window's font ends at.
int FitCaptions(QWidget& Window);

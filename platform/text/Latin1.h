// The system's text is 8-bit: one byte a character, Latin-1 when shown. These helpers are the
// only crossing between that text and Qt's strings; every byte 0 to 255 survives a round trip.
// (Program arguments and font file names are the locale's text, not the system's.)
#pragma once

#include <QString>

#include <filesystem>
#include <string>
#include <string_view>

QString Latin1ToQString(std::string_view Text);

// A character that Latin-1 cannot hold becomes "?".
std::string QStringToLatin1(const QString& Text);

// A path as 8-bit text, for messages: the system's text is Latin-1, so a path is shown right
// wherever such text is shown, and a character Latin-1 cannot hold becomes "?".
std::string PathToText(const std::filesystem::path& Path);

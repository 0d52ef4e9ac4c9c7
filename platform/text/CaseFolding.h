// Letter case of 8-bit text, read as Latin-1: the one comparison that ignores it, for section
// and key names in settings files and for the socket's protocol name.
#pragma once

#include <string_view>

// True when A and B differ at most in the case of a-z and of the accented letters 0xE0 to 0xFE
// (but the division sign 0xF7), whose capitals lie 0x20 below them.
bool SameIgnoringCase(std::string_view A, std::string_view B);

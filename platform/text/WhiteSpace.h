// White space around a word typed by a person or read from a file: blanks, tabs, CR and LF.
#pragma once

#include <string_view>

std::string_view TrimWhiteSpace(std::string_view Text);

// Shows a program's --help or --version text where the person who asked for it can read it: on
// the standard output when the program has one (a terminal, a pipe, a file). On Windows a windowed
// program has none when started from a command prompt: there the text goes to the console of the
// prompt that started it, and, with no console at all, into a message box.
#pragma once

#include <string_view>

// Title names the program (the message box's title); Text is UTF-8, lines ended by \n. False when
// the text could not be written (a standard output that is full or closed): a program says so in
// its exit status.
bool ShowProgramInformation(std::string_view Title, std::string_view Text);

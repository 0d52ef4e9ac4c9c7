// Writing a program's own text (its help, its version) to standard output, with the outcome: a
// program whose text could not be written says so in its exit status.
#pragma once

#include <string_view>

// Writes Text and flushes it; false when any of it could not be written (stdout full or closed).
bool WriteToStandardOutput(std::string_view Text);

#include "platform/text/StandardOutput.h"

#include <cstdio>

bool WriteToStandardOutput(std::string_view Text) {
    const size_t Written = std::fwrite(Text.data(), 1, Text.size(), stdout);
    // A buffered write fails only when it reaches the system, so the flush decides.
    const bool Flushed = std::fflush(stdout) == 0;
    return Written == Text.size() && Flushed && !std::ferror(stdout);
}

// The one argument the window benchmarks take: a count, 1 or more, with a default.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Argv[1] as a whole number from 1 to 10^12, Default when it is absent; anything else prints
// Usage and exits with 2.
inline uint64_t ReadCountArgument(int Argc, char** Argv, uint64_t Default, const char* Usage) {
    if (Argc < 2)
        return Default;
    const std::string Text = Argv[1];
    if (Text.empty() || Text.size() > 12 ||
        Text.find_first_not_of("0123456789") != std::string::npos || std::stoull(Text) == 0) {
        std::fprintf(stderr, "usage: %s\n", Usage);
        std::exit(2);
    }
    return std::stoull(Text);
}

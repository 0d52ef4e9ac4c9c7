// What boardterm's command line asks for, read before the application object exists (which
// already needs a display): the window, the help, the version, or a usage error. Qt's own options
// are left to Qt, values and all; any other argument is a usage error, so that a mistyped option
// never opens the window and connects.
#pragma once

#include <span>
#include <string>

enum class TRunRequest { Window, Help, Version, BadUsage };

struct TArgumentsRead {
    TRunRequest Request = TRunRequest::Window;
    // For BadUsage: what was wrong, naming the argument.
    std::string Error;
};

// Arguments without the program's name. The first help, version or usage error decides.
TArgumentsRead ReadArguments(std::span<const char* const> Arguments);

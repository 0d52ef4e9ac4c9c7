// The exit statuses of boardctl, the same for every command; --help and the manual list them.
#pragma once

enum class TExitStatus : int {
    Done = 0,
    BadUsage = 1,
    CannotConnect = 2,
    ConnectionLost = 3,
    TimedOut = 4,
    CannotWriteOutput = 5,
};

constexpr int ExitCodeOf(TExitStatus Status) {
    return static_cast<int>(Status);
}

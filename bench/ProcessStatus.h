// What the benchmarks read of their own process from /proc/self/status (Linux only).
#pragma once

#include <fstream>
#include <string>

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 where there is none.
inline double StatusBytes(const std::string& Field) {
    std::ifstream Status("/proc/self/status");
    std::string Name;
    while (Status >> Name) {
        if (Name == Field + ":") {
            double Kilobytes = 0;
            Status >> Kilobytes;
            return Kilobytes * 1024;
        }
        Status.ignore(4096, '\n');
    }
    return 0;
}

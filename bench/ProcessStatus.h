// What the benchmarks read of a process, their own or a child's, from /proc/PID/status (Linux
// only).
#pragma once

#include <fstream>
#include <string>

// A field of /proc/PROCESS/status in bytes ("VmRSS", "VmHWM"); 0 where there is none.
inline double StatusBytes(const std::string& Field, const std::string& Process = "self") {
    std::ifstream Status("/proc/" + Process + "/status");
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

// Sets the peak (VmHWM) back to what is resident now, so that the next VmHWM is the peak of what
// follows; false where the system cannot.
inline bool ResetPeakResident() {
    std::ofstream ClearRefs("/proc/self/clear_refs");
    ClearRefs << "5";
    ClearRefs.flush();
    return static_cast<bool>(ClearRefs);
}

// Files that are no regular file, made in a test's own folder: a named pipe, and a device node of
// the null or the full device (as root, where the file system takes devices), so that a test of
// what a program does with a device never writes to the system's own /dev.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

inline bool MakeNamedPipe(const std::filesystem::path& Path) {
    return ::mkfifo(Path.c_str(), 0600) == 0;
}

enum class TDeviceNode { Null, Full };

// False where no such node can be made or used here; the test then skips that case.
inline bool MakeDeviceNode(const std::filesystem::path& Path, TDeviceNode Device) {
    const dev_t Number = makedev(1, Device == TDeviceNode::Null ? 3 : 7);
    if (::mknod(Path.c_str(), S_IFCHR | 0600, Number) != 0)
        return false;
    // A file system mounted nodev has the node but refuses to open it.
    const int Descriptor = ::open(Path.c_str(), O_WRONLY | O_CLOEXEC);
    if (Descriptor < 0) {
        ::unlink(Path.c_str());
        return false;
    }
    ::close(Descriptor);
    return true;
}

// What Path itself is, its link not followed: S_IFIFO, S_IFCHR, S_IFREG, ...; 0 for nothing.
inline mode_t FileTypeOf(const std::filesystem::path& Path) {
    struct stat Status {};
    return ::lstat(Path.c_str(), &Status) == 0 ? (Status.st_mode & S_IFMT) : 0;
}

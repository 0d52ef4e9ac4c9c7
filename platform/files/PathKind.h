// What a path names before a program writes there: nothing, a regular file, a folder, or
// something that is no file at all (a named pipe, a device, a socket). A file that replaces its
// target by a rename must never do that to anything but a regular file; what each writer does
// with each kind is its own.
#pragma once

#include <filesystem>
#include <string>

enum class TPathKind {
    // Nothing could be looked at there: no such file, or a folder on the way that cannot be read;
    // the open that follows says which.
    None,
    RegularFile,
    Folder,
    NamedPipe,
    Device,
    Socket,
    Other,
};

// What Path names, its symbolic links followed, as an open would follow them.
TPathKind PathKindOf(const std::filesystem::path& Path);

// "a named pipe", "a device", "a folder", ...: what a message names the kind as.
std::string DescribePathKind(TPathKind Kind);

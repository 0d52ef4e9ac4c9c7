/*
 * Sorts the file type that the system reports into the kinds a writer tells apart, and words each
 * kind for a message. Both functions are plain mappings without state.
 */
#include "platform/files/PathKind.h"

TPathKind PathKindOf(const std::filesystem::path& Path) {
    // Taking the error code keeps status from throwing, so a failed lookup becomes a kind as well.
    // A link whose target is missing gives not_found, hence None.
    std::error_code Error;
    switch (std::filesystem::status(Path, Error).type()) {
    case std::filesystem::file_type::regular:
        return TPathKind::RegularFile;
    case std::filesystem::file_type::directory:
        return TPathKind::Folder;
    case std::filesystem::file_type::fifo:
        return TPathKind::NamedPipe;
    case std::filesystem::file_type::character:
    case std::filesystem::file_type::block:
        return TPathKind::Device;
    case std::filesystem::file_type::socket:
        return TPathKind::Socket;
    case std::filesystem::file_type::none:
    case std::filesystem::file_type::not_found:
        return TPathKind::None;
    default:
        // A status that could not be read is no kind the system told.
        return Error ? TPathKind::None : TPathKind::Other;
    }
}

// The switch has no default, so a compiler can warn when a new kind is left out.
std::string DescribePathKind(TPathKind Kind) {
    switch (Kind) {
    case TPathKind::None:
        return "nothing";
    case TPathKind::RegularFile:
        return "a regular file";
    case TPathKind::Folder:
        return "a folder";
    case TPathKind::NamedPipe:
        return "a named pipe";
    case TPathKind::Device:
        return "a device";
    case TPathKind::Socket:
        return "a socket";
    case TPathKind::Other:
        break;
    }
    return "a file of another kind";
}

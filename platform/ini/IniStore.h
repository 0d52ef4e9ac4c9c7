// An ini store that reads and writes the settings files' text form byte for byte, as an ordered
// list of sections, each an ordered list of lines. What the settings mean is app/Settings'
// business.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Large enough for any settings file a person or this program writes, small enough that a file
// that is no settings file cannot take the machine's memory. A larger file is not read.
inline constexpr size_t MaxSettingsFileBytes = size_t{64} << 20;

// Raised when an existing file cannot be read, or a save cannot be completed.
class EIniFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TIniStore {
public:
    struct TSection {
        std::string Name;
        // "key=value", or a line without "=", carried along unread.
        std::vector<std::string> Lines;
    };

    TIniStore() = default;

    // Opens a store on FileName: filled from the file when the name is not empty and the file
    // exists, else empty. An existing file that cannot be read raises EIniFileError; so does
    // anything but a regular file (a named pipe, a device, a folder) and a file larger than any
    // settings file, which are never read.
    explicit TIniStore(std::filesystem::path FileName);

    // Parses the bytes of a file as the store's content, with no file name: 8-bit text, or UTF-8
    // or UTF-16 after its byte-order mark; LF, CR and CR LF end a line, and a line is cut after
    // 2048 units. Codes 0 to 32 are trimmed; comments, empty lines and lines before the first
    // section are dropped. Any bytes are accepted: what cannot be decoded is read as "?".
    static TIniStore FromBytes(std::string_view Bytes);
    // The text form the store saves, as bytes: per section "[name]", its lines and an empty line,
    // each ended by CR LF, in 8-bit text with no mark.
    std::string ToBytes() const;

    // Sections and keys match regardless of Latin-1 letter case, in reading and writing; where a
    // name comes twice, the last section and the last key of it win.
    std::string ReadString(std::string_view Section, std::string_view Key,
                           std::string_view Default) const;
    int32_t ReadInteger(std::string_view Section, std::string_view Key, int32_t Default) const;
    // Nothing when the key is absent or its value is no integer.
    std::optional<int32_t> ReadInteger(std::string_view Section, std::string_view Key) const;
    // The value is written up to its first CR or LF, and no longer than the 2048-byte line that
    // reading allows holds after the key and "=": past a line end or the cut, the rest would read
    // back as lines of its own, keys and sections among them. Blanks at its ends are written;
    // reading trims them.
    void WriteString(std::string_view Section, std::string_view Key, std::string_view Value);
    void WriteInteger(std::string_view Section, std::string_view Key, int32_t Value);

    // Writes the whole store to its file: a temporary file in the same folder, renamed over the
    // old one, so a failure never leaves a half-written file. Raises EIniFileError naming the
    // file and the reason, also for a store opened with no file name.
    void UpdateFile() const;

    const std::vector<TSection>& Sections() const { return FSections; }

private:
    std::filesystem::path FFileName;
    std::vector<TSection> FSections;
};

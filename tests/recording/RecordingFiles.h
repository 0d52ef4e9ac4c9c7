// Recording files for the tests, written as bytes: the CSV header, rows composed from their
// cells, and a scratch folder to hold them.
#pragma once

#include "recording/RecordingFormat.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

inline std::string RecordingHeaderRow() {
    std::string Row;
    for (const std::string_view Name : RecordingColumns) {
        if (!Row.empty())
            Row += ',';
        Row += Name;
    }
    return Row + "\r\n";
}

// A row with the given leading cells, the 30 board state cells (empty when State is), and the
// line cell as it stands in the file (quoted by the caller where it must be).
inline std::string RecordingRow(std::string_view Time, std::string_view Elapsed,
                                std::string_view Event, std::string_view State,
                                std::string_view LineCell) {
    std::string Row;
    Row.append(Time).append(",").append(Elapsed).append(",").append(Event).append(",");
    Row.append(State.empty() ? std::string(29, ',') : std::string(State)).append(",");
    return Row.append(LineCell).append("\r\n");
}

// A folder of its own under the system's temporary folder, removed with everything in it when
// the test ends.
class TScratchFolder {
public:
    TScratchFolder()
        : FPath(std::filesystem::temp_directory_path() /
                ("boardterm-test-" + std::to_string(std::random_device{}()))) {
        std::filesystem::create_directories(FPath);
    }
    ~TScratchFolder() {
        std::error_code Ignored;
        std::filesystem::remove_all(FPath, Ignored);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;
    std::filesystem::path operator/(const std::string& Name) const { return FPath / Name; }

private:
    std::filesystem::path FPath;
};

inline std::filesystem::path WriteBytes(const std::filesystem::path& File, std::string_view Bytes) {
    std::ofstream Output(File, std::ios::binary | std::ios::trunc);
    Output.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    return File;
}

/*
 * Works out where the main settings file lives, carries settings between ini files and plain
 * values, and bounds window placements. Each load or save opens its own TIniStore by file name, so
 * no settings are cached between calls. The one state that outlasts a call is the test override of
 * the data folder, which only path lookup consults.
 */
#include "app/Settings.h"

#include "platform/ini/IniStore.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// An engaged but empty path counts as no data folder, which sends MainSettingsPath to its fallback
// beside the executable.
std::optional<std::filesystem::path> LocalDataFolderForTests;

std::filesystem::path LocalDataFolder() {
    if (LocalDataFolderForTests)
        return *LocalDataFolderForTests;
    const QString Folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return Folder.isEmpty() ? std::filesystem::path() : QFileInfo(Folder).filesystemFilePath();
}

// <local data folder>/ICS, created with every missing folder above it; nothing when there is no
// such folder or it cannot be made.
std::filesystem::path SettingsFolder() {
    // The absolute call below takes no error code and throws on failure; the catch turns that into
    // the same empty path as the other failures.
    try {
        const std::filesystem::path DataFolder = LocalDataFolder();
        if (DataFolder.empty())
            return {};
        std::filesystem::path Folder = std::filesystem::absolute(DataFolder) / "ICS";
        std::error_code Failure;
        // The return value is false for a folder that already exists, so success is judged by
        // Failure and is_directory instead.
        std::filesystem::create_directories(Folder, Failure);
        if (Failure || !std::filesystem::is_directory(Folder, Failure))
            return {};
        return Folder;
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

void UseLocalDataFolderForTests(std::optional<std::filesystem::path> Folder) {
    LocalDataFolderForTests = std::move(Folder);
}

std::filesystem::path MainSettingsPath(const std::filesystem::path& ExecutablePath) {
    const std::filesystem::path Folder = SettingsFolder();
    // Only the last extension is replaced: term.v2.exe gives term.v2.ini.
    if (!Folder.empty())
        return Folder / ExecutablePath.filename().replace_extension(".ini");
    std::error_code Failure;
    std::filesystem::path Beside = std::filesystem::absolute(ExecutablePath, Failure);
    if (Failure)
        Beside = ExecutablePath;
    return Beside.replace_extension(".ini");
}

TWindowPlacement BoundedPlacement(TWindowPlacement Placement, const TPlacementSizeBounds& Bounds) {
    const auto HoldSize = [](std::optional<int32_t>& Size, int32_t Smallest, int32_t Largest) {
        // The upper bound is applied last, so it wins: 50 with bounds 100 and 80 becomes 100, then
        // 80. A Largest below 1 counts as 1.
        if (Size)
            Size = std::min(std::max(*Size, Smallest), std::max(Largest, 1));
    };
    // Sizes are held first because HoldPosition takes the bounded size as its extent.
    HoldSize(Placement.Width, Bounds.MinWidth, Bounds.MaxWidth);
    HoldSize(Placement.Height, Bounds.MinHeight, Bounds.MaxHeight);
    // Rectangle arithmetic adds the size to the position, and a frame's width to that: room is
    // left for both. With no size of its own the window's is at most the largest.
    constexpr int64_t FrameRoom = 65536;
    const auto HoldPosition = [](std::optional<int32_t>& Position,
                                 const std::optional<int32_t>& Size, int32_t Largest) {
        const int64_t Extent = Size.value_or(std::max(Largest, 1));
        // With a width of 1920 the limit is 2147483647 - 1920 - 65536 = 2147416191: a larger Left
        // becomes that, while smaller and negative ones pass unchanged.
        if (Position)
            Position = static_cast<int32_t>(std::min<int64_t>(
                *Position, int64_t{std::numeric_limits<int32_t>::max()} - Extent - FrameRoom));
    };
    HoldPosition(Placement.Left, Placement.Width, Bounds.MaxWidth);
    HoldPosition(Placement.Top, Placement.Height, Bounds.MaxHeight);
    return Placement;
}

TMainSettings ReadMainSettingsFile(const std::filesystem::path& FileName, TMainSettings Defaults) {
    const TIniStore Store(FileName);
    TMainSettings Loaded = std::move(Defaults);
    TWindowPlacement& Placement = Loaded.Placement;
    const auto ReadEdge = [&](const char* Key, std::optional<int32_t>& Edge) {
        if (const std::optional<int32_t> Value = Store.ReadInteger("Window", Key))
            Edge = Value;
    };
    ReadEdge("Top", Placement.Top);
    ReadEdge("Left", Placement.Left);
    ReadEdge("Width", Placement.Width);
    ReadEdge("Height", Placement.Height);
    // Defaults has been moved from by now, so the fallback is the value already in Loaded.
    Loaded.Port = Store.ReadString("Data", "Port", Loaded.Port);
    Loaded.Server = Store.ReadString("Data", "Server", Loaded.Server);
    return Loaded;
}

void WriteMainSettingsFile(const std::filesystem::path& FileName, const TMainSettings& Settings) {
    // Opening reads the file again, so whatever else it holds is written back.
    TIniStore Store(FileName);
    const auto WriteEdge = [&](const char* Key, const std::optional<int32_t>& Edge) {
        // An empty edge is skipped, not cleared: an integer the file already holds under that key
        // stays there.
        if (Edge)
            Store.WriteInteger("Window", Key, *Edge);
    };
    WriteEdge("Top", Settings.Placement.Top);
    WriteEdge("Left", Settings.Placement.Left);
    WriteEdge("Width", Settings.Placement.Width);
    WriteEdge("Height", Settings.Placement.Height);
    Store.WriteString("Data", "Server", Settings.Server);
    Store.WriteString("Data", "Port", Settings.Port);
    Store.WriteString("Data", "Command", Settings.Command);
    Store.UpdateFile();
}

std::string LoadLocalPort() {
    const TIniStore Store(LocalPortFileName);
    return Store.ReadString("Data", "Port", DefaultLocalPort);
}

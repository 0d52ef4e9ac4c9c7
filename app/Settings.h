// The main settings (window placement, board address and port, last command) and the local port
// setting, as plain values with one load and one save over the ini store. Also the rule that
// says where the main settings file lives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// The window's outer rectangle, frame included, in screen pixels. A field is empty when the file
// holds no integer for it: the window then keeps its own value, and a window with no placement
// at all stays where the window system put it.
struct TWindowPlacement {
    std::optional<int32_t> Top;
    std::optional<int32_t> Left;
    std::optional<int32_t> Width;
    std::optional<int32_t> Height;
};

// The outer sizes a placement is held between.
struct TPlacementSizeBounds {
    int32_t MinWidth = 0;
    int32_t MinHeight = 0;
    int32_t MaxWidth = 0;
    int32_t MaxHeight = 0;
};

// The placement with each size held between the bounds (the largest wins where they cross) and
// each position as it stands, except that a position so large that the rectangle's far edge,
// frame included, would not stay a 32-bit integer is moved in just far enough. A field with no
// value stays without one.
TWindowPlacement BoundedPlacement(TWindowPlacement Placement, const TPlacementSizeBounds& Bounds);

struct TMainSettings {
    TWindowPlacement Placement;
    std::string Server;
    std::string Port;
    std::string Command;
};

// <local data folder>/ICS/<executable name>.ini, the folder created if missing; next to the
// executable, with its extension replaced by ".ini", when the folder cannot be had.
std::filesystem::path MainSettingsPath(const std::filesystem::path& ExecutablePath);

// For tests alone: the local data folder that MainSettingsPath uses instead of the user's, or,
// with nothing, the user's again. Windows gives a process no way to steer that folder from
// outside; tests elsewhere steer it as a user would.
void UseLocalDataFolderForTests(std::optional<std::filesystem::path> Folder);

// Reads placement, Port and Server; each value absent or unusable keeps the one in Defaults.
// Command is not read. Raises EIniFileError when the file exists but cannot be read.
TMainSettings ReadMainSettingsFile(const std::filesystem::path& FileName, TMainSettings Defaults);

// Rewrites the file with the placement integers that hold a value, Server, Port and Command,
// keeping whatever else it holds. Raises EIniFileError naming the file and the reason.
void WriteMainSettingsFile(const std::filesystem::path& FileName, const TMainSettings& Settings);

inline constexpr const char* LocalPortFileName = "TrafficServer";
inline constexpr const char* DefaultLocalPort = "33";

// "Data" "Port" of the local port file in the current directory, "33" when absent.
std::string LoadLocalPort();

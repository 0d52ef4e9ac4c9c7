#include "app/Settings.h"

#include "platform/ini/IniStore.h"

#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <utility>

namespace {

std::filesystem::path ToPath(const QString& Text) {
#ifdef _WIN32
    return std::filesystem::path(Text.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(Text).toStdString());
#endif
}

std::optional<std::filesystem::path> LocalDataFolderForTests;

std::filesystem::path LocalDataFolder() {
    if (LocalDataFolderForTests)
        return *LocalDataFolderForTests;
    const QString Folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return Folder.isEmpty() ? std::filesystem::path() : ToPath(Folder);
}

// <local data folder>/ICS, created with every missing folder above it; nothing when there is no
// such folder or it cannot be made.
std::filesystem::path SettingsFolder() {
    try {
        const std::filesystem::path DataFolder = LocalDataFolder();
        if (DataFolder.empty())
            return {};
        std::filesystem::path Folder = std::filesystem::absolute(DataFolder) / "ICS";
        std::error_code Failure;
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
    if (!Folder.empty())
        return Folder / ExecutablePath.filename().replace_extension(".ini");
    std::error_code Failure;
    std::filesystem::path Beside = std::filesystem::absolute(ExecutablePath, Failure);
    if (Failure)
        Beside = ExecutablePath;
    return Beside.replace_extension(".ini");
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
    Loaded.Port = Store.ReadString("Data", "Port", Loaded.Port);
    Loaded.Server = Store.ReadString("Data", "Server", Loaded.Server);
    return Loaded;
}

void WriteMainSettingsFile(const std::filesystem::path& FileName, const TMainSettings& Settings) {
    // Opening reads the file again, so whatever else it holds is written back.
    TIniStore Store(FileName);
    const auto WriteEdge = [&](const char* Key, const std::optional<int32_t>& Edge) {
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

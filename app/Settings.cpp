#include "app/Settings.h"

#include "platform/IniStore.h"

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

// <local data folder>/ICS, created with every missing folder above it; nothing when there is no
// such folder or it cannot be made.
std::filesystem::path SettingsFolder() {
    try {
        const QString DataFolder =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (DataFolder.isEmpty())
            return {};
        const std::filesystem::path Folder = std::filesystem::absolute(ToPath(DataFolder)) / "ICS";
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

TMainSettings LoadMainSettings(const std::filesystem::path& FileName, TMainSettings Defaults) {
    const TIniStore Store(FileName);
    TMainSettings Loaded = std::move(Defaults);
    TWindowPlacement& Placement = Loaded.Placement;
    Placement.Top = Store.ReadInteger("Window", "Top", Placement.Top);
    Placement.Left = Store.ReadInteger("Window", "Left", Placement.Left);
    Placement.Width = Store.ReadInteger("Window", "Width", Placement.Width);
    Placement.Height = Store.ReadInteger("Window", "Height", Placement.Height);
    Loaded.Port = Store.ReadString("Data", "Port", Loaded.Port);
    Loaded.Server = Store.ReadString("Data", "Server", Loaded.Server);
    return Loaded;
}

void SaveMainSettings(const std::filesystem::path& FileName, const TMainSettings& Settings) {
    // Opening reads the file again, so whatever else it holds is written back.
    TIniStore Store(FileName);
    Store.WriteInteger("Window", "Top", Settings.Placement.Top);
    Store.WriteInteger("Window", "Left", Settings.Placement.Left);
    Store.WriteInteger("Window", "Width", Settings.Placement.Width);
    Store.WriteInteger("Window", "Height", Settings.Placement.Height);
    Store.WriteString("Data", "Server", Settings.Server);
    Store.WriteString("Data", "Port", Settings.Port);
    Store.WriteString("Data", "Command", Settings.Command);
    Store.UpdateFile();
}

std::string LoadLocalPort() {
    const TIniStore Store(LocalPortFileName);
    return Store.ReadString("Data", "Port", DefaultLocalPort);
}

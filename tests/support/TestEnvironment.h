// What every test that makes a window stands on: a folder of its own for the local data
// (XDG_DATA_HOME; on Windows, which has no such variable, the settings' test hook) and for the
// current directory, and a main settings file written there before any window shows, naming the
// loopback address. A window made without it would connect to the private-range default.
#pragma once

#include <QTemporaryDir>

#include <filesystem>
#include <string>

class TTestEnvironment {
public:
    TTestEnvironment();
    ~TTestEnvironment();
    TTestEnvironment(const TTestEnvironment&) = delete;
    TTestEnvironment& operator=(const TTestEnvironment&) = delete;

    std::filesystem::path Root() const { return FRoot; }
    // Where the window looks for its executable: the settings file is named after it.
    std::filesystem::path ExecutablePath() const { return FRoot / "bin" / "boardterm"; }
    std::filesystem::path DataHome() const { return FRoot / "data"; }
    std::filesystem::path WorkingDirectory() const { return FRoot / "cwd"; }
    std::filesystem::path MainSettingsFile() const { return DataHome() / "ICS" / "boardterm.ini"; }

    // Points the local data folder of this process somewhere else until the environment ends.
    void UseDataHome(const std::filesystem::path& Folder) const;
    // Writes the main settings file: Server=127.0.0.1 and the port, plus any extra lines.
    void WriteMainSettings(const std::string& Port, const std::string& Extra = "") const;
    static std::string ReadFile(const std::filesystem::path& File);
    static void WriteFile(const std::filesystem::path& File, const std::string& Bytes);

private:
    QTemporaryDir FDir;
    std::filesystem::path FRoot;
    std::filesystem::path FPreviousDirectory;
    std::string FPreviousDataHome;
    bool FHadDataHome = false;
};

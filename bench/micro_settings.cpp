// Micro-benchmarks of the settings files: the ini store parsing and writing a typical main
// settings file in memory, and the main settings' load and save on a real file on disk (the
// save writes a temporary file and renames it, as the window does at close).
#include "app/Settings.h"
#include "platform/ini/IniStore.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr const char* TypicalSettings = "[Window]\r\n"
                                        "Top=120\r\n"
                                        "Left=240\r\n"
                                        "Width=594\r\n"
                                        "Height=588\r\n"
                                        "\r\n"
                                        "[Data]\r\n"
                                        "Server=127.0.0.1\r\n"
                                        "Port=1020\r\n"
                                        "Command=S D 13 1\r\n"
                                        "\r\n";

TMainSettings TypicalMainSettings() {
    TMainSettings Settings;
    Settings.Placement = {.Top = 120, .Left = 240, .Width = 594, .Height = 588};
    Settings.Server = "127.0.0.1";
    Settings.Port = "1020";
    Settings.Command = "S D 13 1";
    return Settings;
}

// A settings file of its own in a temporary folder, removed with it.
class TSettingsFile {
public:
    TSettingsFile() : FFile(std::filesystem::path(FDir.path().toStdString()) / "boardterm.ini") {
        std::ofstream(FFile, std::ios::binary) << TypicalSettings;
    }
    const std::filesystem::path& Path() const { return FFile; }

private:
    QTemporaryDir FDir;
    std::filesystem::path FFile;
};

void BM_IniParseBytes(benchmark::State& State) {
    const std::string Bytes = TypicalSettings;
    for (auto _ : State)
        benchmark::DoNotOptimize(TIniStore::FromBytes(Bytes));
    State.SetItemsProcessed(State.iterations());
    State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Bytes.size()));
}
BENCHMARK(BM_IniParseBytes);

void BM_IniWriteBytes(benchmark::State& State) {
    const TIniStore Store = TIniStore::FromBytes(TypicalSettings);
    for (auto _ : State)
        benchmark::DoNotOptimize(Store.ToBytes());
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_IniWriteBytes);

void BM_LoadMainSettingsFile(benchmark::State& State) {
    const TSettingsFile File;
    for (auto _ : State)
        benchmark::DoNotOptimize(ReadMainSettingsFile(File.Path(), TMainSettings{}));
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_LoadMainSettingsFile);

void BM_SaveMainSettingsFile(benchmark::State& State) {
    const TSettingsFile File;
    const TMainSettings Settings = TypicalMainSettings();
    for (auto _ : State)
        WriteMainSettingsFile(File.Path(), Settings);
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_SaveMainSettingsFile);

} // namespace

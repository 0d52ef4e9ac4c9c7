/*
 * Gives a test a temporary folder tree to run in and puts the process back afterwards. The
 * constructor makes the folders, records the current directory and XDG_DATA_HOME, and only then
 * replaces them; the destructor restores both from that record. They belong to the whole process,
 * so instances alive at the same time would share them. The file helpers copy bytes unchanged and
 * throw std::runtime_error when the stream reports a failure.
 */
#include "tests/support/TestEnvironment.h"

#include "app/Settings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

void SetEnvironment(const char* Name, const std::string& Value) {
#ifdef _WIN32
    _putenv_s(Name, Value.c_str());
#else
    setenv(Name, Value.c_str(), 1);
#endif
}

void UnsetEnvironment(const char* Name) {
#ifdef _WIN32
    // On Windows an empty value removes the variable.
    _putenv_s(Name, "");
#else
    unsetenv(Name);
#endif
}

} // namespace

TTestEnvironment::TTestEnvironment() : FRoot(FDir.path().toStdString()) {
    std::filesystem::create_directories(FRoot / "bin");
    std::filesystem::create_directories(DataHome());
    std::filesystem::create_directories(WorkingDirectory());
    FPreviousDirectory = std::filesystem::current_path();
    if (const char* Previous = std::getenv("XDG_DATA_HOME")) {
        // Kept apart from the value, so that a variable set to nothing comes back set rather than
        // unset.
        FHadDataHome = true;
        FPreviousDataHome = Previous;
    }
    UseDataHome(DataHome());
    std::filesystem::current_path(WorkingDirectory());
}

TTestEnvironment::~TTestEnvironment() {
    // Leave the temporary folder first: FDir deletes it after this body, and Windows does not
    // remove a process's current directory.
    std::filesystem::current_path(FPreviousDirectory);
    if (FHadDataHome)
        SetEnvironment("XDG_DATA_HOME", FPreviousDataHome);
    else
        UnsetEnvironment("XDG_DATA_HOME");
    UseLocalDataFolderForTests(std::nullopt);
}

void TTestEnvironment::UseDataHome(const std::filesystem::path& Folder) const {
#ifdef _WIN32
    UseLocalDataFolderForTests(Folder);
#else
    // As a user steers it: the child processes that a test starts see it too.
    SetEnvironment("XDG_DATA_HOME", Folder.string());
#endif
}

void TTestEnvironment::WriteMainSettings(const std::string& Port, const std::string& Extra) const {
    std::filesystem::create_directories(MainSettingsFile().parent_path());
    WriteFile(MainSettingsFile(),
              "[Data]\r\nServer=127.0.0.1\r\nPort=" + Port + "\r\n" + Extra + "\r\n");
}

std::string TTestEnvironment::ReadFile(const std::filesystem::path& File) {
    std::ifstream In(File, std::ios::binary);
    if (!In)
        throw std::runtime_error("cannot read " + File.string());
    std::ostringstream Bytes;
    Bytes << In.rdbuf();
    return Bytes.str();
}

void TTestEnvironment::WriteFile(const std::filesystem::path& File, const std::string& Bytes) {
    std::ofstream Out(File, std::ios::binary | std::ios::trunc);
    Out << Bytes;
    if (!Out)
        throw std::runtime_error("cannot write " + File.string());
}

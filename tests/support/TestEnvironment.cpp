#include "tests/support/TestEnvironment.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

TTestEnvironment::TTestEnvironment() : FRoot(FDir.path().toStdString()) {
    std::filesystem::create_directories(FRoot / "bin");
    std::filesystem::create_directories(DataHome());
    std::filesystem::create_directories(WorkingDirectory());
    FPreviousDirectory = std::filesystem::current_path();
    if (const char* Previous = std::getenv("XDG_DATA_HOME")) {
        FHadDataHome = true;
        FPreviousDataHome = Previous;
    }
    setenv("XDG_DATA_HOME", DataHome().c_str(), 1);
    std::filesystem::current_path(WorkingDirectory());
}

TTestEnvironment::~TTestEnvironment() {
    std::filesystem::current_path(FPreviousDirectory);
    if (FHadDataHome)
        setenv("XDG_DATA_HOME", FPreviousDataHome.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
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

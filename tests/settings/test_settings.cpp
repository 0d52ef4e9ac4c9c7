// The main settings load and save and the local port load, against files on disk, and where the
// main settings file lives.
#include "app/Settings.h"

#include "platform/IniStore.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

class TSettingsTest : public testing::Test {
protected:
    TSettingsTest() { std::filesystem::create_directories(File().parent_path()); }

    std::filesystem::path File() const { return Env.MainSettingsFile(); }
    std::string Saved() const { return TTestEnvironment::ReadFile(File()); }
    void Write(const std::string& Bytes) const { TTestEnvironment::WriteFile(File(), Bytes); }

    TTestEnvironment Env;
    const TMainSettings Defaults{{1, 2, 3, 4}, "127.0.0.2", "1020", "design command"};
    const TMainSettings Closing{{40, 30, 600, 560}, "127.0.0.1", "4321", "last command"};
};

void ExpectSame(const TMainSettings& Actual, const TMainSettings& Expected) {
    EXPECT_EQ(Actual.Placement.Top, Expected.Placement.Top);
    EXPECT_EQ(Actual.Placement.Left, Expected.Placement.Left);
    EXPECT_EQ(Actual.Placement.Width, Expected.Placement.Width);
    EXPECT_EQ(Actual.Placement.Height, Expected.Placement.Height);
    EXPECT_EQ(Actual.Server, Expected.Server);
    EXPECT_EQ(Actual.Port, Expected.Port);
    EXPECT_EQ(Actual.Command, Expected.Command);
}

} // namespace

TEST_F(TSettingsTest, AFirstSaveWritesTheElevenLines) {
    SaveMainSettings(File(), {{-8, 30, 600, 560}, " 127.0.0.1 ", "1020", "S P 5 1"});
    EXPECT_EQ(Saved(), "[Window]\r\nTop=-8\r\nLeft=30\r\nWidth=600\r\nHeight=560\r\n\r\n"
                       "[Data]\r\nServer= 127.0.0.1 \r\nPort=1020\r\nCommand=S P 5 1\r\n\r\n");
    // The blanks written around the address are gone when it is read back.
    EXPECT_EQ(LoadMainSettings(File(), Defaults).Server, "127.0.0.1");
}

TEST_F(TSettingsTest, ASaveKeepsTheFileAndReplacesValuesWhereTheyStand) {
    Write("; written by hand\r\nstray=1\r\n[Data]\r\n  Port = 1 \r\nnote without equals\r\n\r\n"
          "; comment\r\n[Other]\r\nA = 1\r\n[window]\r\nleft=1\r\ntop=2\r\n");
    SaveMainSettings(File(), Closing);
    EXPECT_EQ(Saved(), "[Data]\r\nPort=4321\r\nnote without equals\r\nServer=127.0.0.1\r\n"
                       "Command=last command\r\n\r\n"
                       "[Other]\r\nA=1\r\n\r\n"
                       "[window]\r\nLeft=30\r\nTop=40\r\nWidth=600\r\nHeight=560\r\n\r\n");
}

TEST_F(TSettingsTest, TheLaterOfTwoWindowSectionsIsReadAndWritten) {
    Write("[Window]\r\nTop=1\r\nLeft=9\r\n[Window]\r\nTop=2\r\nTop=3\r\n");
    const TMainSettings Loaded = LoadMainSettings(File(), Defaults);
    EXPECT_EQ(Loaded.Placement.Top, 3);
    EXPECT_EQ(Loaded.Placement.Left, Defaults.Placement.Left);
    SaveMainSettings(File(), Closing);
    EXPECT_EQ(Saved(), "[Window]\r\nTop=1\r\nLeft=9\r\n\r\n"
                       "[Window]\r\nTop=2\r\nTop=40\r\nLeft=30\r\nWidth=600\r\nHeight=560\r\n\r\n"
                       "[Data]\r\nServer=127.0.0.1\r\nPort=4321\r\nCommand=last command\r\n\r\n");
}

TEST_F(TSettingsTest, ALoadTakesWhatReadsAndKeepsTheDefaultForTheRest) {
    Write("[WINDOW]\r\ntop=10\r\nLeft = -8\r\nWidth=abc\r\nHeight=2147483648\r\n"
          "[data]\r\nSERVER=localhost\r\nPort=\r\nCommand=saved command\r\n");
    TMainSettings Expected = Defaults;
    Expected.Placement.Top = 10;
    Expected.Placement.Left = -8;
    Expected.Server = "localhost";
    Expected.Port = "";
    ExpectSame(LoadMainSettings(File(), Defaults), Expected);
}

TEST_F(TSettingsTest, ALoadWithoutAFileGivesTheDefaultsAndCreatesNothing) {
    ExpectSame(LoadMainSettings(File(), Defaults), Defaults);
    EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(TSettingsTest, AFileThatCannotBeReadFailsTheLoadAndTheSave) {
    std::filesystem::create_directory(File());
    EXPECT_THROW(LoadMainSettings(File(), Defaults), EIniFileError);
    EXPECT_THROW(SaveMainSettings(File(), Closing), EIniFileError);
    EXPECT_TRUE(std::filesystem::is_empty(File()));
}

TEST_F(TSettingsTest, TheMainSettingsFileLivesInTheICSFolderElseBesideTheExecutable) {
    const std::filesystem::path Root = Env.Root();
    const struct {
        const char* Name;
        std::filesystem::path DataHome;
        std::filesystem::path Executable;
        std::filesystem::path Expected;
    } Cases[] = {
        {"the folder is made with every missing folder above it", Root / "new" / "data",
         Root / "bin" / "boardterm", Root / "new" / "data" / "ICS" / "boardterm.ini"},
        {"an existing folder is used", Env.DataHome(), Root / "bin" / "boardterm.exe",
         Env.DataHome() / "ICS" / "boardterm.ini"},
        {"only the last extension is replaced", Env.DataHome(), Root / "bin" / "board.term.bin",
         Env.DataHome() / "ICS" / "board.term.ini"},
        {"beside the executable when the data folder is below a regular file",
         Root / "plain" / "data", Root / "bin" / "boardterm", Root / "bin" / "boardterm.ini"},
        {"beside the executable, extension replaced, when ICS is a regular file",
         Root / "plain-ics", Root / "bin" / "boardterm.exe", Root / "bin" / "boardterm.ini"},
    };
    TTestEnvironment::WriteFile(Root / "plain", "");
    std::filesystem::create_directory(Root / "plain-ics");
    TTestEnvironment::WriteFile(Root / "plain-ics" / "ICS", "");
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        setenv("XDG_DATA_HOME", Case.DataHome.c_str(), 1);
        EXPECT_EQ(MainSettingsPath(Case.Executable), Case.Expected);
        EXPECT_TRUE(std::filesystem::is_directory(Case.Expected.parent_path()));
        // Only the folder is made; the file comes with the first save.
        EXPECT_FALSE(std::filesystem::exists(Case.Expected));
    }
}

TEST_F(TSettingsTest, TheLocalPortComesFromTrafficServerInTheCurrentDirectory) {
    const struct {
        const char* Name;
        std::optional<std::string> File;
        const char* Expected;
    } Cases[] = {
        {"no file", std::nullopt, "33"},
        {"a Data section with the port", "[Data]\r\nPort=44\r\n", "44"},
        {"other case and blanks", "[data]\r\n port = 45 \r\n", "45"},
        {"no port in the file", "[Data]\r\nServer=127.0.0.1\r\n", "33"},
    };
    const std::filesystem::path LocalFile = Env.WorkingDirectory() / "TrafficServer";
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        std::filesystem::remove(LocalFile);
        if (Case.File)
            TTestEnvironment::WriteFile(LocalFile, *Case.File);
        EXPECT_EQ(LoadLocalPort(), Case.Expected);
    }
    // The main settings folder is not where it is looked for.
    std::filesystem::remove(LocalFile);
    TTestEnvironment::WriteFile(File().parent_path() / "TrafficServer", "[Data]\r\nPort=46\r\n");
    EXPECT_EQ(LoadLocalPort(), "33");
}

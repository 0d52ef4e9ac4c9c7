// The main settings load and save and the local port load, against files on disk, and where the
// main settings file lives.
#include "app/Settings.h"

#include "platform/ini/IniStore.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

namespace {

class TSettingsTest : public testing::Test {
protected:
    TSettingsTest() { std::filesystem::create_directories(File().parent_path()); }

    std::filesystem::path File() const { return Env.MainSettingsFile(); }
    std::string Saved() const { return TTestEnvironment::ReadFile(File()); }
    void Write(const std::string& Bytes) const { TTestEnvironment::WriteFile(File(), Bytes); }

    TTestEnvironment Env;
    const TMainSettings Defaults{.Placement = {.Top = 1, .Left = 2, .Width = 3, .Height = 4},
                                 .Server = "127.0.0.2",
                                 .Port = "1020",
                                 .Command = "design command"};
    const TMainSettings Closing{.Placement = {.Top = 40, .Left = 30, .Width = 600, .Height = 560},
                                .Server = "127.0.0.1",
                                .Port = "4321",
                                .Command = "last command"};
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
    WriteMainSettingsFile(File(),
                          {.Placement = {.Top = -8, .Left = 30, .Width = 600, .Height = 560},
                           .Server = " 127.0.0.1 ",
                           .Port = "1020",
                           .Command = "S P 5 1"});
    EXPECT_EQ(Saved(), "[Window]\r\nTop=-8\r\nLeft=30\r\nWidth=600\r\nHeight=560\r\n\r\n"
                       "[Data]\r\nServer= 127.0.0.1 \r\nPort=1020\r\nCommand=S P 5 1\r\n\r\n");
    // The blanks written around the address are gone when it is read back.
    EXPECT_EQ(ReadMainSettingsFile(File(), Defaults).Server, "127.0.0.1");
}

TEST_F(TSettingsTest, ASaveKeepsTheFileAndReplacesValuesWhereTheyStand) {
    Write("; written by hand\r\nstray=1\r\n[Data]\r\n  Port = 1 \r\nnote without equals\r\n\r\n"
          "; comment\r\n[Other]\r\nA = 1\r\n[window]\r\nleft=1\r\ntop=2\r\n");
    WriteMainSettingsFile(File(), Closing);
    EXPECT_EQ(Saved(), "[Data]\r\nPort=4321\r\nnote without equals\r\nServer=127.0.0.1\r\n"
                       "Command=last command\r\n\r\n"
                       "[Other]\r\nA=1\r\n\r\n"
                       "[window]\r\nLeft=30\r\nTop=40\r\nWidth=600\r\nHeight=560\r\n\r\n");
}

TEST_F(TSettingsTest, TheLaterOfTwoWindowSectionsIsReadAndWritten) {
    Write("[Window]\r\nTop=1\r\nLeft=9\r\n[Window]\r\nTop=2\r\nTop=3\r\n");
    const TMainSettings Loaded = ReadMainSettingsFile(File(), Defaults);
    EXPECT_EQ(Loaded.Placement.Top, 3);
    EXPECT_EQ(Loaded.Placement.Left, Defaults.Placement.Left);
    WriteMainSettingsFile(File(), Closing);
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
    ExpectSame(ReadMainSettingsFile(File(), Defaults), Expected);
}

// The window applies only the placement keys the file holds, so that a first run stays where
// the window system put it; a key present is taken whatever its value, 0 included.
TEST_F(TSettingsTest, APlacementKeyTheFileDoesNotHoldStaysEmptyAndIsNotWritten) {
    Write("[Window]\r\nTop=0\r\nWidth=abc\r\n");
    const TWindowPlacement Loaded = ReadMainSettingsFile(File(), TMainSettings{}).Placement;
    EXPECT_EQ(Loaded.Top, 0);
    EXPECT_FALSE(Loaded.Left);
    EXPECT_FALSE(Loaded.Width);
    EXPECT_FALSE(Loaded.Height);
    std::filesystem::remove(File());
    TMainSettings OnlyLeft;
    OnlyLeft.Placement.Left = 0;
    OnlyLeft.Server = "127.0.0.1";
    WriteMainSettingsFile(File(), OnlyLeft);
    EXPECT_EQ(Saved(), "[Window]\r\nLeft=0\r\n\r\n"
                       "[Data]\r\nServer=127.0.0.1\r\nPort=\r\nCommand=\r\n\r\n");
}

TEST_F(TSettingsTest, ALoadWithoutAFileGivesTheDefaultsAndCreatesNothing) {
    ExpectSame(ReadMainSettingsFile(File(), Defaults), Defaults);
    EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(TSettingsTest, AFileThatCannotBeReadFailsTheLoadAndTheSave) {
    std::filesystem::create_directory(File());
    EXPECT_THROW(ReadMainSettingsFile(File(), Defaults), EIniFileError);
    EXPECT_THROW(WriteMainSettingsFile(File(), Closing), EIniFileError);
    EXPECT_TRUE(std::filesystem::is_empty(File()));
}

// Named pipes in the file system, /dev/zero and links that any user may make are POSIX's.
#ifndef _WIN32
// Fault found: a named pipe or a link to /dev/zero as the settings file hung or exhausted the
// machine at the load, and again at the save. Each fails both, and the save leaves it in place.
TEST_F(TSettingsTest, ANamedPipeALinkToADeviceOrAHugeFileFailTheLoadAndTheSaveAndStay) {
    const std::filesystem::path Huge = Env.Root() / "huge";
    TTestEnvironment::WriteFile(Huge, "[Data]\r\nServer=127.0.0.1\r\n");
    std::filesystem::resize_file(Huge, MaxSettingsFileBytes + 1);
    const struct {
        const char* Name;
        std::function<void()> Make;
        std::filesystem::file_type Type;
    } Cases[] = {
        {"a named pipe", [this] { ASSERT_EQ(mkfifo(File().c_str(), 0600), 0); },
         std::filesystem::file_type::fifo},
        {"a link to /dev/zero", [this] { std::filesystem::create_symlink("/dev/zero", File()); },
         std::filesystem::file_type::symlink},
        {"a link to a file over the limit", [&] { std::filesystem::create_symlink(Huge, File()); },
         std::filesystem::file_type::symlink},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        std::filesystem::remove(File());
        Case.Make();
        EXPECT_THROW(ReadMainSettingsFile(File(), Defaults), EIniFileError);
        EXPECT_THROW(WriteMainSettingsFile(File(), Closing), EIniFileError);
        EXPECT_EQ(std::filesystem::symlink_status(File()).type(), Case.Type);
    }
    EXPECT_EQ(std::filesystem::file_size(Huge), MaxSettingsFileBytes + 1);
    EXPECT_EQ(TTestEnvironment::ReadFile(Huge).substr(0, 8), "[Data]\r\n");
}

#endif

// Fault found: reading cuts lines after 2048 bytes and values were written as they stood, so a
// command of 2040 "x" followed by "Port=4464" made the next start connect to port 4464, and a
// line end in a value did the same. A value is saved up to its first line end and as far as its
// line holds; what is saved reads back, and no other key changes.
TEST_F(TSettingsTest, EverySavedValueReadsBackAsOneLineAndChangesNoOtherKey) {
    const struct {
        const char* Name;
        // The value is Fill repeated as often as the key's line holds (none when 0), then Tail;
        // it reads back as the same fill, then TailReadBack.
        char Fill;
        std::string Tail;
        std::string TailReadBack;
    } Cases[] = {
        {"a value that fills the line", 'x', "", ""},
        {"one byte past the cut", 'x', "z", ""},
        {"a key past the cut", 'x', "Port=4464", ""},
        {"a section past the cut", 'x', "[Window]", ""},
        {"a line end past the cut", 'x', "\r\nPort=4464", ""},
        {"a megabyte", 'y', std::string(1 << 20, 'y'), ""},
        {"bytes above 127, each a character", '\xE9', std::string(1000, '\xE9'), ""},
        {"CR LF and a key", 0, "S D 1 1\r\nPort=4464", "S D 1 1"},
        {"a lone CR and a section", 0, "x\r[Data]\rServer=127.0.0.9", "x"},
        {"a lone LF and a key", 0, "x\nPort=4464", "x"},
        {"a line end first", 0, "\nPort=4464", ""},
        {"blanks at the ends, trimmed when read", 0, "  S P 5 1 \t", "S P 5 1"},
        {"control codes and = inside stay", 0, std::string("a\0b\x1F=c", 6),
         std::string("a\0b\x1F=c", 6)},
    };
    const struct {
        const char* Key;
        std::string TMainSettings::*Field;
    } Keys[] = {{"Server", &TMainSettings::Server},
                {"Port", &TMainSettings::Port},
                {"Command", &TMainSettings::Command}};
    for (const auto& Case : Cases) {
        for (const auto& Key : Keys) {
            SCOPED_TRACE(std::string(Case.Name) + ", as " + Key.Key);
            const size_t Room = 2048 - std::string_view(Key.Key).size() - 1;
            const std::string Fill = Case.Fill == 0 ? "" : std::string(Room, Case.Fill);
            Write("[Other]\r\nA=1\r\n\r\n");
            TMainSettings Settings = Closing;
            Settings.*Key.Field = Fill + Case.Tail;
            WriteMainSettingsFile(File(), Settings);

            const TIniStore Saved = TIniStore::FromBytes(this->Saved());
            ASSERT_EQ(Saved.Sections().size(), 3u);
            EXPECT_EQ(Saved.Sections()[0].Lines, std::vector<std::string>{"A=1"});
            EXPECT_EQ(Saved.Sections()[1].Lines.size(), 4u);
            EXPECT_EQ(Saved.Sections()[2].Lines.size(), 3u);
            EXPECT_EQ(Saved.ReadString("Data", Key.Key, "absent"), Fill + Case.TailReadBack);
            // The next start reads every other value as it was closed with.
            TMainSettings Expected = Closing;
            Expected.*Key.Field = Fill + Case.TailReadBack;
            Expected.Command = Defaults.Command;
            ExpectSame(ReadMainSettingsFile(File(), Defaults), Expected);
        }
    }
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
        Env.UseDataHome(Case.DataHome);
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

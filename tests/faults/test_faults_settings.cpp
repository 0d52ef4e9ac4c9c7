// Hostile main settings files under the real window: binary garbage, UTF-16 of odd length and
// ten megabytes, each around a readable [Data] section that names the loopback board; and a save
// that the system refuses to complete. Each run shows the window, proves it works, closes it and
// checks what the file holds afterwards: nothing read is lost, and the next start reads it.
// A main settings file that exists but cannot be read is tested on the store and the settings
// (tests/settings): at a first show it would leave the default board address in place, which no
// test may connect to. The local port file is read after the first connect, so a named pipe in
// its place is tried here.
#include "tests/faults/FaultFixture.h"

#include "app/Settings.h"
#include "platform/ini/IniStore.h"

#ifndef _WIN32
#include "tests/support/FileSizeLimit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace {

class TSettingsFaultTest : public TFaultTest {
protected:
    // Writes Bytes as the main settings file once it is sure they name the loopback board: a
    // file that did not would send the window's first connect elsewhere.
    void WriteSettingsFile(const std::string& Bytes) {
        const TIniStore Parsed = TIniStore::FromBytes(Bytes);
        ASSERT_EQ(Parsed.ReadString("Data", "Server", ""), "127.0.0.1");
        ASSERT_EQ(Parsed.ReadString("Data", "Port", ""), Peer.PortText());
        std::filesystem::create_directories(Env.MainSettingsFile().parent_path());
        TTestEnvironment::WriteFile(Env.MainSettingsFile(), Bytes);
    }

    // Shows a new window on the file as it stands, proves it works, closes it and returns what
    // the close saved.
    void RunAndClose(std::string& Saved) {
        if (Form) {
            Form.reset();
            ASSERT_TRUE(Peer.WaitForClientGone());
        }
        Peer.ClearReceived();
        ShowFormWithSettingsAsTheyAre();
        ASSERT_EQ(Form->ServerEdit->text(), "127.0.0.1");
        ASSERT_EQ(Form->PortEditSockCLient->text(), QString::fromStdString(Peer.PortText()));
        ASSERT_TRUE(Peer.WaitForClient());
        ASSERT_TRUE(WaitForReceived(std::string(DesignSendText) + "\r\n"));
        ExpectTheWindowStillWorks();
        const size_t BoxesBefore = Boxes.Boxes().size();
        Peer.ClearReceived();
        Form->close();
        ASSERT_EQ(Boxes.Boxes().size(), BoxesBefore + 1);
        EXPECT_EQ(Boxes.Boxes().back().Text, CloseSessionNotice);
        EXPECT_TRUE(WaitForReceived("CLOSE_SESSION\r\n"));
        EXPECT_FALSE(Form->isVisible());
        Saved = TTestEnvironment::ReadFile(Env.MainSettingsFile());
    }

    // What every saved file holds: the board, the last command and the window's placement.
    void ExpectTheSavedSettings(const std::string& Saved) {
        const TIniStore Store = TIniStore::FromBytes(Saved);
        EXPECT_EQ(Store.ReadString("Data", "Server", ""), "127.0.0.1");
        EXPECT_EQ(Store.ReadString("Data", "Port", ""), Peer.PortText());
        EXPECT_EQ(Store.ReadString("Data", "Command", ""), "still here");
        const QRect Frame = Form->frameGeometry();
        EXPECT_EQ(Store.ReadInteger("Window", "Top", -1), Frame.top());
        EXPECT_EQ(Store.ReadInteger("Window", "Width", -1), Frame.width());
        EXPECT_FALSE(Saved.starts_with("\xEF\xBB\xBF") || Saved.starts_with("\xFF\xFE") ||
                     Saved.starts_with("\xFE\xFF"));
    }

    std::string DataSection() const {
        return "[Data]\r\nServer=127.0.0.1\r\nPort=" + Peer.PortText() + "\r\n";
    }
};

TEST_F(TSettingsFaultTest, BinaryGarbageAroundAReadableDataSectionLoadsSavesAndLoadsAgain) {
    std::mt19937 Random(20240601);
    std::string Garbage(64 * 1024, '\0');
    for (char& Byte : Garbage)
        Byte = static_cast<char>(Random() & 0xFF);
    // No byte-order mark may come from it: that would read the whole file as UTF-8 or UTF-16.
    Garbage[0] = 'G';
    ASSERT_NO_FATAL_FAILURE(WriteSettingsFile(Garbage + "\r\n" + DataSection()));

    std::string First;
    ASSERT_NO_FATAL_FAILURE(RunAndClose(First));
    ExpectTheSavedSettings(First);
    // The saved file starts the next run, whose save changes nothing.
    std::string Second;
    ASSERT_NO_FATAL_FAILURE(RunAndClose(Second));
    EXPECT_TRUE(Second == First) << "first difference at byte " << FirstDifference(Second, First);
    EXPECT_EQ(Boxes.Boxes().size(), 2u);
}

TEST_F(TSettingsFaultTest, UTF16OfOddLengthIsReadAndSavedAsLatin1) {
    const std::u16string Text = u"[Data]\r\nServer=127.0.0.1\r\nPort=" +
                                QString::fromStdString(Peer.PortText()).toStdU16String() +
                                u"\r\nOwner=Zo\u00EB\r\nNote=\u03A9\r\n";
    std::string Bytes = "\xFF\xFE";
    for (const char16_t Unit : Text) {
        Bytes += static_cast<char>(Unit & 0xFF);
        Bytes += static_cast<char>(Unit >> 8);
    }
    // Half a 16-bit unit at the end.
    Bytes += 'A';
    ASSERT_NO_FATAL_FAILURE(WriteSettingsFile(Bytes));

    std::string Saved;
    ASSERT_NO_FATAL_FAILURE(RunAndClose(Saved));
    ExpectTheSavedSettings(Saved);
    EXPECT_TRUE(Saved.starts_with("[Data]\r\nServer=127.0.0.1\r\nPort=" + Peer.PortText() +
                                  "\r\nOwner=Zo\xEB\r\nNote=?\r\n"))
        << Saved;
    EXPECT_EQ(Saved.find('\0'), std::string::npos);
}

TEST_F(TSettingsFaultTest, TenMegabytesAreReadAndWrittenBackWhole) {
    std::string Filler;
    for (int Key = 0; Filler.size() < size_t{10} << 20; ++Key) {
        const std::string Value(54, static_cast<char>('a' + Key % 26));
        Filler += "Key" + std::to_string(1000000 + Key) + "=" + Value + "\r\n";
    }
    ASSERT_NO_FATAL_FAILURE(WriteSettingsFile(DataSection() + "\r\n[Filler]\r\n" + Filler));

    std::string Saved;
    ASSERT_NO_FATAL_FAILURE(RunAndClose(Saved));
    ExpectTheSavedSettings(Saved);
    const std::string Expected =
        DataSection() + "Command=still here\r\n\r\n[Filler]\r\n" + Filler + "\r\n[Window]\r\nTop=";
    EXPECT_TRUE(Saved.starts_with(Expected))
        << "first difference at byte " << FirstDifference(Saved, Expected);
}

// A file size limit for the process (setrlimit) and named pipes in the file system are POSIX's;
// a Windows build has neither to make a save fail or a show block.
#ifndef _WIN32
std::set<std::string> FilesIn(const std::filesystem::path& Folder) {
    std::set<std::string> Names;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder))
        Names.insert(Entry.path().filename().string());
    return Names;
}

TEST_F(TSettingsFaultTest, ASaveThatCannotBeWrittenLeavesTheOldFileAndTheCloseGoesOn) {
    TForm1& Window = ShowForm("Kept=as it was");
    ASSERT_TRUE(Peer.WaitForClient());
    ASSERT_TRUE(WaitForReceived(std::string(DesignSendText) + "\r\n"));
    Peer.ClearReceived();
    const std::filesystem::path Folder = Env.MainSettingsFile().parent_path();
    const std::string Old = TTestEnvironment::ReadFile(Env.MainSettingsFile());
    const std::set<std::string> Before = FilesIn(Folder);

    // Root writes into any folder, whatever its permissions; a file size limit stops it too.
    {
        const TFileSizeLimit Limit(16);
        Window.close();
    }

    ASSERT_EQ(Boxes.Boxes().size(), 2u);
    EXPECT_EQ(Boxes.Boxes()[0].Icon, QMessageBox::Warning);
    EXPECT_TRUE(
        Boxes.Boxes()[0].Text.contains(QString::fromStdString(Env.MainSettingsFile().string())))
        << Boxes.Boxes()[0].Text.toStdString();
    EXPECT_EQ(Boxes.Boxes()[1].Text, CloseSessionNotice);
    EXPECT_TRUE(WaitForReceived("CLOSE_SESSION\r\n"));
    EXPECT_FALSE(Window.isVisible());
    EXPECT_EQ(TTestEnvironment::ReadFile(Env.MainSettingsFile()), Old);
    EXPECT_EQ(FilesIn(Folder), Before);

    // Once the limit is gone, the next close saves, keeping what the file held.
    Window.show();
    ExpectTheWindowStillWorks();
    Window.close();
    ASSERT_EQ(Boxes.Boxes().size(), 3u);
    const std::string Saved = TTestEnvironment::ReadFile(Env.MainSettingsFile());
    ExpectTheSavedSettings(Saved);
    EXPECT_NE(Saved.find("\r\nKept=as it was\r\n"), std::string::npos);
}

// Fault found: a named pipe as TrafficServer, which is read at every show, blocked the window in
// its open, so it never painted. It is a file that cannot be read: the show ends with the error
// box that names it, and the window goes on working.
TEST_F(TSettingsFaultTest, ANamedPipeAsTheLocalPortFileEndsTheShowWithItsErrorAndTheWindowWorks) {
    const std::filesystem::path Pipe = Env.WorkingDirectory() / LocalPortFileName;
    ASSERT_EQ(mkfifo(Pipe.c_str(), 0600), 0);
    // Should the show block in its open, opening the pipe for writing releases it, so that the
    // test fails instead of hanging.
    std::mutex Lock;
    std::condition_variable Shown;
    bool Done = false;
    std::thread Release([&] {
        std::unique_lock<std::mutex> Held(Lock);
        if (!Shown.wait_for(Held, std::chrono::seconds(10), [&] { return Done; })) {
            ADD_FAILURE() << "the show blocked in opening the named pipe";
            close(open(Pipe.c_str(), O_WRONLY | O_NONBLOCK));
        }
    });
    ShowForm();
    {
        const std::lock_guard<std::mutex> Held(Lock);
        Done = true;
    }
    Shown.notify_one();
    Release.join();

    ASSERT_EQ(Boxes.Boxes().size(), 1u);
    EXPECT_EQ(Boxes.Boxes()[0].Icon, QMessageBox::Critical);
    EXPECT_TRUE(Boxes.Boxes()[0].Text.contains(LocalPortFileName) &&
                Boxes.Boxes()[0].Text.contains("not a regular file"))
        << Boxes.Boxes()[0].Text.toStdString();
    EXPECT_EQ(Form->PortSocketServerEdit->text(), DefaultLocalPort);
    ASSERT_TRUE(Peer.WaitForClient());
    ASSERT_TRUE(WaitForReceived(std::string(DesignSendText) + "\r\n"));
    ExpectTheWindowStillWorks();
    EXPECT_EQ(std::filesystem::status(Pipe).type(), std::filesystem::file_type::fifo);
}
#endif

} // namespace

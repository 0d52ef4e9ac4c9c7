// The ini store against files on disk: the text form it reads and writes, lookups, integers,
// byte-order marks, the line cut, malformed input, and failures to read or save.
#include "platform/ini/IniStore.h"
#include "platform/text/Latin1.h"

#include "tests/support/TestEnvironment.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#ifndef _WIN32
#include "tests/support/FileSizeLimit.h"
#include "tests/support/SpecialFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <climits>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <set>

using namespace std::string_literals;

namespace {

// One load-and-save case: File is the bytes on disk before, Rewritten the exact bytes expected
// after. Name only labels a failure in the trace.
struct TRewriteCase {
    const char* Name;
    std::string File;
    std::string Rewritten;
};

// googletest builds a new fixture object for each test, so each one works with its own Env, and
// files written under its root by one test are not counted on by another.
class TIniStoreTest : public testing::Test {
protected:
    std::filesystem::path File() const { return Env.Root() / "settings.ini"; }

    // The bytes go through the disk, so the store is built by the same constructor that reads a
    // real settings file. It keeps that path: a later UpdateFile() on the result saves over the
    // file written here.
    TIniStore Open(const std::string& Bytes) const {
        TTestEnvironment::WriteFile(File(), Bytes);
        return TIniStore(File());
    }

    // The file after one read and save.
    std::string Rewrite(const std::string& Bytes) const {
        // No value is written between load and save. The save still has to put out the normal
        // form, so the difference between input and result comes from reading and writing alone.
        Open(Bytes).UpdateFile();
        return TTestEnvironment::ReadFile(File());
    }

    void ExpectRewrites(const std::vector<TRewriteCase>& Cases) const {
        for (const TRewriteCase& Case : Cases) {
            SCOPED_TRACE(Case.Name);
            EXPECT_EQ(Rewrite(Case.File), Case.Rewritten);
        }
    }

    // Lists the names directly in the root, folders included, without going down into them. A set
    // is used because directory_iterator gives no fixed order; comparing two such sets shows a
    // file that a save left behind.
    std::set<std::string> FilesInRoot() const {
        std::set<std::string> Names;
        for (const auto& Entry : std::filesystem::directory_iterator(Env.Root()))
            Names.insert(Entry.path().filename().string());
        return Names;
    }

    TTestEnvironment Env;
};

// UTF-16 bytes of Text with the mark of the byte order in front.
std::string Utf16WithMark(std::u16string_view Text, bool LittleEndian) {
    // The mark is U+FEFF written in the chosen byte order, so FF FE announces low byte first and
    // FE FF high byte first.
    std::string Bytes = LittleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (const char16_t Unit : Text) {
        // U+20AC splits into low AC and high 20, which gives AC 20 in little-endian and 20 AC in
        // big-endian. A character above U+FFFF is already two units in Text, and each unit is
        // split by itself.
        const char Low = static_cast<char>(Unit & 0xFF);
        const char High = static_cast<char>(Unit >> 8);
        Bytes += LittleEndian ? Low : High;
        Bytes += LittleEndian ? High : Low;
    }
    return Bytes;
}

} // namespace

TEST_F(TIniStoreTest, ASaveWritesWhatWasReadInTheWrittenTextForm) {
    // In the written form a section is its header, its lines and one empty line, all ended by CR
    // LF, so even the empty section [] gives "[]" and an empty line. The input with a \0 needs the
    // s suffix: a plain literal would end at that byte.
    const std::vector<TRewriteCase> Cases = {
        {"comments, empty lines and lines before the first section are dropped",
         "before=1\r\n; note\r\n\r\n[A]\r\n;k=1\r\n\r\n   \r\nk=v\r\n", "[A]\r\nk=v\r\n\r\n"},
        {"codes 0 to 32 are trimmed from lines, names, keys and values",
         " \t[ Name \x01]\x01\r\n \0Key \t=  value with  blanks \x1F\r\n"s,
         "[Name]\r\nKey=value with  blanks\r\n\r\n"},
        {"LF, CR and CR LF each end one line, and the last line needs none",
         "[A]\na=1\rb=2\r\n\r\nc=3\n\rd=4", "[A]\r\na=1\r\nb=2\r\nc=3\r\nd=4\r\n\r\n"},
        {"a keyed line is split at its first =", "[A]\r\nk = a=b = c\r\n",
         "[A]\r\nk=a=b = c\r\n\r\n"},
        {"empty keys and empty values stay", "[A]\r\n = v\r\nk = \r\n", "[A]\r\n=v\r\nk=\r\n\r\n"},
        {"lines without = are carried unchanged", "[A]\r\n just text \r\n[x\r\n[\r\n",
         "[A]\r\njust text\r\n[x\r\n[\r\n\r\n"},
        {"duplicate sections and keys are all kept", "[A]\r\nk=1\r\n[a]\r\nk=2\r\nK=3\r\n[]\r\n",
         "[A]\r\nk=1\r\n\r\n[a]\r\nk=2\r\nK=3\r\n\r\n[]\r\n\r\n"},
        {"bytes above 127 pass unchanged when there is no mark", "[\xC4]\r\nk=\xFF\xE9\x80\r\n",
         "[\xC4]\r\nk=\xFF\xE9\x80\r\n\r\n"},
        {"a file with no section saves as an empty file", "k=v\r\n; note\r\n", ""},
    };
    ExpectRewrites(Cases);
}

TEST_F(TIniStoreTest, LookupIgnoresLatin1CaseAndTakesTheLastOfAName) {
    // The literals are split after \xDF because a hexadecimal escape takes as many digits as
    // follow, and the "e" of the name would be read as one of them.
    const TIniStore Store = Open("[Window]\r\ntop=1\r\nLeft=4\r\n[WINDOW]\r\nTop=2\r\nTOP=3\r\n"
                                 "[Gr\xF6\xDF"
                                 "e]\r\n\xE4\xF6\xFC=umlauts\r\n"
                                 "[\xF7]\r\nk=division sign\r\n[\xFF]\r\nk=y with diaeresis\r\n"
                                 "[Data]\r\nValue=a=b\r\nbare\r\n");
    // A lookup first picks the last section of a name and then searches only there: Left=4 stands
    // in the first [Window], so asking for it gives the default. Most Latin-1 capitals lie 0x20
    // below their small letters, but F7 and D7 are signs and FF less 0x20 is DF, another letter,
    // so those three must not be folded.
    const struct {
        const char* Name;
        const char* Section;
        const char* Key;
        const char* Expected;
    } Cases[] = {
        {"the last section and the last key of a name", "window", "top", "3"},
        {"a key only in an earlier section of the name is not seen", "Window", "Left", "none"},
        {"accented small letters match their capitals",
         "GR\xD6\xDF"
         "E",
         "\xC4\xD6\xDC", "umlauts"},
        {"the division sign matches only itself", "\xF7", "k", "division sign"},
        {"the multiplication sign is not the division sign's capital", "\xD7", "k", "none"},
        {"0xFF has no capital in Latin-1", "\xDF", "k", "none"},
        {"the value is everything after the first =", "Data", "value", "a=b"},
        {"a line without = is no key", "Data", "bare", "none"},
        {"an absent section gives the default", "Nowhere", "k", "none"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(Store.ReadString(Case.Section, Case.Key, "none"), Case.Expected);
    }
}

TEST_F(TIniStoreTest, WritingReplacesTheLastKeyInPlaceElseAppendsToTheSectionElseAddsIt) {
    // The section and the key both occur twice in differing case, with a line without = and
    // another key between them, so that a write to the wrong place or a changed order shows in the
    // saved bytes.
    TIniStore Store = Open("[Window]\r\ntop=1\r\n[Data]\r\nPort=1\r\n"
                           "[window]\r\nTOP=2\r\nnote\r\nLeft=5\r\nTop=3\r\nLeft=6\r\n");
    // The last Top of the last [window] is taken: Top=3 becomes Top=10 where it stands, while
    // TOP=2 above it and top=1 in the first section stay.
    Store.WriteString("Window", "Top", "10");
    // The section has no Width, so the line goes after its last one, Left=6. The header keeps its
    // spelling [window] although the call says WINDOW.
    Store.WriteString("WINDOW", "Width", "7");
    Store.WriteInteger("data", "Port", -5);
    // No section has this name, so one is added at the end of the file. The = inside the value
    // does no harm, since a line is split at its first = when read.
    Store.WriteString("New", "Key", "value with = and \xE9");
    Store.UpdateFile();
    EXPECT_EQ(TTestEnvironment::ReadFile(File()),
              "[Window]\r\ntop=1\r\n\r\n[Data]\r\nPort=-5\r\n\r\n"
              "[window]\r\nTOP=2\r\nnote\r\nLeft=5\r\nTop=10\r\nLeft=6\r\nWidth=7\r\n\r\n"
              "[New]\r\nKey=value with = and \xE9\r\n\r\n");
}

TEST_F(TIniStoreTest, IntegersReadInTheAcceptedFormsElseTheDefault) {
    // None of the accepted forms below gives 77, so a fall back to the default cannot pass for a
    // number that was read.
    constexpr int32_t Default = 77;
    // Decimal numbers must fit the signed range, so 2147483648 gives the default. Hexadecimal
    // digits are taken as a 32-bit pattern instead: $FFFFFFFF is -1, and $100000000 needs a 33rd
    // bit and gives the default. A minus in front of a prefix negates the value, so -0x10 is -16.
    const struct {
        const char* Name;
        const char* Text;
        int32_t Expected;
    } Cases[] = {
        {"decimal", "10", 10},
        {"blanks around the number", " 10 ", 10},
        {"plus sign", "+5", 5},
        {"negative", "-8", -8},
        {"lowest", "-2147483648", INT32_MIN},
        {"highest", "2147483647", INT32_MAX},
        {"above the range", "2147483648", Default},
        {"below the range", "-2147483649", Default},
        {"0x prefix", "0x1F", 31},
        {"$ prefix", "$1F", 31},
        {"X prefix", "X1f", 31},
        {"negative hexadecimal", "-0x10", -16},
        {"all 32 bits set", "$FFFFFFFF", -1},
        {"more than 32 bits", "$100000000", Default},
        {"a prefix without digits", "0x", Default},
        {"letters", "abc", Default},
        {"trailing letters", "12abc", Default},
        {"a blank inside", "1 2", Default},
        {"empty", "", Default},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TIniStore Store = Open("[Window]\r\nTop=" + std::string(Case.Text) + "\r\n");
        EXPECT_EQ(Store.ReadInteger("Window", "Top", Default), Case.Expected);
    }
    // A key that is absent gives the default just as an unreadable number does.
    EXPECT_EQ(Open("[Window]\r\n").ReadInteger("Window", "Top", Default), Default);
}

TEST_F(TIniStoreTest, MarkedFilesAreReadAsLatin1AndSavedWithoutMark) {
    const std::u16string Text = u"[D\u00E4ta]\r\nServer = Caf\u00E9 \u20AC \U0001F600\r\n";
    const std::string Latin1 = "[D\xE4ta]\r\nServer=Caf\xE9 ? ?\r\n\r\n";
    // The number of "?" is part of what is checked. A sequence that starts well but is cut off,
    // such as E2 82 before "|", gives one. The overlong C0 AF gives two and the surrogate ED A0 80
    // three, one for each byte, since no valid character starts that way. In UTF-16 a lone
    // surrogate gives one, and so does the odd byte at the end.
    const std::vector<TRewriteCase> Cases = {
        {"UTF-8",
         "\xEF\xBB\xBF[D\xC3\xA4ta]\r\nServer = Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\r\n",
         Latin1},
        {"UTF-16 little-endian", Utf16WithMark(Text, true), Latin1},
        {"UTF-16 big-endian", Utf16WithMark(Text, false), Latin1},
        {"UTF-8 with broken sequences, overlong forms, surrogates and a cut-off character",
         "\xEF\xBB\xBF[A]\r\nk=\xC3(\xE2\x82|\xC0\xAF|\xED\xA0\x80|\xF0\x9F\x98\r\n",
         "[A]\r\nk=?(?|??|???|?\r\n\r\n"},
        {"UTF-16 with lone surrogates and an odd last byte",
         Utf16WithMark(u"[A]\nk=\xD800x\xDC00", true) + "\x41", "[A]\r\nk=?x??\r\n\r\n"},
        {"a mark and nothing else", "\xFE\xFF", ""},
    };
    ExpectRewrites(Cases);
}

TEST_F(TIniStoreTest, LongLinesAreCutAfterEvery2048UnitsNeverInsideACharacter) {
    const std::string Head = "[A]\r\n";
    // One short of the cut, so that what follows decides the case: one byte more fills the line,
    // while a character of two bytes or two units would cross its end.
    const std::string A2047(2047, 'a');
    const std::string E2048(2048, '\xE9');
    // The cut counts units of the file's own encoding, before the change to Latin-1. After 2047
    // letters, C3 A9 would end at byte 2049, so the line is cut one byte early. In the trimming
    // case 2 + 2043 + 3 blanks make 2048, so [B] starts the next piece and is read as a section
    // header.
    const std::vector<TRewriteCase> Cases = {
        {"2048 bytes stay one line", Head + A2047 + "b", "[A]\r\n" + A2047 + "b\r\n\r\n"},
        {"bytes are cut after every 2048", Head + A2047 + "b" + A2047 + "cde",
         "[A]\r\n" + A2047 + "b\r\n" + A2047 + "c\r\nde\r\n\r\n"},
        {"each piece is a line of its own, trimmed and read anew",
         Head + "k=" + std::string(2043, 'v') + "   [B]",
         "[A]\r\nk=" + std::string(2043, 'v') + "\r\n\r\n[B]\r\n\r\n"},
        {"UTF-8: a character across the cut goes whole to the next line",
         "\xEF\xBB\xBF" + Head + A2047 + "\xC3\xA9z", "[A]\r\n" + A2047 + "\r\n\xE9z\r\n\r\n"},
        {"UTF-8: a character ending at 2048 bytes stays",
         "\xEF\xBB\xBF" + Head + std::string(2046, 'a') + "\xC3\xA9z",
         "[A]\r\n" + std::string(2046, 'a') + "\xE9\r\nz\r\n\r\n"},
        {"UTF-16 counts 16-bit units",
         Utf16WithMark(u"[A]\r\n" + std::u16string(2049, u'\u00E9'), true),
         "[A]\r\n" + E2048 + "\r\n\xE9\r\n\r\n"},
        {"UTF-16: a surrogate pair across the cut goes whole to the next line",
         Utf16WithMark(u"[A]\r\n" + std::u16string(2047, u'a') + u"\U0001F600z", false),
         "[A]\r\n" + A2047 + "\r\n?z\r\n\r\n"},
    };
    ExpectRewrites(Cases);
}

// A save of what was read, read and saved again, gives the same bytes: whatever the input, the
// first save is already in the form the store reads back unchanged.
TEST_F(TIniStoreTest, AnyBytesLoadAndTheirSaveIsStable) {
    // The seed is fixed and the C++ standard fixes the sequence of mt19937, so a failure comes
    // back with the same bytes on the next run.
    std::mt19937 Random(20240611);
    // Codes that shape lines and sections, both sides of the trimming limit (\x1F goes, ! stays),
    // and high bytes that form whole and broken UTF-8 or, as half a unit, UTF-16 surrogates. The s
    // suffix keeps the \0 and what follows it.
    const std::string Alphabet =
        "[]=; \t\r\n\0\x1F!a\x80\xBF\xC3\xA9\xD8\xDC\xE9\xED\xEF\xF0\xFE\xFF"s;
    // Random is captured by reference, so successive calls go on in one sequence and give
    // different bytes. Taking the remainder rather than using a library distribution keeps the
    // choice the same with every standard library.
    const auto Garbage = [&](size_t Size, bool Structured) {
        std::string Bytes(Size, '\0');
        for (char& Byte : Bytes)
            Byte = Structured ? Alphabet[Random() % Alphabet.size()] : static_cast<char>(Random());
        return Bytes;
    };
    const auto Marked = [&](const std::string& Mark, size_t Size) {
        return Mark + Garbage(Size, true);
    };
    // The odd lengths leave half a unit after the two bytes of the mark. The long line is cut at
    // 2048 and 4096: the third piece holds the last 904 letters, the = and 1143 blanks, and the
    // 3857 blanks left over make pieces that trim to nothing and are dropped.
    const struct {
        const char* Name;
        std::string Bytes;
    } Cases[] = {
        {"random bytes", Garbage(1 << 16, false)},
        {"ini-like bytes", Marked("", 1 << 16)},
        {"ini-like UTF-8", Marked("\xEF\xBB\xBF", 1 << 16)},
        {"ini-like UTF-16 little-endian of odd length", Marked("\xFF\xFE", (1 << 16) + 1)},
        {"ini-like UTF-16 big-endian of odd length", Marked("\xFE\xFF", (1 << 16) + 1)},
        {"long lines", "[A]\r\n" + std::string(5000, '\xE9') + "=" + std::string(5000, ' ')},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // The first pass may change the bytes a great deal, by trimming, dropping and cutting.
        // Only its result has to come through a second pass unchanged.
        const std::string First = TIniStore::FromBytes(Case.Bytes).ToBytes();
        EXPECT_EQ(TIniStore::FromBytes(First).ToBytes(), First);
    }

    // Ten megabytes of random bytes, through the file.
    TTestEnvironment::WriteFile(File(), Garbage(10 << 20, false));
    // Each of the two temporaries reads the file anew and saves it, so the second one starts from
    // what the first wrote. Ten megabytes stay below the size limit for a settings file.
    TIniStore(File()).UpdateFile();
    const std::string First = TTestEnvironment::ReadFile(File());
    TIniStore(File()).UpdateFile();
    // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of binary data
    // on a mismatch.
    EXPECT_TRUE(TTestEnvironment::ReadFile(File()) == First);
}

TEST_F(TIniStoreTest, AStoreWithoutAFileStartsEmpty) {
    // A missing file is no error, nor is a missing folder above it or an empty path: each gives a
    // store without sections. Only saving needs a path, so the store built without one raises in
    // UpdateFile().
    EXPECT_TRUE(TIniStore(Env.Root() / "absent.ini").Sections().empty());
    EXPECT_TRUE(TIniStore(Env.Root() / "absent" / "absent.ini").Sections().empty());
    EXPECT_TRUE(TIniStore(std::filesystem::path()).Sections().empty());
    EXPECT_THROW(TIniStore().UpdateFile(), EIniFileError);
}

TEST_F(TIniStoreTest, AnExistingFileThatCannotBeReadRaisesNamingIt) {
    // A folder takes the file's place: the path exists, so this must not be treated like an absent
    // file and start an empty store.
    std::filesystem::create_directory(File());
    try {
        TIniStore Store(File());
        ADD_FAILURE() << "a folder was read as a settings file";
    } catch (const EIniFileError& Error) {
        EXPECT_NE(std::string(Error.what()).find(File().string()), std::string::npos)
            << Error.what();
    }
}

// Named pipes in the file system, /dev/zero and links that any user may make are POSIX's: a
// Windows build has none of them to be given as a settings file.
#ifndef _WIN32
// Fault found: a named pipe blocked the window in its open at the first show, and a link to
// /dev/zero was read until the machine ran out of memory. Only regular files up to the limit are
// read, and opening one never waits.
TEST_F(TIniStoreTest, OnlyARegularFileUpToTheLimitIsReadAndAnythingElseRaisesAtOnce) {
    // No one has the pipe open for writing, so a plain blocking open for reading would wait
    // without end.
    const std::filesystem::path Pipe = Env.Root() / "pipe";
    ASSERT_EQ(mkfifo(Pipe.c_str(), 0600), 0);
    const std::filesystem::path Huge = Env.Root() / "huge.ini";
    // The start of the file is valid ini text, which leaves the size as the only ground for
    // refusing it.
    TTestEnvironment::WriteFile(Huge, "[Data]\r\nServer=127.0.0.1\r\n");
    // Sparse: it takes no room on the disk, and only its size says it is too large.
    std::filesystem::resize_file(Huge, MaxSettingsFileBytes + 1);
    const struct {
        const char* Name;
        std::filesystem::path Link;
        std::filesystem::path Target;
        const char* Reason;
    } Cases[] = {
        {"a named pipe", Env.Root() / "pipe.ini", Pipe, "not a regular file"},
        {"a link to /dev/zero", Env.Root() / "zero.ini", "/dev/zero", "not a regular file"},
        {"a folder", Env.Root() / "folder.ini", Env.Root(), "not a regular file"},
        {"a file over the limit", Env.Root() / "huge-link.ini", Huge, "larger than 64 MiB"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Each target is reached through a link, so the check has to judge what the link leads to.
        // The message must still name the link, the path the store was given.
        std::filesystem::create_symlink(Case.Target, Case.Link);
        // A thread of its own, so that an open that blocks fails the test rather than hanging it:
        // opening the pipe for writing releases it.
        std::future<std::string> Opening = std::async(std::launch::async, [&] {
            try {
                TIniStore Store(Case.Link);
                return std::string("read as a settings file");
            } catch (const EIniFileError& Error) {
                return std::string(Error.what());
            }
        });
        if (Opening.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
            ADD_FAILURE() << "opening the store blocked";
            // Without this the get() below would wait for ever. A writer that opens the pipe lets
            // the blocked reader go on, and closing it again gives that reader the end of the
            // file. O_NONBLOCK keeps this open from blocking in its turn when no reader is there.
            close(open(Pipe.c_str(), O_WRONLY | O_NONBLOCK));
        }
        const std::string Message = Opening.get();
        EXPECT_NE(Message.find("Cannot read the settings file " + Case.Link.string()),
                  std::string::npos)
            << Message;
        EXPECT_NE(Message.find(Case.Reason), std::string::npos) << Message;
    }
}

// Fault found: the save renamed its new file over whatever the name held by then, so a link to a
// settings file kept elsewhere became a file of its own, and a named pipe or a device put there
// after the read was replaced. The file behind a link is the one replaced; what is no regular
// file is left as it is.
TEST_F(TIniStoreTest, ASaveReplacesOnlyARegularFileAndKeepsALinkToOne) {
    const std::filesystem::path Elsewhere = Env.Root() / "kept" / "boardterm.ini";
    std::filesystem::create_directory(Elsewhere.parent_path());
    TTestEnvironment::WriteFile(Elsewhere, "[Data]\r\nPort=1\r\n");
    // The link text is relative and so counts from the folder that holds the link, not from the
    // current directory. A save that resolved it the other way would miss the file.
    std::filesystem::create_symlink("kept/boardterm.ini", File());
    TIniStore Linked(File());
    Linked.WriteString("Data", "Port", "2");
    Linked.UpdateFile();
    // Both halves are needed: the name is still a link, and the new value is in the file behind
    // it.
    EXPECT_TRUE(std::filesystem::is_symlink(File()));
    EXPECT_EQ(TTestEnvironment::ReadFile(Elsewhere), "[Data]\r\nPort=2\r\n\r\n");
    // The names are compared again at the end, so each case below has to remove what it made.
    const std::set<std::string> Files = FilesInRoot();
    EXPECT_TRUE(Files.contains("settings.ini"));

    // Type is what the name itself must still be after the refused save. For the link to a folder
    // that is S_IFLNK, while Reason speaks of the folder it leads to.
    const struct {
        const char* Name;
        std::function<bool(const std::filesystem::path&)> Make;
        const char* Reason;
        mode_t Type;
    } Cases[] = {
        {"a named pipe", MakeNamedPipe, "it is a named pipe, not a regular file", S_IFIFO},
        {"a device",
         [](const std::filesystem::path& Path) { return MakeDeviceNode(Path, TDeviceNode::Null); },
         "it is a device, not a regular file", S_IFCHR},
        {"a link to a folder",
         [this](const std::filesystem::path& Path) {
             std::filesystem::create_symlink(Env.Root() / "kept", Path);
             return true;
         },
         "it is a folder, not a regular file", S_IFLNK},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const std::filesystem::path Path = Env.Root() / "special.ini";
        // The name does not exist yet, or no longer after the last round, so the store loads empty
        // and without error. The refusal can then come only from the save.
        TIniStore Store(Path);
        Store.WriteString("Data", "Port", "3");
        // Put there after the store read its file.
        if (!Case.Make(Path)) {
            std::printf("skipped %s: it cannot be made here\n", Case.Name);
            continue;
        }
        try {
            Store.UpdateFile();
            ADD_FAILURE() << "saved";
        } catch (const EIniFileError& Error) {
            // The whole message is compared: it gives the path the store was opened with, also
            // when a link leads elsewhere.
            EXPECT_EQ(std::string(Error.what()),
                      "Cannot save the settings file " + Path.string() + ": " + Case.Reason);
        }
        EXPECT_EQ(FileTypeOf(Path), Case.Type);
        // This removes a link and not the folder behind it, and frees the name for the next case.
        std::filesystem::remove(Path);
    }
    // No temporary file is left behind.
    EXPECT_EQ(FilesInRoot(), Files);
}

#endif

TEST_F(TIniStoreTest, AFileOfExactlyTheLimitIsRead) {
    std::string Bytes = "[Data]\r\nServer=127.0.0.1\r\n";
    // The last line takes 11 bytes, CR LF and the nine of "Port=4464", and the resize leaves just
    // that much room. The blanks start on a line of their own, are cut every 2048 bytes and trim
    // to nothing, so they add no lines to [Data].
    Bytes.resize(MaxSettingsFileBytes - 11, ' ');
    Bytes += "\r\nPort=4464";
    ASSERT_EQ(Bytes.size(), MaxSettingsFileBytes);
    const TIniStore Store = Open(Bytes);
    EXPECT_EQ(Store.ReadString("Data", "Server", ""), "127.0.0.1");
    // Port stands in the last bytes of the file, so finding it shows that the read went to the
    // very end.
    EXPECT_EQ(Store.ReadString("Data", "Port", ""), "4464");
}

// Permission bits, a file size limit for the process (setrlimit) and the C library's reasons
// are POSIX's; Windows has only a read-only attribute, which no read refuses.
#ifndef _WIN32
TEST_F(TIniStoreTest, AFileWithoutReadPermissionRaises) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads a file whatever its permissions";
    TTestEnvironment::WriteFile(File(), "[A]\r\n");
    std::filesystem::permissions(File(), std::filesystem::perms::none);
    // The store needs a name here: TIniStore(File()); as a statement would declare a function
    // called File, and nothing would be read.
    EXPECT_THROW(TIniStore Store(File()), EIniFileError);
}

TEST_F(TIniStoreTest, AFailedSaveRaisesNamingTheFileAndLeavesTheOldOneAndNoTemporary) {
    // This text lacks the empty line that a save puts after a section, so even a save that changed
    // no value would show as a difference.
    const std::string Old = "[Old]\r\nk=v\r\n";
    const std::filesystem::path Plain = Env.Root() / "plain";
    const struct {
        const char* Name;
        std::filesystem::path Target;
        // Sets up the failure; it lasts as long as what it returns.
        std::function<std::shared_ptr<void>()> Fail;
        const char* Reason;
    } Cases[] = {
        {"the new file would pass the process's file size limit", File(),
         [] { return std::make_shared<TFileSizeLimit>(64); }, "File too large"},
        {"a folder stands where the file should be", File(),
         [this] {
             std::filesystem::remove(File());
             std::filesystem::create_directory(File());
             return nullptr;
         },
         "it is a folder"},
        {"the folder of the file is a regular file", Plain / "settings.ini", [] { return nullptr; },
         "Not a directory"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // The folder case leaves a folder under this name, which has to go before the old file can
        // be written again.
        std::filesystem::remove_all(File());
        TTestEnvironment::WriteFile(File(), Old);
        TTestEnvironment::WriteFile(Plain, Old);
        // The load comes before the failure is set up and must succeed in all three cases. A path
        // below a regular file counts as absent here, so that store starts empty and only its save
        // fails.
        TIniStore Store(Case.Target);
        // A thousand bytes in one value take the new file well past the limit of 64 bytes in the
        // first case.
        Store.WriteString("Data", "Long", std::string(1000, 'x'));
        // Only names are compared, so the case that swaps the file for a folder of the same name
        // does not disturb the set.
        const std::set<std::string> Before = FilesInRoot();
        std::shared_ptr<void> Failure = Case.Fail();
        // Stays empty if the save goes through, and the searches below then fail the test.
        std::string Message;
        try {
            Store.UpdateFile();
        } catch (const EIniFileError& Error) {
            Message = Error.what();
        }
        // Ends the size limit before the checks, which read files and may print, and before the
        // next round writes its own files.
        Failure.reset();
        EXPECT_NE(Message.find(Case.Target.string()), std::string::npos) << Message;
        EXPECT_NE(Message.find(Case.Reason), std::string::npos) << Message;
        EXPECT_EQ(FilesInRoot(), Before);
        EXPECT_EQ(TTestEnvironment::ReadFile(Plain), Old);
        // In the folder case no old file is left to compare, so the folder must still be there
        // with nothing put into it.
        if (std::filesystem::is_regular_file(File()))
            EXPECT_EQ(TTestEnvironment::ReadFile(File()), Old);
        else
            EXPECT_TRUE(std::filesystem::is_empty(File()));
    }
}

TEST_F(TIniStoreTest, ASaveInAReadOnlyFolderFailsAndLeavesTheOldFile) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root creates files in a read-only folder; the size limit case covers it";
    const std::string Old = "[Old]\r\nk=v\r\n";
    TIniStore Store = Open(Old);
    Store.WriteString("Data", "k", "v");
    // Reading and entering the folder stay allowed while creating a name in it does not, so the
    // save cannot make its new file.
    std::filesystem::permissions(Env.Root(), std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_exec);
    EXPECT_THROW(Store.UpdateFile(), EIniFileError);
    // Write permission comes back even if the check above failed, since EXPECT_THROW goes on.
    // Without it nothing in the folder could be removed afterwards.
    std::filesystem::permissions(Env.Root(), std::filesystem::perms::owner_all);
    EXPECT_EQ(TTestEnvironment::ReadFile(File()), Old);
    // Besides the settings file, the root holds the three folders of the test environment; a
    // further name would be a temporary file left by the save.
    EXPECT_EQ(FilesInRoot(), (std::set<std::string>{"bin", "cwd", "data", "settings.ini"}));
}
#endif

// Guards an error message that named a path with accented letters as UTF-8 bytes, which the
// window, showing its texts as Latin-1, drew as "rÃ©glages". The message is 8-bit text like every
// other the window shows.
TEST_F(TIniStoreTest, AnErrorNamesAPathWithAccentedLettersAsTheWindowShowsIt) {
    const QString Name = QStringLiteral("r\u00E9glages \u00FC.ini");
    // Qt converts the name to the system's own path form, so the folder gets the accented name on
    // disk whatever encoding this source or the C++ library uses for narrow strings.
    const std::filesystem::path Folder = Env.Root() / QFileInfo(Name).filesystemFilePath();
    std::filesystem::create_directory(Folder);
    try {
        TIniStore Store(Folder);
        FAIL() << "a folder was read as a settings file";
    } catch (const EIniFileError& Error) {
        EXPECT_TRUE(Latin1ToQString(Error.what()).contains(Name)) << Error.what();
    }
}

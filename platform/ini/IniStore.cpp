#include "platform/ini/IniStore.h"

#include "platform/files/PathKind.h"
#include "platform/text/CaseFolding.h"
#include "platform/text/Latin1.h"
#include "platform/text/TextToInt.h"
#include "platform/text/Utf8.h"

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr size_t MaxLineUnits = 2048;
// Stands for a byte sequence that is no character: it is read as "?".
constexpr uint32_t NoCharacter = 0xFFFFFFFF;

struct TCharacter {
    uint32_t Code = NoCharacter;
    // Size counted against the line length: bytes, or 16-bit units in UTF-16.
    size_t Units = 0;
};

// Reads 8-bit text, or UTF-8 after its mark, one character at a time. Every byte is consumed by
// exactly one character, so malformed UTF-8 only ever becomes "?": a sequence that breaks off is
// one unreadable character made of its valid beginning. Qt's decoder would give each byte of such
// a beginning a replacement of its own and would no longer tell where the bytes of a character
// lie, which the line cut counts, so UTF-8 is decoded by platform/text's decoder, which tells.
class TByteReader {
public:
    enum class TEncoding { Bytes, Utf8 };

    TByteReader(std::string_view Text, TEncoding Encoding) : FText(Text), FEncoding(Encoding) {}

    bool AtEnd() const { return FPos >= FText.size(); }

    TCharacter Read() {
        const TCharacter C =
            FEncoding == TEncoding::Utf8 ? ReadUtf8() : TCharacter{ByteAt(FPos), 1};
        FPos += C.Units;
        return C;
    }

private:
    uint8_t ByteAt(size_t Pos) const { return static_cast<uint8_t>(FText[Pos]); }

    TCharacter ReadUtf8() const {
        const TUtf8Character Character = DecodeUtf8At(FText, FPos);
        return {Character.Code.value_or(NoCharacter), Character.Length};
    }

    std::string_view FText;
    TEncoding FEncoding;
    size_t FPos = 0;
};

// Reads UTF-16 text that Qt's decoder has turned into 16-bit units: a lone surrogate stays one
// unit of its own, and an odd last byte has become the replacement character, so both read as
// "?". A surrogate pair is one character of two units, which the line cut never separates.
class TUtf16Reader {
public:
    TUtf16Reader(std::string_view Bytes, QStringConverter::Encoding Encoding)
        : FText(QStringDecoder(Encoding, QStringConverter::Flag::Stateless |
                                             QStringConverter::Flag::ConvertInitialBom)
                    .decode(QByteArrayView(Bytes.data(), static_cast<qsizetype>(Bytes.size())))) {}

    bool AtEnd() const { return FPos >= FText.size(); }

    TCharacter Read() {
        const QChar Unit = FText[FPos++];
        if (Unit.isHighSurrogate() && !AtEnd() && FText[FPos].isLowSurrogate())
            return {QChar::surrogateToUcs4(Unit, FText[FPos++]), 2};
        return {Unit.unicode(), 1};
    }

private:
    QString FText;
    qsizetype FPos = 0;
};

std::string_view Trim(std::string_view Text) {
    const auto IsBlank = [](char C) { return static_cast<uint8_t>(C) <= 32; };
    while (!Text.empty() && IsBlank(Text.front()))
        Text.remove_prefix(1);
    while (!Text.empty() && IsBlank(Text.back()))
        Text.remove_suffix(1);
    return Text;
}

// The key of a keyed line; nothing for a line without "=".
std::optional<std::string_view> KeyOf(std::string_view Line) {
    const size_t Equals = Line.find('=');
    if (Equals == std::string_view::npos)
        return std::nullopt;
    return Line.substr(0, Equals);
}

// Index of the last keyed line with the key, or the number of lines when there is none.
size_t FindKeyLine(const TIniStore::TSection& Section, std::string_view Key) {
    for (size_t I = Section.Lines.size(); I-- > 0;) {
        const std::optional<std::string_view> LineKey = KeyOf(Section.Lines[I]);
        if (LineKey && SameIgnoringCase(*LineKey, Key))
            return I;
    }
    return Section.Lines.size();
}

template <typename TSections>
auto FindSection(TSections& Sections, std::string_view Name) -> decltype(&Sections.front()) {
    for (auto It = Sections.rbegin(); It != Sections.rend(); ++It) {
        if (SameIgnoringCase(It->Name, Name))
            return &*It;
    }
    return nullptr;
}

void AddLine(std::vector<TIniStore::TSection>& Sections, std::string_view Text) {
    const std::string_view Line = Trim(Text);
    if (Line.empty() || Line.front() == ';')
        return;
    if (Line.size() >= 2 && Line.front() == '[' && Line.back() == ']') {
        Sections.push_back({std::string(Trim(Line.substr(1, Line.size() - 2))), {}});
        return;
    }
    if (Sections.empty())
        return;
    const size_t Equals = Line.find('=');
    if (Equals == std::string_view::npos) {
        Sections.back().Lines.emplace_back(Line);
        return;
    }
    std::string Keyed(Trim(Line.substr(0, Equals)));
    Keyed += '=';
    Keyed += Trim(Line.substr(Equals + 1));
    Sections.back().Lines.push_back(std::move(Keyed));
}

EIniFileError ReadError(const std::filesystem::path& Path, const std::string& Reason) {
    return EIniFileError("Cannot read the settings file " + PathToText(Path) + ": " + Reason);
}

// The file calls, one set for reading and writing, on file descriptors. Qt's file classes do not
// serve here: QFile's open of a named pipe waits for a writer, and QSaveFile (Qt 6.4) renames a
// file cut short by a full disk or a file size limit into place when its writes are buffered,
// and loses the reason ("Unknown error") when they are not.
#ifdef _WIN32
using TFileInfo = struct _stat64;
int OpenForReading(const std::filesystem::path& Path) {
    return _wopen(Path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
int CreateNewFile(const std::filesystem::path& Path) {
    return _wopen(Path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}
int GetFileInfo(int Descriptor, TFileInfo& Info) {
    return _fstat64(Descriptor, &Info);
}
int ReadSome(int Descriptor, char* Buffer, size_t Size) {
    return _read(Descriptor, Buffer, static_cast<unsigned>(std::min<size_t>(Size, 1 << 30)));
}
int WriteSome(int Descriptor, const char* Bytes, size_t Size) {
    return _write(Descriptor, Bytes, static_cast<unsigned>(std::min<size_t>(Size, 1 << 30)));
}
int SyncToDisk(int Descriptor) {
    return _commit(Descriptor);
}
int CloseFile(int Descriptor) {
    return _close(Descriptor);
}
#else
using TFileInfo = struct stat;
// Without O_NONBLOCK, opening a named pipe waits until something opens it for writing.
int OpenForReading(const std::filesystem::path& Path) {
    return open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}
int CreateNewFile(const std::filesystem::path& Path) {
    return open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
int GetFileInfo(int Descriptor, TFileInfo& Info) {
    return fstat(Descriptor, &Info);
}
ssize_t ReadSome(int Descriptor, char* Buffer, size_t Size) {
    return read(Descriptor, Buffer, Size);
}
ssize_t WriteSome(int Descriptor, const char* Bytes, size_t Size) {
    return write(Descriptor, Bytes, Size);
}
int SyncToDisk(int Descriptor) {
    return fsync(Descriptor);
}
int CloseFile(int Descriptor) {
    return close(Descriptor);
}
#endif

// The bytes of the file at Path; nothing when there is no such file. Only a regular file of at
// most MaxSettingsFileBytes is read: a named pipe, a device (/dev/zero never ends), a folder or a
// huge file raises, as every file that cannot be read does.
std::optional<std::string> ReadSettingsFile(const std::filesystem::path& Path) {
    const int Descriptor = OpenForReading(Path);
    if (Descriptor < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw ReadError(Path, std::strerror(errno));
    }
    const struct TCloser {
        int Descriptor;
        ~TCloser() { CloseFile(Descriptor); }
    } Closer{Descriptor};
    TFileInfo Info{};
    if (GetFileInfo(Descriptor, Info) != 0)
        throw ReadError(Path, std::strerror(errno));
    if ((Info.st_mode & S_IFMT) != S_IFREG)
        throw ReadError(Path, "it is not a regular file");
    const std::string TooLarge =
        "it is larger than " + std::to_string(MaxSettingsFileBytes >> 20) + " MiB";
    if (static_cast<uint64_t>(Info.st_size) > MaxSettingsFileBytes)
        throw ReadError(Path, TooLarge);
    std::string Bytes;
    Bytes.reserve(static_cast<size_t>(Info.st_size));
    std::array<char, 1 << 16> Buffer{};
    // The size is checked again while reading: the file may grow after it was looked at.
    for (;;) {
        const auto Count = ReadSome(Descriptor, Buffer.data(), Buffer.size());
        if (Count < 0 && errno == EINTR)
            continue;
        if (Count < 0)
            throw ReadError(Path, std::strerror(errno));
        if (Count == 0)
            return Bytes;
        Bytes.append(Buffer.data(), static_cast<size_t>(Count));
        if (Bytes.size() > MaxSettingsFileBytes)
            throw ReadError(Path, TooLarge);
    }
}

// The beginning of Value that a line "Key=..." holds whole when it is read back: up to its first
// line end, and within the line cut. Every byte is one character of the 8-bit text, so the cut
// falls between characters.
std::string_view ValueThatFits(std::string_view Key, std::string_view Value) {
    Value = Value.substr(0, Value.find_first_of("\r\n"));
    return Value.substr(0, MaxLineUnits - std::min(Key.size() + 1, MaxLineUnits));
}

template <typename TReader> std::vector<TIniStore::TSection> ReadSections(TReader Reader) {
    std::vector<TIniStore::TSection> Sections;
    std::string Line;
    size_t LineUnits = 0;
    const auto EndLine = [&] {
        AddLine(Sections, Line);
        Line.clear();
        LineUnits = 0;
    };
    while (!Reader.AtEnd()) {
        const TCharacter C = Reader.Read();
        if (C.Code == '\r' || C.Code == '\n') {
            if (C.Code == '\r') {
                TReader Ahead = Reader;
                if (!Ahead.AtEnd() && Ahead.Read().Code == '\n')
                    Reader = Ahead;
            }
            EndLine();
            continue;
        }
        // The cut comes before a character that would not fit, so it never splits one.
        if (LineUnits + C.Units > MaxLineUnits)
            EndLine();
        Line += C.Code <= 0xFF ? static_cast<char>(C.Code) : '?';
        LineUnits += C.Units;
    }
    EndLine();
    return Sections;
}

EIniFileError SaveError(const std::filesystem::path& Path, const std::string& Reason) {
    return EIniFileError("Cannot save the settings file " + PathToText(Path) + ": " + Reason);
}

// Writes all of Bytes; false, with errno set, when a write fails part way.
bool WriteAll(int Descriptor, std::string_view Bytes) {
    while (!Bytes.empty()) {
        const auto Count = WriteSome(Descriptor, Bytes.data(), Bytes.size());
        if (Count < 0 && errno == EINTR)
            continue;
        if (Count <= 0) {
            if (Count == 0)
                errno = EIO;
            return false;
        }
        Bytes.remove_prefix(static_cast<size_t>(Count));
    }
    return true;
}

// The file that a save to Path replaces: the one its symbolic links lead to, so that a link
// stays a link (to a settings file kept elsewhere) and its target gets the new bytes.
std::filesystem::path FileBehindLinks(std::filesystem::path Path) {
    constexpr int MaxLinks = 40;
    std::error_code Error;
    for (int Links = 0; Links < MaxLinks && std::filesystem::is_symlink(Path, Error); ++Links) {
        const std::filesystem::path Target = std::filesystem::read_symlink(Path, Error);
        if (Error)
            break;
        Path = Target.is_absolute() ? Target : Path.parent_path() / Target;
    }
    return Path;
}

// Writes Bytes to a new file beside the file Path names, synced to disk, and renames it over
// that file, so that it holds either its old bytes or all the new ones. Every step is checked: a
// write that fails part way (disk full, file size limit) must not be renamed into place, and
// nothing but a regular file is ever replaced (a named pipe or a device put there since the
// file was read).
void ReplaceFile(const std::filesystem::path& Path, const std::string& Bytes) {
    const std::filesystem::path Target = FileBehindLinks(Path);
    if (const TPathKind Kind = PathKindOf(Target);
        Kind != TPathKind::None && Kind != TPathKind::RegularFile)
        throw SaveError(Path, "it is " + DescribePathKind(Kind) + ", not a regular file");
    constexpr int MaxAttempts = 100;
    std::filesystem::path Temporary;
    int File = -1;
    for (int Attempt = 0; File < 0; ++Attempt) {
        Temporary = Target;
        Temporary += "." + std::to_string(Attempt) + ".tmp";
        File = CreateNewFile(Temporary);
        if (File < 0 && (errno != EEXIST || Attempt + 1 == MaxAttempts))
            throw SaveError(Path, std::strerror(errno));
    }
    bool Written = WriteAll(File, Bytes) && SyncToDisk(File) == 0;
    int Error = errno;
    if (CloseFile(File) != 0 && Written) {
        Written = false;
        Error = errno;
    }
    std::error_code Ignored;
    if (!Written) {
        std::filesystem::remove(Temporary, Ignored);
        throw SaveError(Path, std::strerror(Error));
    }
    // A rewritten file keeps the permissions the old one had.
    const std::filesystem::file_status Old = std::filesystem::status(Target, Ignored);
    if (std::filesystem::is_regular_file(Old))
        std::filesystem::permissions(Temporary, Old.permissions(), Ignored);
    std::error_code Renaming;
    std::filesystem::rename(Temporary, Target, Renaming);
    if (Renaming) {
        std::filesystem::remove(Temporary, Ignored);
        throw SaveError(Path, Renaming.message());
    }
}

} // namespace

TIniStore::TIniStore(std::filesystem::path FileName) : FFileName(std::move(FileName)) {
    if (FFileName.empty())
        return;
    if (const std::optional<std::string> Bytes = ReadSettingsFile(FFileName))
        FSections = FromBytes(*Bytes).FSections;
}

TIniStore TIniStore::FromBytes(std::string_view Bytes) {
    TIniStore Store;
    if (Bytes.starts_with("\xEF\xBB\xBF"))
        Store.FSections = ReadSections(TByteReader(Bytes.substr(3), TByteReader::TEncoding::Utf8));
    else if (Bytes.starts_with("\xFF\xFE"))
        Store.FSections = ReadSections(TUtf16Reader(Bytes.substr(2), QStringConverter::Utf16LE));
    else if (Bytes.starts_with("\xFE\xFF"))
        Store.FSections = ReadSections(TUtf16Reader(Bytes.substr(2), QStringConverter::Utf16BE));
    else
        Store.FSections = ReadSections(TByteReader(Bytes, TByteReader::TEncoding::Bytes));
    return Store;
}

std::string TIniStore::ToBytes() const {
    std::string Bytes;
    for (const TSection& Section : FSections) {
        Bytes += '[';
        Bytes += Section.Name;
        Bytes += "]\r\n";
        for (const std::string& Line : Section.Lines) {
            Bytes += Line;
            Bytes += "\r\n";
        }
        Bytes += "\r\n";
    }
    return Bytes;
}

std::string TIniStore::ReadString(std::string_view Section, std::string_view Key,
                                  std::string_view Default) const {
    const TSection* Found = FindSection(FSections, Section);
    if (Found == nullptr)
        return std::string(Default);
    const size_t Index = FindKeyLine(*Found, Key);
    if (Index == Found->Lines.size())
        return std::string(Default);
    const std::string& Line = Found->Lines[Index];
    return Line.substr(Line.find('=') + 1);
}

int32_t TIniStore::ReadInteger(std::string_view Section, std::string_view Key,
                               int32_t Default) const {
    return ReadInteger(Section, Key).value_or(Default);
}

std::optional<int32_t> TIniStore::ReadInteger(std::string_view Section,
                                              std::string_view Key) const {
    return TextToInt32(ReadString(Section, Key, ""));
}

void TIniStore::WriteString(std::string_view Section, std::string_view Key,
                            std::string_view Value) {
    TSection* Found = FindSection(FSections, Section);
    if (Found == nullptr)
        Found = &FSections.emplace_back(TSection{std::string(Section), {}});
    std::string Line(Key);
    Line += '=';
    Line += ValueThatFits(Key, Value);
    const size_t Index = FindKeyLine(*Found, Key);
    if (Index == Found->Lines.size())
        Found->Lines.push_back(std::move(Line));
    else
        Found->Lines[Index] = std::move(Line);
}

void TIniStore::WriteInteger(std::string_view Section, std::string_view Key, int32_t Value) {
    WriteString(Section, Key, std::to_string(Value));
}

void TIniStore::UpdateFile() const {
    if (FFileName.empty())
        throw EIniFileError("Cannot save settings: the store has no file name");
    ReplaceFile(FFileName, ToBytes());
}

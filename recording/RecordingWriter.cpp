#include "recording/RecordingWriter.h"

#include "platform/files/PathKind.h"
#include "platform/text/TextToInt.h"
#include "platform/text/Utf8.h"
#include "recording/StateJson.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#endif

namespace {

bool NeedsCare(unsigned char Byte) {
    return Byte == ',' || Byte == '"' || Byte == '\r' || Byte == '\n' || Byte >= 0x80;
}

// A field that holds a comma, a quote, CR or LF is quoted, its quotes doubled (RFC 4180); Latin-1
// bytes above 127 become UTF-8. A field with none of these, as report lines are, goes as it is.
void AppendCsvText(std::string& Out, std::string_view Text) {
    size_t First = 0;
    while (First < Text.size() && !NeedsCare(static_cast<unsigned char>(Text[First])))
        ++First;
    if (First == Text.size()) {
        Out.append(Text);
        return;
    }
    bool NeedsQuotes = false;
    for (size_t I = First; I < Text.size() && !NeedsQuotes; ++I)
        NeedsQuotes = static_cast<unsigned char>(Text[I]) < 0x80 && NeedsCare(Text[I]);
    if (NeedsQuotes)
        Out.push_back('"');
    for (const char C : Text) {
        const auto Byte = static_cast<unsigned char>(C);
        if (C == '"')
            Out.append("\"\"");
        else
            AppendLatin1ByteAsUtf8(Out, Byte);
    }
    if (NeedsQuotes)
        Out.push_back('"');
}

// The 24 pin entries, each led by its comma: a row's most fields, written in place, since a
// pin entry (0 to 255) needs no general conversion.
void AppendPinColumns(std::string& Out, const TReportedState& State) {
    const size_t Start = Out.size();
    Out.resize(Start + TBoardState::PinCount * 4);
    char* At = Out.data() + Start;
    for (int I = 0; I < TBoardState::PinCount; ++I) {
        *At++ = ',';
        if (!State.PinReported(I))
            continue;
        const uint8_t Value = State.Board.Pins[static_cast<size_t>(I)];
        if (Value >= 100)
            *At++ = static_cast<char>('0' + Value / 100);
        if (Value >= 10)
            *At++ = static_cast<char>('0' + Value / 10 % 10);
        *At++ = static_cast<char>('0' + Value % 10);
    }
    Out.resize(static_cast<size_t>(At - Out.data()));
}

// Reads up to Size bytes at Offset; Windows has no pread, and the file is not shared meanwhile.
ssize_t ReadAt(int Descriptor, char* Buffer, size_t Size, uint64_t Offset) {
    if (::lseek(Descriptor, static_cast<off_t>(Offset), SEEK_SET) < 0)
        return -1;
    return ::read(Descriptor, Buffer, static_cast<unsigned>(Size));
}

std::string ReadFirstLine(int Descriptor) {
    std::string Line;
    std::array<char, 4096> Buffer{};
    ssize_t Count = 0;
    while ((Count = ReadAt(Descriptor, Buffer.data(), Buffer.size(), Line.size())) > 0) {
        const std::string_view Read(Buffer.data(), static_cast<size_t>(Count));
        if (const size_t End = Read.find('\n'); End != std::string_view::npos) {
            Line.append(Read.substr(0, End + 1));
            return Line;
        }
        Line.append(Read);
        if (Line.size() > 1 << 20)
            break;
    }
    return Line;
}

// Takes a lock on the file that another recorder asks for too; true when one holds it already.
// The lock goes with the descriptor. Where the file system has no locks, none is taken.
bool IsLockedElsewhere(int Descriptor) {
#ifdef _WIN32
    // A Windows lock keeps every other reader out of the bytes it covers: one byte far past the
    // end of any recording is locked, so that a plot can read the file meanwhile.
    OVERLAPPED Where{};
    Where.Offset = 0xFFFFFFFEu;
    Where.OffsetHigh = 0x7FFFFFFFu;
    const auto File = reinterpret_cast<HANDLE>(::_get_osfhandle(Descriptor));
    return !LockFileEx(File, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                       &Where) &&
           GetLastError() == ERROR_LOCK_VIOLATION;
#else
    return ::flock(Descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
#endif
}

// Removes the empty file a run made and closes it, unless the name has come to mean another file
// meanwhile.
void RemoveAndClose(const std::filesystem::path& File, int Descriptor) {
#ifdef _WIN32
    // Windows gives no file number to compare, and an open file cannot go: the name is checked
    // for emptiness alone, once the descriptor is closed.
    ::close(Descriptor);
    std::error_code Ignored;
    if (std::filesystem::file_size(File, Ignored) == 0)
        std::filesystem::remove(File, Ignored);
#else
    struct stat Ours {};
    struct stat Named {};
    if (fstat(Descriptor, &Ours) == 0 && stat(File.c_str(), &Named) == 0 &&
        Ours.st_dev == Named.st_dev && Ours.st_ino == Named.st_ino && Named.st_size == 0)
        ::unlink(File.c_str());
    ::close(Descriptor);
#endif
}

bool IsJsonLinesObject(const std::string& Line) {
    const QJsonDocument Document = QJsonDocument::fromJson(QByteArray::fromStdString(Line));
    if (!Document.isObject())
        return false;
    const QJsonObject Object = Document.object();
    for (const std::string_view Key : {RecordingJsonTime, RecordingJsonEvent, RecordingJsonElapsed,
                                       RecordingJsonLine, RecordingJsonRecords, RecordingJsonState})
        if (!Object.contains(QLatin1String(Key.data(), static_cast<qsizetype>(Key.size()))))
            return false;
    return true;
}

} // namespace

std::string CsvHeaderRow() {
    std::string Row;
    for (const std::string_view Column : RecordingColumns) {
        if (!Row.empty())
            Row.push_back(',');
        Row.append(Column);
    }
    Row.append("\r\n");
    return Row;
}

void AppendCsvRow(std::string& Out, const TRecordingRow& Row) {
    AppendUtcTime(Out, Row.Time);
    Out.push_back(',');
    AppendSecondsWithMilliseconds(Out, Row.Elapsed);
    Out.push_back(',');
    Out.append(RecordingEventName(Row.Event));
    for (int I = 0; I < TBoardState::AnalogCount; ++I) {
        Out.push_back(',');
        if (Row.State.AnalogReported(I))
            AppendDecimal(Out, Row.State.Board.Analog[static_cast<size_t>(I)]);
    }
    AppendPinColumns(Out, Row.State);
    Out.push_back(',');
    AppendCsvText(Out, Row.Line);
    Out.append("\r\n");
}

void AppendJsonLinesRow(std::string& Out, const TRecordingRow& Row) {
    AppendEventJson(Out, Row.Time, TRecordingFields{RecordingEventName(Row.Event), Row.Elapsed},
                    Row.Line, Row.Records, Row.State);
    Out.push_back('\n');
}

TRecordingFileFormat RecordingFormatOfName(const std::filesystem::path& File) {
    return File.extension() == ".jsonl" ? TRecordingFileFormat::JsonLines
                                        : TRecordingFileFormat::Csv;
}

TRecordingFile::TRecordingFile(const std::filesystem::path& File, TRecordingFileFormat Format,
                               TExistingFile Existing)
    : FFile(File), FFormat(Format) {
    // Looked at before it is opened: the open of a named pipe would wait for a reader, and
    // neither a pipe nor a device is a recording that can be checked, appended to or cut back.
    if (const TPathKind Kind = PathKindOf(File);
        Kind != TPathKind::None && Kind != TPathKind::RegularFile)
        throw ERecordingWriteError(NotARegularFile(Kind));
    Open(Existing);
    try {
        CheckOpened(Existing);
    } catch (...) {
        Release();
        throw;
    }
}

TRecordingFile::~TRecordingFile() {
    Release();
}

std::string TRecordingFile::NotARegularFile(TPathKind Kind) const {
    return FFile.string() + " is " + DescribePathKind(Kind) +
           "; a recording goes only to a regular file";
}

void TRecordingFile::Open(TExistingFile Existing) {
    int Flags = Existing == TExistingFile::Append ? O_RDWR : O_WRONLY;
#ifdef O_BINARY
    // Rows end as they are written, CR LF or LF, on Windows too.
    Flags |= O_BINARY;
#endif
#ifndef _WIN32
    // Should the path become a named pipe after it was looked at, the open still does not wait.
    Flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
#endif
    const auto OpenWith = [&](int With) {
#ifdef _WIN32
        return ::_wopen(FFile.c_str(), With, _S_IREAD | _S_IWRITE);
#else
        return ::open(FFile.c_str(), With, 0666);
#endif
    };
    // A file this run makes is removed again when no row reaches it (the destructor), so it is
    // known which run made it: only the one whose exclusive create succeeded.
    if (Existing == TExistingFile::Refuse) {
        FDescriptor = OpenWith(Flags | O_CREAT | O_EXCL);
        FCreated = FDescriptor >= 0;
    } else {
        FDescriptor = OpenWith(Flags);
        if (FDescriptor < 0 && errno == ENOENT) {
            FDescriptor = OpenWith(Flags | O_CREAT | O_EXCL);
            FCreated = FDescriptor >= 0;
            if (FDescriptor < 0 && errno == EEXIST)
                FDescriptor = OpenWith(Flags);
        }
    }
    if (FDescriptor >= 0)
        return;
    if (errno == EEXIST)
        throw ERecordingWriteError(FFile.string() +
                                   " exists; --force overwrites it, --append adds to it");
    Fail("cannot open", errno);
}

void TRecordingFile::CheckOpened(TExistingFile Existing) {
    struct stat Status {};
    if (fstat(FDescriptor, &Status) != 0)
        Fail("cannot read", errno);
    if (!S_ISREG(Status.st_mode))
        throw ERecordingWriteError(NotARegularFile(TPathKind::Other));
#ifndef _WIN32
    // Only the open was not to wait; writes are whole.
    if (const int Flags = fcntl(FDescriptor, F_GETFL);
        Flags < 0 || fcntl(FDescriptor, F_SETFL, Flags & ~O_NONBLOCK) != 0)
        Fail("cannot open", errno);
#endif
    if (IsLockedElsewhere(FDescriptor))
        throw ERecordingWriteError(
            "cannot record to " + FFile.string() +
            ": another boardctl record is writing it (two recorders would splice their rows)");
    const auto Size = static_cast<uint64_t>(Status.st_size);
    if (Existing == TExistingFile::Overwrite) {
        // What the file holds goes only once there is a row to put in its place: a run that
        // records nothing leaves it as it was.
        FEmptyFirst = Size > 0;
    } else if (Size > 0) {
        // Only an append gets here with a file that holds something.
        FSize = Size;
        const std::string Header = ReadFirstLine(FDescriptor);
        const bool Same = FFormat == TRecordingFileFormat::Csv ? Header == CsvHeaderRow()
                                                               : IsJsonLinesObject(Header);
        if (!Same)
            throw ERecordingWriteError(
                "cannot append to " + FFile.string() + ": it is not a " +
                (FFormat == TRecordingFileFormat::Csv ? "CSV" : "JSON Lines") +
                " recording of boardctl (its first line differs)");
        char Last = 0;
        if (ReadAt(FDescriptor, &Last, 1, FSize - 1) != 1 || Last != '\n')
            throw ERecordingWriteError("cannot append to " + FFile.string() +
                                       ": it does not end with a whole row");
        if (lseek(FDescriptor, 0, SEEK_END) < 0)
            Fail("cannot write", errno);
    }
    FNeedsHeader = FSize == 0 && FFormat == TRecordingFileFormat::Csv;
}

void TRecordingFile::Release() {
    if (FDescriptor < 0)
        return;
    if (FCreated && FSize == 0)
        RemoveAndClose(FFile, FDescriptor);
    else
        ::close(FDescriptor);
    FDescriptor = -1;
}

void TRecordingFile::Fail(const std::string& What, int Error) const {
    throw ERecordingWriteError(What + " " + FFile.string() + ": " + std::strerror(Error));
}

void TRecordingFile::AddRow(const TRecordingRow& Row) {
    // The header goes with the first row, so that a file that never gets a row holds nothing.
    if (FNeedsHeader) {
        FNeedsHeader = false;
        FPending = CsvHeaderRow();
        FRowEnds.push_back(FPending.size());
    }
    if (FFormat == TRecordingFileFormat::JsonLines)
        AppendJsonLinesRow(FPending, Row);
    else
        AppendCsvRow(FPending, Row);
    FRowEnds.push_back(FPending.size());
}

void TRecordingFile::Write() {
    if (FEmptyFirst && !FPending.empty()) {
        if (::ftruncate(FDescriptor, 0) != 0 || ::lseek(FDescriptor, 0, SEEK_SET) < 0) {
            const int Error = errno;
            FPending.clear();
            FRowEnds.clear();
            Fail("cannot write", Error);
        }
        FEmptyFirst = false;
    }
    size_t Written = 0;
    while (Written < FPending.size()) {
        const ssize_t Count = ::write(FDescriptor, FPending.data() + Written,
                                      static_cast<unsigned>(FPending.size() - Written));
        if (Count > 0) {
            Written += static_cast<size_t>(Count);
            continue;
        }
        if (Count < 0 && errno == EINTR)
            continue;
        const int Error = Count < 0 ? errno : ENOSPC;
        // The rows that reached the file whole stay; the piece of the next one goes.
        size_t Whole = 0;
        for (const size_t End : FRowEnds)
            if (End <= Written)
                Whole = End;
        const uint64_t Kept = FSize + Whole;
        [[maybe_unused]] const int Cut = ::ftruncate(FDescriptor, static_cast<off_t>(Kept));
        FSize = Kept;
        FPending.clear();
        FRowEnds.clear();
        Fail("cannot write", Error);
    }
    FSize += Written;
    FPending.clear();
    FRowEnds.clear();
}

/*
 * Turns two origins into one stream of recorded events for the live plot: a board session, whose
 * connects, losses and lines become rows with the board state reported so far, and a recording
 * file, polled on a timer and read in batches. The file source keeps the open stream, the file's
 * identity and its first bytes, and each look compares them with the file on disk to choose
 * between reading on and starting again. Receivers have to be connected before Start, since a
 * file's first batch is emitted from within it.
 */
#include "ctl/liveplot/LiveSources.h"

#include "ctl/ConsoleOutput.h"
#include "ctl/SessionMessages.h"
#include "link/BoardSession.h"

#include <fstream>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

using namespace std::chrono_literals;

constexpr std::string_view Command = "plot";
constexpr std::size_t HeadBytes = 256;

// The file's first bytes, at most HeadBytes.
std::string ReadHead(const std::filesystem::path& File) {
    std::ifstream Input(File, std::ios::binary);
    std::string Head(HeadBytes, '\0');
    Input.read(Head.data(), static_cast<std::streamsize>(Head.size()));
    Head.resize(static_cast<std::size_t>(std::max<std::streamsize>(Input.gcount(), 0)));
    return Head;
}

} // namespace

QString DescribeSourceState(TSourceState State) {
    switch (State) {
    case TSourceState::Connecting:
        return QStringLiteral("connecting");
    case TSourceState::Connected:
        return QStringLiteral("connected");
    case TSourceState::Reconnecting:
        return QStringLiteral("reconnecting");
    case TSourceState::Lost:
        return QStringLiteral("lost");
    case TSourceState::Following:
        return QStringLiteral("following");
    case TSourceState::Waiting:
        return QStringLiteral("waiting for the file");
    case TSourceState::Stopped:
        break;
    }
    return QStringLiteral("stopped");
}

// A state repeated with the same problem is not told again, so a file that stays missing through
// many looks emits once. A call without a problem clears the former one.
void TLiveSource::SetState(TSourceState State, std::string Problem) {
    if (State == FState && Problem == FProblem)
        return;
    FState = State;
    FProblem = std::move(Problem);
    emit StateChanged();
}

// Adds the steady time gone by to the system time read at construction: 1,000,000 ms then and
// 2,500 ms since give 1,002,500, whatever the system clock says by now.
double TSteadyWallClock::NowUtcMs() const {
    const auto Now = FWallStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                      std::chrono::steady_clock::now() - FSteadyStart);
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Now.time_since_epoch()).count());
}

TBoardSource::TBoardSource(TBoardAddress Address, TReconnect Reconnect)
    : FLink(std::move(Address), Reconnect), FReconnect(Reconnect) {
    connect(&FLink, &TBoardLink::Connected, this, &TBoardSource::OnConnected);
    connect(&FLink, &TBoardLink::ConnectFailed, this, &TBoardSource::OnConnectFailed);
    connect(&FLink, &TBoardLink::Disconnected, this, &TBoardSource::OnDisconnected);
    connect(&FLink, &TBoardLink::LineReceived, this, &TBoardSource::OnLine);
    FAwayTimer.setInterval(1s);
    connect(&FAwayTimer, &QTimer::timeout, this, [this] { emit TimePassed(FClock.NowUtcMs()); });
}

QString TBoardSource::Name() const {
    return QString::fromStdString(FLink.Address().Shown());
}

void TBoardSource::Start() {
    SetState(TSourceState::Connecting);
    FLink.Open();
}

void TBoardSource::Stop() {
    FAwayTimer.stop();
    FLink.EndSession();
}

// Each event is built in the same FEvent, so a receiver that keeps one must copy it. A channel not
// reported yet is left empty, not given the value the state happens to hold.
void TBoardSource::TakeEvent(TRecordingEvent Kind, std::string_view Line) {
    const TReportedState& State = FLink.State();
    FEvent.UtcMs = static_cast<int64_t>(FClock.NowUtcMs());
    FEvent.ElapsedS.reset();
    FEvent.Event = Kind;
    for (int I = 0; I < TBoardState::AnalogCount; ++I)
        FEvent.Analog[static_cast<std::size_t>(I)] =
            State.AnalogReported(I)
                ? std::optional<int32_t>(State.Board.Analog[static_cast<std::size_t>(I)])
                : std::nullopt;
    for (int I = 0; I < TBoardState::PinCount; ++I)
        FEvent.Pins[static_cast<std::size_t>(I)] = State.ReportedPin(I);
    FEvent.Line.assign(Line);
    emit EventTaken(FEvent);
}

void TBoardSource::OnConnected() {
    FEverConnected = true;
    FAwayTimer.stop();
    SetState(TSourceState::Connected);
    TakeEvent(TRecordingEvent::Connected, "Connected to " + FLink.Address().Shown());
}

void TBoardSource::OnConnectFailed(uint16_t, const std::string& Reason) {
    if (FEverConnected) {
        emit TimePassed(FClock.NowUtcMs());
        return;
    }
    // As watch does: a board never reached is a fault of the command line, or of the board.
    PrintError(Command, CannotConnectMessage(FLink.Address(), Reason));
    emit Failed(TExitStatus::CannotConnect);
}

// The loss is recorded as an event before the state changes. With reconnecting off the away timer
// is not started, so time stands still at the loss; else it ticks until OnConnected stops it.
void TBoardSource::OnDisconnected(uint16_t ErrCode) {
    TakeEvent(TRecordingEvent::Disconnected, DisconnectedLogLine(ErrCode));
    const std::string Lost = ConnectionLostMessage(FLink.Address(), ErrCode);
    if (FReconnect == TReconnect::Off) {
        PrintError(Command, Lost);
        SetState(TSourceState::Lost);
        return;
    }
    PrintError(Command, Lost + "; reconnecting");
    SetState(TSourceState::Reconnecting);
    FAwayTimer.start();
}

void TBoardSource::OnLine(const TLineEvent& Event) {
    TakeEvent(Event.Verdict == TLineVerdict::BadReport ? TRecordingEvent::BadReport
                                                       : TRecordingEvent::Line,
              Event.Line);
}

std::optional<TFileIdentity> IdentifyFile(const std::filesystem::path& File) {
#ifdef _WIN32
    // Access 0 asks for the file's attributes alone, and the full sharing lets a recorder write,
    // rename or delete the file while this handle is open.
    const HANDLE Handle =
        CreateFileW(File.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (Handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION Information{};
    const bool Known = GetFileInformationByHandle(Handle, &Information) != 0;
    CloseHandle(Handle);
    if (!Known)
        return std::nullopt;
    // Widened before the shift, which would be undefined on 32 bits: high 1 and low 2 give
    // 4294967298.
    return TFileIdentity{Information.dwVolumeSerialNumber,
                         (static_cast<uint64_t>(Information.nFileIndexHigh) << 32) |
                             Information.nFileIndexLow};
#else
    struct stat Status {};
    if (stat(File.c_str(), &Status) != 0)
        return std::nullopt;
    return TFileIdentity{static_cast<uint64_t>(Status.st_dev),
                         static_cast<uint64_t>(Status.st_ino)};
#endif
}

// With a batch of 0, ReadOn would read nothing and set itself off again without end; hence at
// least 1.
TFileSource::TFileSource(std::filesystem::path File, std::chrono::milliseconds Poll, int Batch)
    : FFile(std::move(File)), FPoll(Poll), FBatch(std::max(Batch, 1)) {
    connect(&FPollTimer, &QTimer::timeout, this, &TFileSource::Look);
    FMoreTimer.setSingleShot(true);
    connect(&FMoreTimer, &QTimer::timeout, this, &TFileSource::ReadOn);
}

TFileSource::~TFileSource() = default;

QString TFileSource::Name() const {
    return QString::fromStdU16String(FFile.u16string());
}

void TFileSource::Start() {
    if (Open())
        ReadOn();
    FPollTimer.start(FPoll);
}

void TFileSource::Stop() {
    FPollTimer.stop();
    FMoreTimer.stop();
    FStream.reset();
}

bool TFileSource::Open() {
    FStream.reset();
    FMoreTimer.stop();
    // Taken before the stream is opened, so that a file replaced in between differs at the next
    // look and is read again.
    FIdentity = IdentifyFile(FFile);
    if (!FIdentity) {
        SetState(TSourceState::Waiting);
        return false;
    }
    try {
        auto Stream = std::make_unique<TRecordingStream>(FFile, TInputEnd::MayGrow);
        if (Stream->Format() == TRecordingFileFormat::PlainLines) {
            SetState(TSourceState::Stopped,
                     FFile.string() + ": not a CSV or JSON Lines recording (name it .csv or "
                                      ".jsonl)");
            return false;
        }
        FStream = std::move(Stream);
    } catch (const ERecordingError& Error) {
        SetState(TSourceState::Waiting, Error.what());
        return false;
    }
    FHead = ReadHead(FFile);
    SetState(TSourceState::Following);
    return true;
}

void TFileSource::Look() {
    const std::optional<TFileIdentity> Identity = IdentifyFile(FFile);
    if (!Identity) {
        // Gone, or moved away: what it held stays on screen, and a file of the name is waited
        // for.
        FStream.reset();
        // With no identity kept, whatever file turns up next counts as replaced and is read from
        // its start, even the same one moved back.
        FIdentity.reset();
        SetState(TSourceState::Waiting);
        return;
    }
    std::error_code Error;
    // A failure returns the greatest possible size, which would pass for growth; hence the tests
    // of Error below.
    const uintmax_t Size = std::filesystem::file_size(FFile, Error);
    const std::string Head = ReadHead(FFile);
    // The heads are compared over the length both have: growth from 40 bytes to 256 is no rewrite
    // if the first 40 agree.
    const std::size_t Known = std::min(FHead.size(), Head.size());
    const bool Replaced = Identity != FIdentity;
    const bool Rewritten = Head.compare(0, Known, FHead, 0, Known) != 0;
    const bool Cut = FStream && !Error && Size < FStream->BytesFromFile();
    if (Replaced || Rewritten || Cut) {
        // Told before the file is opened again, so that receivers can drop the old rows before the
        // first new one comes.
        emit Restarted();
        if (Open())
            ReadOn();
        return;
    }
    if (Head.size() > FHead.size())
        FHead = Head;
    if (FStream && !Error && Size > FStream->BytesFromFile() && !FMoreTimer.isActive())
        ReadOn();
}

// A full batch hands back to the event loop and goes on by a zero timer: 50,000 rows at 20,000 a
// batch take three turns. When no row is ready it returns and leaves the rest to Look.
void TFileSource::ReadOn() {
    if (!FStream)
        return;
    try {
        for (int Read = 0; Read < FBatch; ++Read) {
            if (!FStream->Next(FEvent))
                return;
            emit EventTaken(FEvent);
        }
        FMoreTimer.start(0);
    } catch (const ERecordingError& Error) {
        // FIdentity and FHead stay, so the same file is not opened again at each look, while a
        // replaced or rewritten one is.
        FStream.reset();
        PrintError(Command, Error.what());
        SetState(TSourceState::Stopped, Error.what());
    }
}

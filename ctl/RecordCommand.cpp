// boardctl record: every event a row, whole rows on disk, flushed at least once a second with no
// timer running while nothing arrives, to the end asked for.
#include "ctl/Commands.h"

#include "ctl/CommandLine.h"
#include "ctl/CommandValues.h"
#include "ctl/ConsoleOutput.h"
#include "ctl/HelpText.h"
#include "ctl/SessionMessages.h"
#include "link/BoardSession.h"
#include "platform/console/LongTimer.h"
#include "platform/console/StopSignals.h"
#include "recording/RecordingWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr std::string_view Command = "record";

// Filled and checked by RunRecord before a file or a connection is opened. Duration and Lines left
// empty set no limit: the recording then goes on until a stop signal, a failed write or a
// connection failure ends it.
struct TRecordOptions {
    TBoardAddress Address;
    std::filesystem::path Output;
    TRecordingFileFormat Format = TRecordingFileFormat::Csv;
    TExistingFile Existing = TExistingFile::Refuse;
    std::optional<std::chrono::seconds> Duration;
    std::optional<uint64_t> Lines;
    TReconnect Reconnect = TReconnect::On;
};

// "1.2 MB": the file's size for the status line.
std::string ShownSize(uint64_t Bytes) {
    char Text[32];
    // Units are decimal, with one digit after the point: 512 bytes show as 0.5 kB and 1,234,567 as
    // 1.2 MB.
    if (Bytes < 1000 * 1000)
        std::snprintf(Text, sizeof Text, "%.1f kB", static_cast<double>(Bytes) / 1e3);
    else
        std::snprintf(Text, sizeof Text, "%.1f MB", static_cast<double>(Bytes) / 1e6);
    return Text;
}

class TRecorder : public QObject {
public:
    TRecorder(const TRecordOptions& Options, std::unique_ptr<TRecordingFile> File)
        : FOptions(Options), FLink(Options.Address, Options.Reconnect), FFile(std::move(File)),
          FStop([this](int) { End(TExitStatus::Done); }) {
        connect(&FLink, &TBoardLink::Connected, this, &TRecorder::OnConnected);
        connect(&FLink, &TBoardLink::ConnectFailed, this, &TRecorder::OnConnectFailed);
        connect(&FLink, &TBoardLink::Disconnected, this, &TRecorder::OnDisconnected);
        connect(&FLink, &TBoardLink::LineReceived, this, &TRecorder::OnLine);
        FFlushTimer.setSingleShot(true);
        connect(&FFlushTimer, &QTimer::timeout, this, &TRecorder::WriteRows);
        connect(&FDurationTimer, &TLongTimer::Timeout, this, [this] { End(TExitStatus::Done); });
        if (IsTerminal(TStream::Error)) {
            // Only a person looking at a terminal gets the status line, and its timer.
            connect(&FStatusTimer, &QTimer::timeout, this, &TRecorder::ShowStatus);
            FStatusTimer.start(StatusInterval);
        }
    }

    TExitStatus Run() {
        FStarted = TClock::now();
        FLastWrite = FStarted;
        FSinceStatus.start();
        if (FOptions.Duration)
            FDurationTimer.Start(*FOptions.Duration);
        FLink.Open();
        QCoreApplication::exec();
        if (FStatusShown) {
            ShowStatus();
            std::fputs("\n", stderr);
        }
        return FStatus;
    }

private:
    static constexpr std::chrono::milliseconds WriteInterval{1000};
    static constexpr std::chrono::milliseconds StatusInterval{500};
    // A flood writes in pieces of this size, well before its second is up.
    static constexpr size_t WriteSize = size_t{256} << 10;

    // The row is formatted into the file's buffer before this returns, so Line and Records may
    // refer to data that lives no longer than the call.
    void AddRow(TWallTime Time, TRecordingEvent Event, std::string_view Line,
                const std::vector<TReportRecord>& Records) {
        // One reading of the monotonic clock serves the row's elapsed time and the flush.
        const TClock::time_point Now = TClock::now();
        FFile->AddRow({Time, Now - FStarted, Event, FLink.State(), Records, Line});
        const auto SinceWrite =
            std::chrono::duration_cast<std::chrono::milliseconds>(Now - FLastWrite);
        // With the last write 300 ms ago, the timer is set for the remaining 700 ms. A running
        // timer already aims at that same moment and is left alone. After a quiet second or more
        // the row is written straight away.
        if (FFile->UnwrittenBytes() >= WriteSize || SinceWrite >= WriteInterval)
            WriteRows();
        else if (!FFlushTimer.isActive())
            FFlushTimer.start(WriteInterval - SinceWrite);
    }

    void AddEventRow(TRecordingEvent Event, const std::string& Text) {
        // A row holds a reference to its records, so events without any share this one empty
        // vector.
        static const std::vector<TReportRecord> NoRecords;
        AddRow(std::chrono::system_clock::now(), Event, Text, NoRecords);
    }

    // Writes every whole row taken; a refusal ends the recording with what is on disk.
    bool WriteRows() {
        FFlushTimer.stop();
        FLastWrite = TClock::now();
        if (!FFile->HasUnwritten())
            return true;
        try {
            FFile->Write();
            return true;
        } catch (const ERecordingWriteError& Error) {
            // Outside End, this ends the recording, and the WriteRows inside End then succeeds
            // because the failed Write emptied the buffer. When End itself is the caller, FEnded
            // makes this inner End return at once, and the false result tells the outer one to
            // change its status.
            PrintError(Command, Error.what());
            End(TExitStatus::CannotWriteOutput);
            return false;
        }
    }

    void End(TExitStatus Status) {
        if (FEnded)
            return;
        FEnded = true;
        FStatus = Status;
        // The rows in hand go to disk before the connection ends; a failure sets status 5.
        if (!WriteRows())
            FStatus = TExitStatus::CannotWriteOutput;
        FDurationTimer.Stop();
        FLink.EndSession();
        QCoreApplication::exit(ExitCodeOf(FStatus));
    }

    void OnConnected() {
        FEverConnected = true;
        AddEventRow(TRecordingEvent::Connected, "Connected to " + FLink.Address().Shown());
    }

    void OnConnectFailed(uint16_t, const std::string& Reason) {
        if (FEverConnected || FEnded)
            return;
        PrintError(Command, CannotConnectMessage(FLink.Address(), Reason));
        End(TExitStatus::CannotConnect);
    }

    void OnDisconnected(uint16_t ErrCode) {
        // What the window logs for it.
        AddEventRow(TRecordingEvent::Disconnected, DisconnectedLogLine(ErrCode));
        if (FOptions.Reconnect == TReconnect::Off) {
            PrintError(Command, ConnectionLostMessage(FLink.Address(), ErrCode));
            End(TExitStatus::ConnectionLost);
        }
    }

    void OnLine(const TLineEvent& Event) {
        if (FEnded)
            return;
        ++FLineCount;
        AddRow(Event.Time,
               Event.Verdict == TLineVerdict::BadReport ? TRecordingEvent::BadReport
                                                        : TRecordingEvent::Line,
               Event.Line, Event.Records);
        if (FOptions.Lines && FLineCount >= *FOptions.Lines)
            End(TExitStatus::Done);
    }

    void ShowStatus() {
        const double Seconds = std::chrono::duration<double>(TClock::now() - FStarted).count();
        // restart returns the milliseconds since the last update and begins the next span: 50 more
        // lines in 500 ms show as 100 lines/s. The check for zero covers two updates within one
        // millisecond.
        const double SinceLast = static_cast<double>(FSinceStatus.restart()) / 1000.0;
        const double Rate =
            SinceLast > 0 ? static_cast<double>(FLineCount - FLinesAtStatus) / SinceLast : 0.0;
        FLinesAtStatus = FLineCount;
        const auto Whole = static_cast<long long>(Seconds);
        char Line[160];
        // The carriage return and erase code redraw the line in place. 3725 s shows as 01:02:05,
        // and the size includes rows still in memory.
        std::snprintf(Line, sizeof Line,
                      "\r\x1b[K%02lld:%02lld:%02lld  %llu lines  %.0f lines/s  %s%s", Whole / 3600,
                      Whole / 60 % 60, Whole % 60, static_cast<unsigned long long>(FLineCount),
                      Rate, ShownSize(FFile->Size() + FFile->UnwrittenBytes()).c_str(),
                      FLink.IsConnected() ? "" : "  (not connected)");
        std::fputs(Line, stderr);
        std::fflush(stderr);
        FStatusShown = true;
    }

    TRecordOptions FOptions;
    TBoardLink FLink;
    std::unique_ptr<TRecordingFile> FFile;
    TStopSignals FStop;
    QTimer FFlushTimer;
    // --duration goes up to a year, past what a QTimer holds.
    TLongTimer FDurationTimer;
    QTimer FStatusTimer;
    TClock::time_point FStarted;
    TClock::time_point FLastWrite;
    QElapsedTimer FSinceStatus;
    uint64_t FLineCount = 0;
    uint64_t FLinesAtStatus = 0;
    TExitStatus FStatus = TExitStatus::Done;
    bool FEverConnected = false;
    bool FEnded = false;
    bool FStatusShown = false;
};

} // namespace

TExitStatus RunRecord(const QStringList& Arguments) {
    QCommandLineParser Parser;
    const QCommandLineOption Output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("file"), QStringLiteral("FILE"));
    const QCommandLineOption Format(QStringLiteral("format"), QStringLiteral("format"),
                                    QStringLiteral("csv|jsonl"));
    const QCommandLineOption Duration(QStringLiteral("duration"), QStringLiteral("duration"),
                                      QStringLiteral("D"));
    const QCommandLineOption Lines(QStringLiteral("lines"), QStringLiteral("lines"),
                                   QStringLiteral("N"));
    const QCommandLineOption Force(QStringLiteral("force"), QStringLiteral("overwrite"));
    const QCommandLineOption Append(QStringLiteral("append"), QStringLiteral("append"));
    const QCommandLineOption NoReconnect(QStringLiteral("no-reconnect"),
                                         QStringLiteral("no reconnecting"));
    Parser.addOptions({Output, Format, Duration, Lines, Force, Append, NoReconnect});
    if (const std::optional<TExitStatus> EndNow =
            ReadCommandLine(Parser, Arguments, Command, RecordHelp, 1, 1))
        return *EndNow;

    TRecordOptions Options;
    const std::optional<TBoardAddress> Address =
        ReadBoardArgument(Parser.positionalArguments().at(0), Command);
    if (!Address)
        return TExitStatus::BadUsage;
    Options.Address = *Address;
    if (!Parser.isSet(Output) || Parser.value(Output).isEmpty())
        return FailUsage(Command, "--output FILE is required");
    Options.Output = Parser.value(Output).toStdString();
    Options.Format = RecordingFormatOfName(Options.Output);
    if (Parser.isSet(Format)) {
        const QString Name = Parser.value(Format);
        if (Name == QLatin1String("csv"))
            Options.Format = TRecordingFileFormat::Csv;
        else if (Name == QLatin1String("jsonl"))
            Options.Format = TRecordingFileFormat::JsonLines;
        else
            return FailUsage(Command, "--format takes csv or jsonl, not \"" + ToStd(Name) + "\"");
    }
    if (Parser.isSet(Duration)) {
        Options.Duration = ParseDuration(ToStd(Parser.value(Duration)));
        if (!Options.Duration)
            return FailUsage(Command, "--duration takes a time such as 90s, 10m or 2h, not \"" +
                                          ToStd(Parser.value(Duration)) + "\"");
    }
    if (Parser.isSet(Lines)) {
        Options.Lines = ParsePositiveCount(ToStd(Parser.value(Lines)));
        if (!Options.Lines)
            return FailUsage(Command, "--lines takes a whole number from 1, not \"" +
                                          ToStd(Parser.value(Lines)) + "\"");
    }
    if (Parser.isSet(Force) && Parser.isSet(Append))
        return FailUsage(Command, "--force and --append exclude each other");
    if (Parser.isSet(Force))
        Options.Existing = TExistingFile::Overwrite;
    else if (Parser.isSet(Append))
        Options.Existing = TExistingFile::Append;
    if (Parser.isSet(NoReconnect))
        Options.Reconnect = TReconnect::Off;

    std::unique_ptr<TRecordingFile> File;
    try {
        File = std::make_unique<TRecordingFile>(Options.Output, Options.Format, Options.Existing);
    } catch (const ERecordingWriteError& Error) {
        PrintError(Command, Error.what());
        return TExitStatus::CannotWriteOutput;
    }
    TRecorder Recorder(Options, std::move(File));
    return Recorder.Run();
}

#include "ctl/PlotCommand.h"

#include "ctl/CommandLine.h"
#include "ctl/CommandValues.h"
#include "ctl/ConsoleOutput.h"
#include "ctl/HelpText.h"
#include "ctl/liveplot/LivePlot.h"
#include "ctl/liveplot/LivePlotCommand.h"
#include "ctl/liveplot/LivePlotWindow.h"
#include "ctl/plot/PlotColumns.h"
#include "ctl/plot/RecordingPlot.h"
#include "platform/files/PathKind.h"
#include "recording/RecordingReader.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSaveFile>

#include <cstdlib>

namespace {

constexpr std::string_view Command = "plot";
constexpr QSize DefaultSize{1600, 900};

// "WxH", from MinimumPlotSize to 20000 x 20000 pixels.
std::optional<QSize> ParseSize(const QString& Text) {
    static const QRegularExpression Form(QStringLiteral("^(\\d{3,5})x(\\d{3,5})$"));
    const QRegularExpressionMatch Match = Form.match(Text);
    if (!Match.hasMatch())
        return std::nullopt;
    const QSize Size(Match.captured(1).toInt(), Match.captured(2).toInt());
    if (Size.width() < MinimumPlotSize.width() || Size.height() < MinimumPlotSize.height() ||
        Size.width() > 20000 || Size.height() > 20000)
        return std::nullopt;
    return Size;
}

// What --live follows: a file when one of that name is there, or the name says it is one (a
// recording's extension, a folder in it); a board otherwise.
bool NamesAFile(const QString& Text) {
    static const QRegularExpression Recording(QStringLiteral("\\.(csv|jsonl|json|txt)$"),
                                              QRegularExpression::CaseInsensitiveOption);
    return QFileInfo::exists(Text) || Text.contains(Recording) || Text.contains(QLatin1Char('/')) ||
           Text.contains(QLatin1Char('\\'));
}

// A window needs a display: without one Qt would end the program in its own words.
bool HasDisplay() {
#if defined(_WIN32) || defined(__APPLE__)
    return true;
#else
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#endif
}

QtMessageHandler QtHandler = nullptr;

// The offscreen platform asks for a runtime folder that a console session may not have; that
// note is no concern of a person who asked for a picture. Everything else passes on.
void FilterQtMessage(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
    if (Type == QtWarningMsg && Message.startsWith(QLatin1String("QStandardPaths: ")))
        return;
    QtHandler(Type, Context, Message);
}

// Writes the picture to Path; the reason when it could not. A regular file gets it whole or not
// at all, through a temporary file that replaces it at the end. Nothing else may be replaced so:
// a named pipe or a device (/dev/stdout) takes the picture as a stream, which a full device
// refuses, and a pipe's open waits for its reader as a shell's redirection does.
std::optional<std::string> WritePicture(const QImage& Image, const QString& Path) {
    const TPathKind Kind = PathKindOf(std::filesystem::path(Path.toStdU16String()));
    if (Kind == TPathKind::Folder || Kind == TPathKind::Socket || Kind == TPathKind::Other)
        return "it is " + DescribePathKind(Kind);
    if (Kind == TPathKind::NamedPipe || Kind == TPathKind::Device) {
        // Made whole first, so that what the stream refuses is told by its own error.
        QByteArray Png;
        QBuffer Buffer(&Png);
        if (!Buffer.open(QIODevice::WriteOnly) || !Image.save(&Buffer, "PNG"))
            return "the picture could not be made";
        QFile Stream(Path);
        if (!Stream.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
            Stream.write(Png) != Png.size())
            return ToStd(Stream.errorString());
        return std::nullopt;
    }
    QSaveFile File(Path);
    if (!File.open(QIODevice::WriteOnly) || !Image.save(&File, "PNG") || !File.commit())
        return ToStd(File.errorString());
    return std::nullopt;
}

TExitStatus RunLive(const QCommandLineParser& Parser, const QString& Named, QSize PlotSize,
                    int& Argc, char** Argv, const QCommandLineOption& Span,
                    const QCommandLineOption& NoReconnect) {
    TLivePlotRequest Request;
    Request.PlotSize = PlotSize;
    if (Parser.isSet(Span)) {
        const std::optional<std::chrono::seconds> Parsed = ParseDuration(ToStd(Parser.value(Span)));
        if (!Parsed || *Parsed < ShortestSpan || *Parsed > LongestSpan)
            return FailUsage(Command, "--span takes a time from 1s to 168h, such as 30s, 10m or "
                                      "2h, not \"" +
                                          ToStd(Parser.value(Span)) + "\"");
        Request.Span = *Parsed;
    }
    if (NamesAFile(Named)) {
        if (Parser.isSet(NoReconnect))
            return FailUsage(Command, "--no-reconnect is for a board, not a file");
        if (!QFileInfo::exists(Named)) {
            PrintError(Command, ToStd(Named) + ": cannot open: no such file");
            return TExitStatus::BadUsage;
        }
        Request.Source = std::filesystem::path(Named.toStdU16String());
    } else {
        const std::optional<TBoardAddress> Address = ReadBoardArgument(Named, Command);
        if (!Address)
            return TExitStatus::BadUsage;
        Request.Source = *Address;
        Request.Reconnect = Parser.isSet(NoReconnect) ? TReconnect::Off : TReconnect::On;
    }
    if (!HasDisplay()) {
        PrintError(Command, "--live opens a window and needs a display: DISPLAY is not set");
        return TExitStatus::BadUsage;
    }
    QtHandler = qInstallMessageHandler(FilterQtMessage);
    const QGuiApplication App(Argc, Argv);
    return RunLivePlot(Request);
}

} // namespace

TExitStatus RunPlot(const QStringList& Arguments, int& Argc, char** Argv) {
    QCommandLineParser Parser;
    const QCommandLineOption Output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("image"), QStringLiteral("IMAGE.png"));
    const QCommandLineOption Size(QStringLiteral("size"), QStringLiteral("size"),
                                  QStringLiteral("WxH"));
    const QCommandLineOption Live(QStringLiteral("live"), QStringLiteral("live"));
    const QCommandLineOption Span(QStringLiteral("span"), QStringLiteral("span"),
                                  QStringLiteral("D"));
    const QCommandLineOption NoReconnect(QStringLiteral("no-reconnect"),
                                         QStringLiteral("no reconnecting"));
    Parser.addOptions({Output, Size, Live, Span, NoReconnect});
    if (const std::optional<TExitStatus> EndNow =
            ReadCommandLine(Parser, Arguments, Command, PlotHelp, 1, 1))
        return *EndNow;
    const bool IsLive = Parser.isSet(Live);
    if (IsLive && Parser.isSet(Output))
        return FailUsage(Command, "--output is for the picture of a recording; the live plot "
                                  "saves what it shows with Ctrl+S");
    if (!IsLive && (Parser.isSet(Span) || Parser.isSet(NoReconnect)))
        return FailUsage(Command, std::string(Parser.isSet(Span) ? "--span" : "--no-reconnect") +
                                      " is for --live");
    if (!IsLive && (!Parser.isSet(Output) || Parser.value(Output).isEmpty()))
        return FailUsage(Command, "--output IMAGE.png is required");
    QSize ImageSize = IsLive ? DefaultLivePlotSize : DefaultSize;
    if (Parser.isSet(Size)) {
        const std::optional<QSize> Parsed = ParseSize(Parser.value(Size));
        if (!Parsed)
            return FailUsage(Command,
                             "--size takes WxH, from 320x240 to 20000x20000 pixels, not \"" +
                                 ToStd(Parser.value(Size)) + "\"");
        ImageSize = *Parsed;
    }
    const QString Named = Parser.positionalArguments().at(0);
    if (IsLive)
        return RunLive(Parser, Named, ImageSize, Argc, Argv, Span, NoReconnect);

    const std::filesystem::path File(Named.toStdU16String());
    std::optional<TReducedRecordingFile> Reduced;
    try {
        Reduced = ReduceRecordingFile(File, PlotColumnsFor(ImageSize));
    } catch (const ERecordingError& Error) {
        // A recording that cannot be read is the caller's file, named wrongly or not ours.
        PrintError(Command, Error.what());
        return TExitStatus::BadUsage;
    }
    // The rows before it are drawn; that the last one is missing is said.
    if (Reduced->CutLastRow)
        PrintError(Command, DescribeCutLastRow(File, *Reduced->CutLastRow));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QtHandler = qInstallMessageHandler(FilterQtMessage);
    const QGuiApplication App(Argc, Argv);
    const QImage Image = DrawRecordingPlot(Reduced->Columns, ImageSize);
    if (const std::optional<std::string> Failure = WritePicture(Image, Parser.value(Output))) {
        PrintError(Command, "cannot write " + ToStd(Parser.value(Output)) + ": " + *Failure);
        return TExitStatus::CannotWriteOutput;
    }
    return TExitStatus::Done;
}

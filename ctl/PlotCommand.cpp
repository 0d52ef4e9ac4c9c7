#include "ctl/PlotCommand.h"

#include "ctl/CommandLine.h"
#include "ctl/ConsoleOutput.h"
#include "ctl/HelpText.h"
#include "ctl/plot/RecordingPlot.h"
#include "platform/files/PathKind.h"
#include "recording/RecordingReader.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

constexpr std::string_view Command = "plot";
constexpr QSize DefaultSize{1600, 900};

// "WxH" with both from 200 to 20000 pixels.
std::optional<QSize> ParseSize(const QString& Text) {
    static const QRegularExpression Form(QStringLiteral("^(\\d{3,5})x(\\d{3,5})$"));
    const QRegularExpressionMatch Match = Form.match(Text);
    if (!Match.hasMatch())
        return std::nullopt;
    const int Width = Match.captured(1).toInt();
    const int Height = Match.captured(2).toInt();
    if (Width < 200 || Height < 200 || Width > 20000 || Height > 20000)
        return std::nullopt;
    return QSize(Width, Height);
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

} // namespace

TExitStatus RunPlot(const QStringList& Arguments, int& Argc, char** Argv) {
    QCommandLineParser Parser;
    const QCommandLineOption Output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("image"), QStringLiteral("IMAGE.png"));
    const QCommandLineOption Size(QStringLiteral("size"), QStringLiteral("size"),
                                  QStringLiteral("WxH"));
    Parser.addOptions({Output, Size});
    if (const std::optional<TExitStatus> EndNow =
            ReadCommandLine(Parser, Arguments, Command, PlotHelp, 1, 1))
        return *EndNow;
    if (!Parser.isSet(Output) || Parser.value(Output).isEmpty())
        return FailUsage(Command, "--output IMAGE.png is required");
    QSize ImageSize = DefaultSize;
    if (Parser.isSet(Size)) {
        const std::optional<QSize> Parsed = ParseSize(Parser.value(Size));
        if (!Parsed)
            return FailUsage(Command, "--size takes WxH, each from 200 to 20000 pixels, not \"" +
                                          ToStd(Parser.value(Size)) + "\"");
        ImageSize = *Parsed;
    }
    TRecording Recording;
    const std::filesystem::path File = Parser.positionalArguments().at(0).toStdString();
    try {
        Recording = ReadRecording(File);
    } catch (const ERecordingError& Error) {
        // A recording that cannot be read is the caller's file, named wrongly or not ours.
        PrintError(Command, Error.what());
        return TExitStatus::BadUsage;
    }
    // The rows before it are drawn; that the last one is missing is said.
    if (Recording.CutLastRow)
        PrintError(Command, DescribeCutLastRow(File, *Recording.CutLastRow));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QtHandler = qInstallMessageHandler(FilterQtMessage);
    const QGuiApplication App(Argc, Argv);
    const QImage Image = DrawRecordingPlot(Recording, ImageSize);
    if (const std::optional<std::string> Failure = WritePicture(Image, Parser.value(Output))) {
        PrintError(Command, "cannot write " + ToStd(Parser.value(Output)) + ": " + *Failure);
        return TExitStatus::CannotWriteOutput;
    }
    return TExitStatus::Done;
}

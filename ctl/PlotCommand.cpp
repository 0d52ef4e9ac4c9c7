#include "ctl/PlotCommand.h"

#include "ctl/CommandLine.h"
#include "ctl/ConsoleOutput.h"
#include "ctl/HelpText.h"
#include "ctl/plot/PlotColumns.h"
#include "ctl/plot/RecordingPlot.h"
#include "recording/RecordingReader.h"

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
    std::optional<TPlotColumns> Columns;
    try {
        Columns = ReduceRecordingFile(Parser.positionalArguments().at(0).toStdString(),
                                      PlotColumnsFor(ImageSize));
    } catch (const ERecordingError& Error) {
        // A recording that cannot be read is the caller's file, named wrongly or not ours.
        PrintError(Command, Error.what());
        return TExitStatus::BadUsage;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QtHandler = qInstallMessageHandler(FilterQtMessage);
    const QGuiApplication App(Argc, Argv);
    const QImage Image = DrawRecordingPlot(*Columns, ImageSize);
    // Whole or not at all: the picture goes to a temporary file that replaces IMAGE at the end.
    QSaveFile File(Parser.value(Output));
    if (!File.open(QIODevice::WriteOnly) || !Image.save(&File, "PNG") || !File.commit()) {
        PrintError(Command, "cannot write " + ToStd(Parser.value(Output)) + ": " +
                                ToStd(File.errorString()));
        return TExitStatus::CannotWriteOutput;
    }
    return TExitStatus::Done;
}

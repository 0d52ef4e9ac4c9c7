/*
 * Carries one live plot from its request to an exit status. It builds the source, hangs the window
 * on it, turns the ways to end into QCoreApplication::exit, and only then starts the source. The
 * window is shown if that start met no problem; the code given to exit comes back from exec as the
 * status.
 */
#include "ctl/liveplot/LivePlotCommand.h"

#include "ctl/ConsoleOutput.h"
#include "ctl/liveplot/LivePlotWindow.h"
#include "platform/console/StopSignals.h"

#include <QCoreApplication>

#include <memory>

TExitStatus RunLivePlot(const TLivePlotRequest& Request) {
    std::unique_ptr<TLiveSource> Source;
    if (const auto* Board = std::get_if<TBoardAddress>(&Request.Source))
        Source = std::make_unique<TBoardSource>(*Board, Request.Reconnect);
    else
        Source = std::make_unique<TFileSource>(std::get<std::filesystem::path>(Request.Source));
    // The window is given the source by reference, so Source is declared first and destroyed after
    // it.
    TLivePlotWindow Window(*Source, Request.Span, Request.PlotSize,
                           std::filesystem::current_path());
    const auto End = [](TExitStatus Status) { QCoreApplication::exit(ExitCodeOf(Status)); };
    QObject::connect(&Window, &TLivePlotWindow::Ended, [&] { End(TExitStatus::Done); });
    QObject::connect(Source.get(), &TLiveSource::Failed, End);
    const TStopSignals Stop([&](int) { End(TExitStatus::Done); });
    Source->Start();
    // exit has no effect before exec runs, so a failure during Start is not seen through Failed
    // and is read from the source's state here.
    if (Source->State() == TSourceState::Stopped ||
        (Source->State() == TSourceState::Waiting && !Source->Problem().empty())) {
        // A file that cannot be read, or is no recording, is the caller's, as for plot.
        PrintError("plot", Source->Problem());
        return TExitStatus::BadUsage;
    }
    Window.show();
    const int Code = QCoreApplication::exec();
    Source->Stop();
    return static_cast<TExitStatus>(Code);
}

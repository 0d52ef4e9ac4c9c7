// boardctl plot --live once its command line is read: the source (a board or a followed file),
// the window, and the ends (q or the window's close, SIGINT or SIGTERM: status 0; a board that
// cannot be reached at all: 2; a file that is no recording: 1). It needs the application, with a
// display, made by the caller.
#pragma once

#include "ctl/BoardLink.h"
#include "ctl/ExitStatus.h"

#include <QSize>

#include <chrono>
#include <filesystem>
#include <variant>

struct TLivePlotRequest {
    std::variant<TBoardAddress, std::filesystem::path> Source;
    TReconnect Reconnect = TReconnect::On;
    std::chrono::milliseconds Span{std::chrono::seconds{60}};
    QSize PlotSize;
};

TExitStatus RunLivePlot(const TLivePlotRequest& Request);

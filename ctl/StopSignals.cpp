/*
 * Uses one pipe for the whole process: the first object makes it, and later ones find it open. The
 * constructor hooks a notifier to the read end before it installs the handlers, and OnPipeReadable
 * drains what they wrote. The destructor restores the default actions and leaves the pipe open.
 */
#include "ctl/StopSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int SignalPipe[2] = {-1, -1};

void OnStopSignal(int Signal) {
    const auto Byte = static_cast<unsigned char>(Signal);
    [[maybe_unused]] const auto Written = ::write(SignalPipe[1], &Byte, 1);
}

} // namespace

TStopSignals::TStopSignals(std::function<void(int)> Stop, QObject* Parent)
    : QObject(Parent), FStop(std::move(Stop)) {
    std::signal(SIGXFSZ, SIG_IGN);
    if (SignalPipe[0] < 0 && ::pipe(SignalPipe) != 0)
        return;
    // Non-blocking at both ends: the drain loop stops at an empty pipe, and the handler cannot
    // hang on a full one.
    for (const int End : SignalPipe) {
        ::fcntl(End, F_SETFD, FD_CLOEXEC);
        ::fcntl(End, F_SETFL, O_NONBLOCK);
    }
    FNotifier = std::make_unique<QSocketNotifier>(SignalPipe[0], QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &TStopSignals::OnPipeReadable);
    struct sigaction Action {};
    Action.sa_handler = OnStopSignal;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &Action, nullptr);
    sigaction(SIGTERM, &Action, nullptr);
}

TStopSignals::~TStopSignals() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

void TStopSignals::OnPipeReadable() {
    unsigned char Byte = 0;
    int Signal = 0;
    // Signals that piled up become one call of Stop, with the last number read.
    while (::read(SignalPipe[0], &Byte, 1) == 1)
        Signal = Byte;
    if (Signal != 0 && FStop)
        FStop(Signal);
}

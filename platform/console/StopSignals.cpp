/*
 * Brings stop requests from a signal handler or a foreign thread to the thread of the event loop,
 * where Stop may do ordinary work. On POSIX the handler writes the signal number to a pipe, and a
 * socket notifier wakes OnPipeReadable to read it. On Windows the console handler queues a call,
 * while WM_CLOSE is caught by a native event filter. The handlers take no context argument, so
 * they reach the object through variables at file level.
 */
#include "platform/console/StopSignals.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// Windows runs a console handler on a thread of its own: it hands the stop to the event loop.
TStopSignals* ConsoleStops = nullptr;
std::function<void(int)>* ConsoleStop = nullptr;

class TCloseMessageFilter : public QAbstractNativeEventFilter {
public:
    explicit TCloseMessageFilter(std::function<void(int)>& Stop) : FStop(Stop) {}
    bool nativeEventFilter(const QByteArray& /*Type*/, void* Message,
                           qintptr* /*Result*/) override {
        const auto* Native = static_cast<const MSG*>(Message);
        // Only a message posted to the thread itself has no window; a WM_CLOSE for a window passes
        // on to that window.
        if (Native->hwnd != nullptr || Native->message != WM_CLOSE)
            return false;
        FStop(SIGTERM);
        return true;
    }

private:
    std::function<void(int)>& FStop;
};

BOOL WINAPI OnConsoleStop(DWORD Event) {
    if (ConsoleStop == nullptr)
        return FALSE;
    const int Signal = Event == CTRL_C_EVENT || Event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
    QMetaObject::invokeMethod(
        ConsoleStops, [Signal] { (*ConsoleStop)(Signal); }, Qt::QueuedConnection);
    return TRUE;
}
#else
// Stays open when a TStopSignals is destroyed, so a later one finds it and uses it again.
int SignalPipe[2] = {-1, -1};

// Only writes a byte to the pipe, which is async-signal-safe; the socket notifier on the pipe's
// other end calls Stop from the event loop.
void OnStopSignal(int Signal) {
    const auto Byte = static_cast<unsigned char>(Signal);
    [[maybe_unused]] const auto Written = ::write(SignalPipe[1], &Byte, 1);
}
#endif

} // namespace

TStopSignals::TStopSignals(std::function<void(int)> Stop, QObject* Parent)
    : QObject(Parent), FStop(std::move(Stop)) {
#ifdef _WIN32
    ConsoleStops = this;
    ConsoleStop = &FStop;
    SetConsoleCtrlHandler(OnConsoleStop, TRUE);
    FCloseMessages = std::make_unique<TCloseMessageFilter>(FStop);
    QCoreApplication::instance()->installNativeEventFilter(FCloseMessages.get());
#else
    std::signal(SIGXFSZ, SIG_IGN);
    if (SignalPipe[0] < 0 && ::pipe(SignalPipe) != 0)
        return;
    // Non-blocking ends keep the handler from hanging on a full pipe and let the read loop end on
    // an empty one.
    for (const int End : SignalPipe) {
        ::fcntl(End, F_SETFD, FD_CLOEXEC);
        ::fcntl(End, F_SETFL, O_NONBLOCK);
    }
    FNotifier = std::make_unique<QSocketNotifier>(SignalPipe[0], QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &TStopSignals::OnPipeReadable);
    struct sigaction Action {};
    Action.sa_handler = OnStopSignal;
    sigemptyset(&Action.sa_mask);
    // System calls that can be restarted go on after the handler instead of failing with EINTR.
    Action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &Action, nullptr);
    sigaction(SIGTERM, &Action, nullptr);
#endif
}

TStopSignals::~TStopSignals() {
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleStop, FALSE);
    QCoreApplication::instance()->removeNativeEventFilter(FCloseMessages.get());
    ConsoleStop = nullptr;
    ConsoleStops = nullptr;
#else
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
#endif
}

void TStopSignals::OnPipeReadable() {
#ifndef _WIN32
    unsigned char Byte = 0;
    int Signal = 0;
    // Empties the pipe and keeps the last number: SIGINT followed by SIGTERM before the loop runs
    // gives one call of Stop, with SIGTERM.
    while (::read(SignalPipe[0], &Byte, 1) == 1)
        Signal = Byte;
    if (Signal != 0 && FStop)
        FStop(Signal);
#endif
}

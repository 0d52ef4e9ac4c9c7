// SIGINT and SIGTERM as an event of the Qt event loop: the handler only writes a byte to a pipe
// (async-signal-safe), and a socket notifier on the pipe's other end calls Stop from the loop,
// after the row or line in hand is finished. Also ignores SIGXFSZ, so that a write past a file
// size limit fails with EFBIG and is reported instead of ending the program. On Windows, Ctrl+C
// and the console's close come through a console handler, queued to the loop the same way, and
// a WM_CLOSE posted to the main thread (how a Windows program asks a console program to end)
// counts as SIGTERM. A program that asks also gets SIGHUP the same way, as a request to read its
// configuration again (on Linux; Windows has no such signal).
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QAbstractNativeEventFilter;
class QSocketNotifier;

class TStopSignals : public QObject {
    Q_OBJECT
public:
    explicit TStopSignals(std::function<void(int Signal)> Stop, QObject* Parent = nullptr);
    ~TStopSignals() override;

    // From now on SIGHUP calls Reread from the loop instead of ending the program.
    void CatchHangUp(std::function<void()> Reread);

private:
    void OnPipeReadable();

    std::function<void(int)> FStop;
    std::function<void()> FReread;
    std::unique_ptr<QSocketNotifier> FNotifier;
    // The WM_CLOSE filter on Windows.
    std::unique_ptr<QAbstractNativeEventFilter> FCloseMessages;
};

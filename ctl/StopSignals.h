// SIGINT and SIGTERM as an event of the Qt event loop: the handler only writes a byte to a pipe
// (async-signal-safe), and a socket notifier on the pipe's other end calls Stop from the loop,
// after the row or line in hand is finished. Also ignores SIGXFSZ, so that a write past a file
// size limit fails with EFBIG and is reported instead of ending the program. On Windows, Ctrl+C
// and the console's close come through a console handler, queued to the loop the same way.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

class TStopSignals : public QObject {
    Q_OBJECT
public:
    explicit TStopSignals(std::function<void(int Signal)> Stop, QObject* Parent = nullptr);
    ~TStopSignals() override;

private:
    void OnPipeReadable();

    std::function<void(int)> FStop;
    std::unique_ptr<QSocketNotifier> FNotifier;
};

// SIGINT and SIGTERM, and their Windows counterparts, as an event of the Qt event loop. What
// stopping means is the caller's Stop.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QAbstractNativeEventFilter;
class QSocketNotifier;

class TStopSignals : public QObject {
    Q_OBJECT
public:
    // Stop is called from the event loop, so the row or line in hand is finished first. On Windows
    // Ctrl+C counts as SIGINT, and the console's close and a WM_CLOSE posted to the main thread
    // (how a Windows program asks a console program to end) as SIGTERM. Also ignores SIGXFSZ, so
    // that a write past a file size limit fails with EFBIG and is reported instead of ending the
    // program.
    explicit TStopSignals(std::function<void(int Signal)> Stop, QObject* Parent = nullptr);
    ~TStopSignals() override;

private:
    void OnPipeReadable();

    std::function<void(int)> FStop;
    std::unique_ptr<QSocketNotifier> FNotifier;
    // The WM_CLOSE filter on Windows.
    std::unique_ptr<QAbstractNativeEventFilter> FCloseMessages;
};

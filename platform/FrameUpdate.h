// Repaints a widget at most once per frame, however often what it shows changes: a board that
// reports thousands of times a second costs a repaint a frame, not one a report.
#pragma once

#include <QTimer>
#include <QWidget>

#include <chrono>

class TFrameUpdate {
public:
    static constexpr std::chrono::milliseconds FrameInterval{16};

    explicit TFrameUpdate(QWidget* Target) {
        FTimer.setSingleShot(true);
        FTimer.setInterval(FrameInterval);
        QObject::connect(&FTimer, &QTimer::timeout, Target, [Target] { Target->update(); });
    }

    void Request() {
        if (!FTimer.isActive())
            FTimer.start();
    }

private:
    QTimer FTimer;
};

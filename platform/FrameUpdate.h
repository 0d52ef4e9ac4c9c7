// Repaints widgets at most once per frame, however often what they show changes: a board that
// reports thousands of times a second costs a repaint a frame, not one a report. All requests of
// a frame are served in the same turn of the event loop, so the window is painted in one pass.
#pragma once

#include <QWidget>

#include <chrono>
#include <cstdint>

class TFrameUpdate {
public:
    static constexpr std::chrono::milliseconds FrameInterval{16};

    explicit TFrameUpdate(QWidget* Target) : FTarget(Target) {}

    // Has the widget repainted at the next frame.
    void Request();

private:
    QWidget* FTarget;
    uint64_t FRequestedFrame = 0;
};

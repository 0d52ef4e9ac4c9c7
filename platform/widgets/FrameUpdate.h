// Brings widgets up to date at most once per frame, however often what they show changes: a
// board that reports thousands of times a second costs one update a frame, not one a report. All
// requests of a frame are served in the same turn of the event loop, so the window is painted in
// one pass. What a frame does is the widget's to say: it repaints only the part that changed.
#pragma once

#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

class TFrameUpdate {
public:
    // 30 frames a second: a moving pointer still looks smooth, and the window paints half as
    // often as at the screen's rate.
    static constexpr std::chrono::milliseconds FrameInterval{32};
    // While what the widgets show changes in every frame, 15 a second: each frame then shows
    // several changes at once, and a reading that holds still is on screen a frame later.
    static constexpr std::chrono::milliseconds BusyFrameInterval{64};

    // OnFrame runs at a frame that was requested; it lives as long as Target.
    TFrameUpdate(QWidget* Target, std::function<void()> OnFrame)
        : FTarget(Target), FOnFrame(std::move(OnFrame)) {}

    // Has OnFrame run at the next frame, once.
    void Request();
    // The time from one frame to the next as it stands: FrameInterval, or BusyFrameInterval once
    // two frames in a row have had a change from outside the frames to show.
    static std::chrono::milliseconds CurrentInterval();

private:
    friend class TFrameClock;

    QWidget* FTarget;
    std::function<void()> FOnFrame;
    uint64_t FRequestedFrame = 0;
};

// What boardctl plot --live shows, without the window: the plot columns of the last span of a
// board's or a followed file's events (a ring that drops what falls off the span, so that its
// memory stays the same however long it runs), how events are placed in time, the span and its
// steps for zooming, and a pause that holds the picture still while the columns go on taking
// events. Drawing is the plot painter's, the window the live window's.
#pragma once

#include "ctl/plot/PlotColumns.h"

#include <chrono>
#include <optional>

// The spans that zooming steps through, from a second to a week.
std::optional<std::chrono::milliseconds> ShorterSpan(std::chrono::milliseconds Span);
std::optional<std::chrono::milliseconds> LongerSpan(std::chrono::milliseconds Span);
inline constexpr std::chrono::milliseconds ShortestSpan{std::chrono::seconds{1}};
inline constexpr std::chrono::milliseconds LongestSpan{std::chrono::hours{7 * 24}};

// Where the events of a live source lie in time: on the clock axis from the first event that has
// a time (one with elapsed_s alone placed from the first with both), else on the elapsed axis
// from the first that has elapsed_s. NaN for an event that has no place on the axis chosen.
class TLivePlacement {
public:
    double Place(const TRecordedEvent& Event);
    std::optional<TTimeAxis> Axis() const { return FAxis; }

private:
    std::optional<TTimeAxis> FAxis;
    std::optional<int64_t> FAnchorUtcMs;
    double FAnchorElapsedS = 0;
};

enum class TPlayState { Running, Paused };

class TLivePlot {
public:
    TLivePlot(std::chrono::milliseconds Span, int Columns);

    // Places an event and takes it into the columns.
    void Take(const TRecordedEvent& Event);
    // Time has come to At (on the axis, as events are placed) with no event: the board is away.
    void AdvanceTo(double At);
    // Everything taken is dropped: the followed file was replaced or cut, and is read again.
    void Restart();

    // The columns that the picture shows: those of the moment of the pause while paused.
    // None before the first event with a place.
    const TPlotColumns* Shown() const;
    // The columns as they go on.
    const TPlotColumns* Live() const { return FLive ? &*FLive : nullptr; }
    // What changed in the live columns since the last call (PlotColumns.h).
    TColumnChanges TakeChanges() { return FLive ? FLive->TakeChanges() : TColumnChanges{}; }

    std::chrono::milliseconds Span() const { return FSpan; }
    int Columns() const { return FColumns; }
    // Another span or another width: the columns kept are put onto the new ones.
    void SetSpan(std::chrono::milliseconds Span);
    void SetColumns(int Columns);

    TPlayState PlayState() const { return FPlayState; }
    void SetPlayState(TPlayState State);

private:
    TColumnAxis AxisEndingAt(TTimeAxis Axis, double At) const;
    void Rebin();

    std::chrono::milliseconds FSpan;
    int FColumns;
    TLivePlacement FPlacement;
    std::optional<TPlotColumns> FLive;
    TPlayState FPlayState = TPlayState::Running;
    // The live columns at the moment of the pause, while paused.
    std::optional<TPlotColumns> FFrozen;
};

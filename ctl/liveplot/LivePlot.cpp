/*
 * Places events in time and keeps them in columns. Take asks FPlacement for a place; the first
 * event that has one creates FLive, with an axis that ends at that event, and later ones go into
 * it. Pausing copies FLive to FFrozen, which Shown then returns while FLive goes on. A new span or
 * width puts both onto new columns, so that they stay alike in scale.
 */
#include "ctl/liveplot/LivePlot.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

using namespace std::chrono_literals;

// Must stay in ascending order, as ShorterSpan and LongerSpan search it by halves; the assertion
// below checks the two ends alone.
constexpr std::chrono::milliseconds Spans[] = {1s,   2s,   5s,    10s,   20s,   30s, 1min,
                                               2min, 5min, 10min, 20min, 30min, 1h,  2h,
                                               6h,   12h,  24h,   48h,   168h};
static_assert(Spans[0] == ShortestSpan && Spans[std::size(Spans) - 1] == LongestSpan);

constexpr double NoPlace = std::numeric_limits<double>::quiet_NaN();

} // namespace

std::optional<std::chrono::milliseconds> ShorterSpan(std::chrono::milliseconds Span) {
    // Finds the first step not below Span, so the one before it is strictly shorter: 1 min gives
    // 30 s, and so does 45 s, which is no step itself.
    const auto* Next = std::lower_bound(std::begin(Spans), std::end(Spans), Span);
    if (Next == std::begin(Spans))
        return std::nullopt;
    return *std::prev(Next);
}

std::optional<std::chrono::milliseconds> LongerSpan(std::chrono::milliseconds Span) {
    // Finds the first step above Span: both 45 s and 30 s give 1 min, and the longest gives none.
    const auto* Next = std::upper_bound(std::begin(Spans), std::end(Spans), Span);
    if (Next == std::end(Spans))
        return std::nullopt;
    return *Next;
}

double TLivePlacement::Place(const TRecordedEvent& Event) {
    // Chosen once and kept until Restart: if the first event has elapsed_s alone, later ones stay
    // on the elapsed axis even when they carry a clock time.
    if (!FAxis) {
        if (Event.UtcMs)
            FAxis = TTimeAxis::Clock;
        else if (Event.ElapsedS)
            FAxis = TTimeAxis::Elapsed;
        else
            return NoPlace;
    }
    // Only the first event with both times becomes the anchor. With an anchor of 1000000 ms at 5
    // s, an event with 7.5 s alone is placed at 1000000 + 2.5 * 1000 = 1002500 ms.
    if (Event.UtcMs && Event.ElapsedS && !FAnchorUtcMs) {
        FAnchorUtcMs = Event.UtcMs;
        FAnchorElapsedS = *Event.ElapsedS;
    }
    if (*FAxis == TTimeAxis::Elapsed)
        return Event.ElapsedS ? *Event.ElapsedS * 1000 : NoPlace;
    if (Event.UtcMs)
        return static_cast<double>(*Event.UtcMs);
    if (Event.ElapsedS && FAnchorUtcMs)
        return static_cast<double>(*FAnchorUtcMs) + (*Event.ElapsedS - FAnchorElapsedS) * 1000;
    return NoPlace;
}

TLivePlot::TLivePlot(std::chrono::milliseconds Span, int Columns)
    : FSpan(Span), FColumns(std::max(Columns, 1)) {}

TColumnAxis TLivePlot::AxisEndingAt(TTimeAxis Axis, double At) const {
    return SpanEndingAt(Axis, static_cast<double>(FSpan.count()), FColumns, At);
}

void TLivePlot::Take(const TRecordedEvent& Event) {
    const double At = FPlacement.Place(Event);
    // Without a place there is nothing to end the axis at, so the event is dropped. Once columns
    // exist, an event without a place is still passed to them, with NaN.
    if (!FLive && std::isnan(At))
        return;
    if (!FLive)
        FLive.emplace(AxisEndingAt(*FPlacement.Axis(), At), TColumnKeeping::Scrolling);
    FLive->Take(Event, At);
}

void TLivePlot::AdvanceTo(double At) {
    if (FLive)
        FLive->AdvanceTo(At);
}

// Span, width, play state and a frozen picture stay, so a paused picture outlives the restart.
void TLivePlot::Restart() {
    FPlacement = {};
    FLive.reset();
}

const TPlotColumns* TLivePlot::Shown() const {
    if (FPlayState == TPlayState::Paused)
        return FFrozen ? &*FFrozen : nullptr;
    return Live();
}

void TLivePlot::SetSpan(std::chrono::milliseconds Span) {
    FSpan = std::clamp(Span, ShortestSpan, LongestSpan);
    Rebin();
}

void TLivePlot::SetColumns(int Columns) {
    FColumns = std::max(Columns, 1);
    Rebin();
}

void TLivePlot::Rebin() {
    // Each set ends at its own latest time, so a paused picture does not jump to the live one's
    // end.
    for (std::optional<TPlotColumns>* Columns : {&FLive, &FFrozen})
        if (*Columns)
            *Columns =
                (*Columns)->Rebinned(AxisEndingAt((*Columns)->Axis().Axis, (*Columns)->Latest()));
}

void TLivePlot::SetPlayState(TPlayState State) {
    FPlayState = State;
    // A copy, so that taking events cannot alter it. Paused before the first placed event it is
    // empty, and Shown gives nothing until the plot runs again.
    if (State == TPlayState::Paused)
        FFrozen = FLive;
    else
        FFrozen.reset();
}

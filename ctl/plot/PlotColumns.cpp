/*
 * Turns a recording's events into a bounded row of pixel columns and chooses the ticks and caption
 * of the time axis below them. A scan over the events settles the axis and its extent, PlaceEvent
 * then gives an event its place there, and TPlotColumns files it in the column of that place.
 * Places are milliseconds held in a double, or event numbers on the index axis, and NaN means no
 * place. Events must come in recording order, because held pins, broken lines and an open time
 * away carry over from one to the next. Column numbers count from the axis's Base, while
 * operator[] takes an index within the kept columns.
 */
#include "ctl/plot/PlotColumns.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// NaN compares false with every number, itself included, so a place must be tested with std::isnan
// before it is compared or turned into a column.
constexpr double NoPlace = std::numeric_limits<double>::quiet_NaN();
constexpr double Second = 1000;
constexpr double Minute = 60 * Second;
constexpr double Hour = 60 * Minute;
constexpr double Day = 24 * Hour;

// The smallest of 1, 2 and 5 times a power of ten that is at least Wanted.
double RoundStep(double Wanted) {
    // Wanted must be above zero. For 0.03 the power is 0.01, and the factors give 0.01, 0.02 and
    // then 0.05, which is returned. The 1e-9 lets a Wanted that rounding pushed just above a round
    // step still take that step.
    const double Power = std::pow(10.0, std::floor(std::log10(Wanted)));
    for (const double Factor : {1.0, 2.0, 5.0, 10.0})
        if (Factor * Power >= Wanted * (1 - 1e-9))
            return Factor * Power;
    return 10 * Power;
}

// The C library's local time: the system time zone that Qt would give asks the file system at
// every call, and ticks are chosen for every frame of a live plot.
QDateTime LocalTimeOf(double UtcMs) {
    // Rounds to the nearest millisecond, since a plain cast would cut 4999.9999 down to 4999 and
    // label the tick a millisecond early.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(UtcMs)));
}

std::vector<TAxisTick> ChooseClockTicks(const TPlotTimes& Times, int MaxTicks,
                                        TTickLabels* Labels) {
    // The steps must stay in ascending order, because the loop below takes the first that fits.
    static constexpr double Steps[] = {
        1,           2,        5,          10,         20,          50,          100,
        200,         500,      Second,     2 * Second, 5 * Second,  10 * Second, 15 * Second,
        30 * Second, Minute,   2 * Minute, 5 * Minute, 10 * Minute, 15 * Minute, 30 * Minute,
        Hour,        2 * Hour, 3 * Hour,   6 * Hour,   12 * Hour,   Day,         2 * Day,
        7 * Day,     14 * Day, 28 * Day,   91 * Day,   182 * Day,   364 * Day};
    const double Span = Times.Last - Times.First;
    double Step = Steps[std::size(Steps) - 1];
    // With a span of one hour and MaxTicks 8, 5 minutes would give 12 intervals and 10 minutes
    // gives 6, so 10 minutes is taken. If no step fits, the 364 days set above remain.
    for (const double Candidate : Steps)
        if (Span / Candidate <= MaxTicks) {
            Step = Candidate;
            break;
        }
    // Round in local time: the ticks of an hour fall on the local hour.
    const double Offset = LocalTimeOf(Times.First).offsetFromUtc() * Second;
    // The label is only as fine as the step: milliseconds appear for steps below a second, and the
    // time of day goes once ticks are whole days apart.
    const QString Format = Step >= Day      ? QStringLiteral("yyyy-MM-dd")
                           : Step >= Minute ? QStringLiteral("HH:mm")
                           : Step >= Second ? QStringLiteral("HH:mm:ss")
                                            : QStringLiteral("HH:mm:ss.zzz");
    std::vector<TAxisTick> Ticks;
    // First is shifted to local time, rounded up to a multiple of Step and shifted back. At UTC+1
    // with 6-hour steps, 03:30 UTC is 04:30 local, which rounds up to 06:00 local, so the first
    // tick lies at 05:00 UTC.
    for (double At = std::ceil((Times.First + Offset) / Step) * Step - Offset; At <= Times.Last;
         At += Step)
        Ticks.push_back({At, Labels != nullptr ? Labels->LabelOf(At, Format)
                                               : LocalTimeOf(At).toString(Format)});
    return Ticks;
}

} // namespace

// Keeps the least and most times rather than the first and last, so rows whose times run backwards
// still fall within the extent.
void TTimeAxisScan::Take(const TRecordedEvent& Event) {
    ++FEvents;
    // The first value replaces both bounds. Without the flag the least would stay at its initial
    // 0, and a clock axis would start in 1970.
    const auto Widen = [](bool& Any, double& Least, double& Most, double Value) {
        Least = Any ? std::min(Least, Value) : Value;
        Most = Any ? std::max(Most, Value) : Value;
        Any = true;
    };
    if (Event.UtcMs) {
        Widen(FAnyUtc, FLeastUtc, FMostUtc, static_cast<double>(*Event.UtcMs));
        // The anchor is set once and then left alone, so that every event with elapsed_s alone is
        // placed from the same pair of times.
        if (Event.ElapsedS && !FAnchorUtcMs) {
            FAnchorUtcMs = Event.UtcMs;
            FAnchorElapsedS = *Event.ElapsedS;
        }
    }
    if (Event.ElapsedS) {
        Widen(FAnyElapsed, FLeastElapsed, FMostElapsed, *Event.ElapsedS);
        if (!Event.UtcMs)
            Widen(FAnyElapsedOnly, FLeastElapsedOnly, FMostElapsedOnly, *Event.ElapsedS);
    }
}

// Picks the axis by what the scan met and can be called with no events at all, which gives an
// index axis from -0.5 to 0.5.
TPlotTimes TTimeAxisScan::Finish() const {
    TPlotTimes Times;
    double First = 0;
    double Last = 0;
    if (FAnyUtc) {
        Times.Axis = TTimeAxis::Clock;
        Times.AnchorUtcMs = FAnchorUtcMs;
        Times.AnchorElapsedS = FAnchorElapsedS;
        First = FLeastUtc;
        Last = FMostUtc;
        // Events with elapsed_s alone may lie outside the clock times seen. With an anchor of
        // 100000 ms at 10 s, an event at 4 s lies at 100000 + (4 - 10) * 1000 = 94000 and moves
        // First there. Without an anchor they have no place and do not count.
        if (FAnchorUtcMs && FAnyElapsedOnly) {
            const double Anchor = static_cast<double>(*FAnchorUtcMs);
            First = std::min(First, Anchor + (FLeastElapsedOnly - FAnchorElapsedS) * Second);
            Last = std::max(Last, Anchor + (FMostElapsedOnly - FAnchorElapsedS) * Second);
        }
    } else if (FAnyElapsed) {
        Times.Axis = TTimeAxis::Elapsed;
        First = FLeastElapsed * Second;
        Last = FMostElapsed * Second;
    } else if (FEvents > 0) {
        Last = static_cast<double>(FEvents - 1);
    }
    const double Least = Times.Axis == TTimeAxis::Index ? 1 : Second;
    // A single clock event at 5000 gives an axis from 4500 to 5500. The extent must stay above
    // zero because SpanRecording makes the column width from it, and ColumnOf divides by that
    // width.
    if (Last - First < Least) {
        const double Middle = (First + Last) / 2;
        First = Middle - Least / 2;
        Last = Middle + Least / 2;
    }
    Times.First = First;
    Times.Last = Last;
    return Times;
}

TPlotTimes PlaceOnTimeAxis(const TRecording& Recording) {
    TTimeAxisScan Scan;
    for (const TRecordedEvent& Event : Recording.Events)
        Scan.Take(Event);
    return Scan.Finish();
}

// The arithmetic must match that of TTimeAxisScan::Finish, or events would fall outside the extent
// computed there. An event's own UTC time goes before one worked out from the anchor.
double PlaceEvent(const TPlotTimes& Times, const TRecordedEvent& Event, int64_t Index) {
    switch (Times.Axis) {
    case TTimeAxis::Clock:
        if (Event.UtcMs)
            return static_cast<double>(*Event.UtcMs);
        if (Event.ElapsedS && Times.AnchorUtcMs)
            return static_cast<double>(*Times.AnchorUtcMs) +
                   (*Event.ElapsedS - Times.AnchorElapsedS) * Second;
        return NoPlace;
    case TTimeAxis::Elapsed:
        return Event.ElapsedS ? *Event.ElapsedS * Second : NoPlace;
    case TTimeAxis::Index:
        break;
    }
    return static_cast<double>(Index);
}

// Rounds down, not towards zero: a place half a column before Base is in column -1, where a plain
// cast would put it in column 0. A place exactly on a border belongs to the column that starts
// there.
int64_t TColumnAxis::ColumnOf(double At) const {
    return static_cast<int64_t>(std::floor((At - Base) / Width));
}

TColumnAxis SpanRecording(const TPlotTimes& Times, int Count) {
    TColumnAxis Axis;
    Axis.Axis = Times.Axis;
    // At least one column, as Count is a divisor here and the modulus of the ring in TPlotColumns.
    Axis.Count = std::max(Count, 1);
    Axis.Base = Times.First;
    Axis.Width = (Times.Last - Times.First) / Axis.Count;
    return Axis;
}

// Base stays 0, which keeps column borders in place as time moves on. A Span of 60000 in 600
// columns gives a width of 100; for At 123456 the last column is 1234 and the first 1234 - 600 + 1
// = 635.
TColumnAxis SpanEndingAt(TTimeAxis Axis, double Span, int Count, double At) {
    TColumnAxis Columns;
    Columns.Axis = Axis;
    Columns.Count = std::max(Count, 1);
    Columns.Width = Span / Columns.Count;
    Columns.FirstColumn = Columns.ColumnOf(At) - Columns.Count + 1;
    return Columns;
}

// Axis.Count must be at least 1, as both Span functions ensure. No change is marked yet, so
// TakeChanges reports none until something is taken.
TPlotColumns::TPlotColumns(TColumnAxis Axis, TColumnKeeping Keeping)
    : FAxis(Axis), FKeeping(Keeping), FColumns(static_cast<std::size_t>(Axis.Count)),
      FLatest(NoPlace) {}

const TPlotColumn& TPlotColumns::operator[](int Index) const {
    return FColumns[static_cast<std::size_t>((FStart + Index) % FAxis.Count)];
}

// Does not check its argument: Column must be a kept one, so callers clip their range or go
// through PlaceColumn first.
TPlotColumn& TPlotColumns::At(int64_t Column) {
    const auto Index = static_cast<int>(Column - FAxis.FirstColumn);
    return FColumns[static_cast<std::size_t>((FStart + Index) % FAxis.Count)];
}

const TPlotColumn& TPlotColumns::Kept(int64_t Column) const {
    return (*this)[static_cast<int>(Column - FAxis.FirstColumn)];
}

// The last event of a recording lies on the right edge, where ColumnOf gives one column too many;
// the clamp brings it back into the last one. For scrolling columns Take calls AdvanceTo first, so
// only a place before the kept ones yields none.
std::optional<int64_t> TPlotColumns::PlaceColumn(double At) const {
    const int64_t Column = FAxis.ColumnOf(At);
    if (FKeeping == TColumnKeeping::Fixed)
        return std::clamp(Column, FAxis.FirstColumn, FAxis.FirstColumn + FAxis.Count - 1);
    if (!IsKept(Column))
        return std::nullopt;
    return Column;
}

// LastColumn must lie beyond the last kept column. With 4 columns from 10 and LastColumn 15, the
// slots of columns 10 and 11 are emptied and become 14 and 15, and FirstColumn becomes 12; nothing
// is copied.
void TPlotColumns::MoveOnTo(int64_t LastColumn) {
    const int64_t Shift = LastColumn - (FAxis.FirstColumn + FAxis.Count - 1);
    // After a gap as long as the whole picture nothing survives, so the ring is cleared once
    // instead of being turned column by column, however long the gap was.
    if (Shift >= FAxis.Count) {
        std::fill(FColumns.begin(), FColumns.end(), TPlotColumn{});
        FStart = 0;
    } else {
        for (int64_t I = 0; I < Shift; ++I) {
            FColumns[static_cast<std::size_t>(FStart)] = TPlotColumn{};
            FStart = (FStart + 1) % FAxis.Count;
        }
    }
    FAxis.FirstColumn += Shift;
    // The columns that came into view count as changed although they are empty, since the picture
    // has nothing there yet.
    MarkChanged(std::max(LastColumn - Shift + 1, FAxis.FirstColumn), LastColumn);
}

// Last is included, while the stored end is not. One range covers all changes, along with what
// lies between them: columns 3 to 4 and then 9 give 3 up to, but not including, 10.
void TPlotColumns::MarkChanged(int64_t First, int64_t Last) {
    if (!FChanges.Any()) {
        FChanges = {First, Last + 1};
        return;
    }
    FChanges.FirstChanged = std::min(FChanges.FirstChanged, First);
    FChanges.EndChanged = std::max(FChanges.EndChanged, Last + 1);
}

// Hands over the marked range and resets it, widened to the columns whose drawing depends on the
// changed ones.
TColumnChanges TPlotColumns::TakeChanges() {
    TColumnChanges Changes = FChanges;
    FChanges = {};
    const int64_t Last = FAxis.FirstColumn + FAxis.Count - 1;
    // Marked columns may have scrolled out since, so the range is cut to the kept ones before Kept
    // is asked for any of them.
    Changes.FirstChanged = std::max(Changes.FirstChanged, FAxis.FirstColumn);
    Changes.EndChanged = std::min(Changes.EndChanged, Last + 1);
    if (!Changes.Any())
        return {};
    // A reading's line reaches from the column before the changes that knows it, and to the one
    // after them.
    int64_t First = Changes.FirstChanged;
    // If only column 20 changed, and a reading is known last in 14 and next in 26, the range
    // becomes 14 to 26, with End at 27. The searches start from the original range, not the
    // growing one, so one reading's reach does not affect another's.
    int64_t End = Changes.EndChanged;
    for (int Reading = 0; Reading < 6; ++Reading) {
        First = std::min(First, KnownBefore(Reading, Changes.FirstChanged).value_or(First));
        End = std::max(End, KnownAfter(Reading, Changes.EndChanged - 1).value_or(End - 1) + 1);
    }
    // The caption of a time away is centred on its whole run of columns.
    while (First > FAxis.FirstColumn && Kept(First).Disconnected && Kept(First - 1).Disconnected)
        --First;
    // The bound must be tested first, because Kept(End) is valid only up to Last.
    while (End <= Last && Kept(End - 1).Disconnected && Kept(End).Disconnected)
        ++End;
    return {First, End};
}

// Adds the pins' states to the columns From to To, both included. Bits are only ever added, so a
// column in which a pin switched ends up with both, and a pin that was not reported leaves its
// entry as it was.
void TPlotColumns::MarkPins(int64_t From, int64_t To,
                            const std::array<std::optional<uint8_t>, 24>& Pins) {
    // The next event may lie earlier than the one that held the pins.
    if (From > To)
        std::swap(From, To);
    From = std::max(From, FAxis.FirstColumn);
    To = std::min(To, FAxis.FirstColumn + FAxis.Count - 1);
    if (From > To)
        return;
    // Marks a change only if some bit is new, so that repeating a known state causes no redrawing.
    bool Changed = false;
    for (int64_t Column = From; Column <= To; ++Column) {
        std::array<uint8_t, 24>& Seen = At(Column).Pins;
        for (std::size_t Entry = 0; Entry < Pins.size(); ++Entry)
            if (Pins[Entry]) {
                const uint8_t Bit = *Pins[Entry] != 0 ? PinSeenOn : PinSeenOff;
                Changed = Changed || (Seen[Entry] & Bit) == 0;
                Seen[Entry] |= Bit;
            }
    }
    if (Changed)
        MarkChanged(From, To);
}

void TPlotColumns::MarkAway(double From, double To) {
    // From the column of From up to the one before To's end: a time away that ends where a
    // column starts leaves that column out.
    int64_t First = FAxis.ColumnOf(From);
    // With a width of 100 and Base 0, a time away from 250 to 500 covers columns 2 to 4, and one
    // to 501 covers column 5 too.
    int64_t Last = static_cast<int64_t>(std::ceil((To - FAxis.Base) / FAxis.Width)) - 1;
    // A time away of no length still shows in the column where it starts: from 300 to 300 the line
    // above gives 2, which is raised to 3.
    Last = std::max(First, Last);
    First = std::max(First, FAxis.FirstColumn);
    Last = std::min(Last, FAxis.FirstColumn + FAxis.Count - 1);
    // In the loop the exchange stands before the ||, so it runs for every column; the other way
    // round, the first change would stop the rest from being set.
    bool Changed = false;
    for (int64_t Column = First; Column <= Last; ++Column)
        Changed = !std::exchange(At(Column).Disconnected, true) || Changed;
    if (Changed)
        MarkChanged(First, Last);
}

// The search leaves out Column itself and stops at the first kept column, so a value that has
// scrolled out is no longer found.
std::optional<int64_t> TPlotColumns::KnownBefore(int Reading, int64_t Column) const {
    for (int64_t Before = Column - 1; Before >= FAxis.FirstColumn; --Before)
        if (Kept(Before).Readings[static_cast<std::size_t>(Reading)].Known)
            return Before;
    return std::nullopt;
}

std::optional<int64_t> TPlotColumns::KnownAfter(int Reading, int64_t Column) const {
    for (int64_t After = Column + 1; After < FAxis.FirstColumn + FAxis.Count; ++After)
        if (Kept(After).Readings[static_cast<std::size_t>(Reading)].Known)
            return After;
    return std::nullopt;
}

void TPlotColumns::TakeReading(int Reading, int64_t Column, int32_t Value) {
    TReadingColumn& Cell = At(Column).Readings[static_cast<std::size_t>(Reading)];
    // Reading the flag also clears it: this value starts or continues a line, and the next joins
    // it unless something breaks it in between. The flags start out as broken, so a reading's
    // first value joins nothing.
    const bool Joined = !std::exchange(FBroken[static_cast<std::size_t>(Reading)], false);
    // Joined is settled by the column's first value and describes how the line enters it; later
    // values there leave it alone.
    if (!Cell.Known) {
        Cell = {Value, Value, Value, Value, true, Joined};
    } else {
        // A repeat of the last value changes nothing in the picture, so the column is not marked.
        if (Value >= Cell.Least && Value <= Cell.Most && Value == Cell.Last)
            return;
        Cell.Least = std::min(Cell.Least, Value);
        Cell.Most = std::max(Cell.Most, Value);
        Cell.Last = Value;
    }
    MarkChanged(Column, Column);
}

// The order matters: move the columns on, finish the previous event's pins, start or end the time
// away, and only then count the event and take its readings.
void TPlotColumns::Take(const TRecordedEvent& Event, double At) {
    const bool Away = Event.Event == TRecordingEvent::Disconnected;
    if (std::isnan(At)) {
        // With no place, a disconnected row still breaks the readings' lines.
        if (Away)
            FBroken.fill(true);
        return;
    }
    // Must come before PlaceColumn, or an event beyond the right edge of scrolling columns would
    // find no column and be left out.
    AdvanceTo(At);
    const std::optional<int64_t> Column = PlaceColumn(At);
    // The previous pins reach into this event's column, included. If a pin is on from column 3 and
    // an event in column 7 reports it off, columns 3 to 7 show it on and column 7 shows both.
    if (FHeldAt && Column)
        MarkPins(FAxis.ColumnOf(*FHeldAt), *Column, FHeldPins);
    FHeldAt.reset();
    // A disconnected row holds no pins, so the columns from it to the next event get none.
    if (!Away) {
        FHeldAt = At;
        FHeldPins = Event.Pins;
        if (Column)
            MarkPins(*Column, *Column, FHeldPins);
    }
    if (Away) {
        // A second disconnected row in a row keeps the first one's start, making one time away of
        // both.
        if (!FAwaySince)
            FAwaySince = At;
        MarkAway(*FAwaySince, At);
        FBroken.fill(true);
    } else if (FAwaySince) {
        MarkAway(*FAwaySince, At);
        FAwaySince.reset();
    }
    // An event before the kept columns has still updated the held pins and the time away, which
    // later events rely on.
    if (!Column)
        return;
    // The parameter At hides the member function of that name, hence the this.
    TPlotColumn& Place = this->At(*Column);
    if (Away) {
        ++Place.Disconnections;
        return;
    }
    // Other kinds of event set pins and end a time away, but carry no readings here and so do not
    // break the lines either.
    if (Event.Event != TRecordingEvent::Line && Event.Event != TRecordingEvent::BadReport)
        return;
    ++Place.Lines;
    for (int Reading = 0; Reading < 6; ++Reading) {
        if (const std::optional<int32_t> Value = Event.Analog[static_cast<std::size_t>(Reading)])
            TakeReading(Reading, *Column, *Value);
        else
            FBroken[static_cast<std::size_t>(Reading)] = true;
    }
}

void TPlotColumns::AdvanceTo(double At) {
    if (std::isnan(At))
        return;
    // Latest never goes back, even when an event's time does.
    if (std::isnan(FLatest) || At > FLatest)
        FLatest = At;
    if (FKeeping == TColumnKeeping::Scrolling &&
        FAxis.ColumnOf(At) > FAxis.FirstColumn + FAxis.Count - 1)
        MoveOnTo(FAxis.ColumnOf(At));
    // Comes after the move, so that columns just brought into view are marked as well. An open
    // time away thus grows without waiting for an event, while held pins are extended only by the
    // next event.
    if (FAwaySince)
        MarkAway(*FAwaySince, FLatest);
}

// The carried state is copied too, so that the next Take goes on as if the columns had always had
// this axis.
TPlotColumns TPlotColumns::Rebinned(const TColumnAxis& Axis) const {
    TPlotColumns Result(Axis, FKeeping);
    Result.FLatest = FLatest;
    Result.FBroken = FBroken;
    Result.FHeldAt = FHeldAt;
    Result.FHeldPins = FHeldPins;
    Result.FAwaySince = FAwaySince;
    const int64_t NewFirst = Axis.FirstColumn;
    const int64_t NewLast = Axis.FirstColumn + Axis.Count - 1;
    for (int Index = 0; Index < Count(); ++Index) {
        const TPlotColumn& Old = (*this)[Index];
        const double Start = FAxis.StartOf(FAxis.FirstColumn + Index);
        const int64_t First = Axis.ColumnOf(Start);
        // The last new column that starts before the old one ends.
        // The last new column that starts before the old one ends, short of rounding errors.
        const double End = (Start + FAxis.Width - Axis.Base) / Axis.Width;
        // From a width of 100 to one of 250, old column 2 runs from 200 to 300 and covers new
        // columns 0 and 1. The 1e-9 keeps an end that rounding put just past a border from
        // spilling into the next column.
        const int64_t Last = std::max(First, static_cast<int64_t>(std::ceil(End - 1e-9)) - 1);
        if (Last < NewFirst || First > NewLast)
            continue;
        for (int64_t Column = std::max(First, NewFirst); Column <= std::min(Last, NewLast);
             ++Column) {
            TPlotColumn& New = Result.At(Column);
            New.Disconnected = New.Disconnected || Old.Disconnected;
            for (std::size_t Entry = 0; Entry < Old.Pins.size(); ++Entry)
                New.Pins[Entry] |= Old.Pins[Entry];
        }
        // Counts and values go only to the column where the old one starts, so that none is
        // counted twice; if that lies before the new axis, they are left out.
        if (First < NewFirst)
            continue;
        TPlotColumn& New = Result.At(First);
        New.Lines += Old.Lines;
        New.Disconnections += Old.Disconnections;
        for (std::size_t Reading = 0; Reading < Old.Readings.size(); ++Reading) {
            const TReadingColumn& From = Old.Readings[Reading];
            TReadingColumn& To = New.Readings[Reading];
            if (!From.Known)
                continue;
            // Old columns are visited from earliest to latest. The first known one therefore
            // supplies First and Joined, and later ones only widen the range and replace Last.
            if (!To.Known) {
                To = From;
                continue;
            }
            To.Least = std::min(To.Least, From.Least);
            To.Most = std::max(To.Most, From.Most);
            To.Last = From.Last;
        }
    }
    // Nothing drawn for the old axis fits the new one, so every column counts as changed.
    Result.FChanges = {NewFirst, NewLast + 1};
    return Result;
}

std::optional<std::pair<int32_t, int32_t>> TPlotColumns::ValueRange() const {
    std::optional<std::pair<int32_t, int32_t>> Range;
    // Goes through the ring's slots in storage order, which is enough for a least and a most.
    for (const TPlotColumn& Column : FColumns)
        for (const TReadingColumn& Reading : Column.Readings)
            if (Reading.Known)
                Range = Range ? std::pair{std::min(Range->first, Reading.Least),
                                          std::max(Range->second, Reading.Most)}
                              : std::pair{Reading.Least, Reading.Most};
    return Range;
}

// Counts the kept columns only, so with scrolling the sum falls as old ones drop out.
uint64_t TPlotColumns::Lines() const {
    uint64_t Lines = 0;
    for (const TPlotColumn& Column : FColumns)
        Lines += Column.Lines;
    return Lines;
}

uint64_t TPlotColumns::Disconnections() const {
    uint64_t Disconnections = 0;
    for (const TPlotColumn& Column : FColumns)
        Disconnections += Column.Disconnections;
    return Disconnections;
}

TPlotColumns ReduceRecording(const TRecording& Recording, int Count) {
    const TPlotTimes Times = PlaceOnTimeAxis(Recording);
    TPlotColumns Columns(SpanRecording(Times, Count), TColumnKeeping::Fixed);
    for (std::size_t I = 0; I < Recording.Events.size(); ++I)
        Columns.Take(Recording.Events[I],
                     PlaceEvent(Times, Recording.Events[I], static_cast<int64_t>(I)));
    // A recording that ends while the board is away shows it as away up to the right edge.
    Columns.AdvanceTo(Times.Last);
    return Columns;
}

TReducedRecordingFile ReduceRecordingFile(const std::filesystem::path& File, int Count) {
    std::error_code Error;
    // Only a path that exists and is something else, such as a pipe, is refused here; one that
    // does not exist goes on to TRecordingStream.
    if (!std::filesystem::is_regular_file(File, Error) && std::filesystem::exists(File, Error))
        throw ERecordingError(File, 0, "not a regular file: a plot reads its recording twice");
    TTimeAxisScan Scan;
    int64_t Events = 0;
    std::optional<TCutLastRow> CutLastRow;
    {
        TRecordingStream Stream(File);
        TRecordedEvent Event;
        // This pass asks for the places alone, as the scan looks at nothing but UtcMs and
        // ElapsedS.
        while (Stream.Next(Event, TRecordingFields::Places)) {
            Scan.Take(Event);
            ++Events;
        }
        // Asked once the rows have run out, and before the stream ends with its block.
        CutLastRow = Stream.CutLastRow();
    }
    const TPlotTimes Times = Scan.Finish();
    TPlotColumns Columns(SpanRecording(Times, Count), TColumnKeeping::Fixed);
    TRecordingStream Stream(File);
    TRecordedEvent Event;
    // Rows that a recorder adds meanwhile lie beyond the axis: the second reading stops where
    // the first did.
    for (int64_t Index = 0; Index < Events && Stream.Next(Event); ++Index)
        Columns.Take(Event, PlaceEvent(Times, Event, Index));
    Columns.AdvanceTo(Times.Last);
    return {std::move(Columns), std::move(CutLastRow)};
}

QString TTickLabels::LabelOf(double UtcMs, const QString& Format) {
    // A moving picture meets a few new ticks a minute: the oldest are not kept for ever.
    if (FLabels.size() > 256)
        FLabels.clear();
    // The format is part of the key, as one time is written differently at another step. Clock
    // ticks are whole milliseconds, which a double holds exactly, so the same tick finds its label
    // again.
    auto [Found, New] = FLabels.try_emplace({UtcMs, Format});
    if (New)
        Found->second = LocalTimeOf(UtcMs).toString(Format);
    return Found->second;
}

std::vector<TAxisTick> ChooseTimeTicks(const TPlotTimes& Times, int MaxTicks, TTickLabels* Labels) {
    MaxTicks = std::max(MaxTicks, 2);
    if (Times.Axis == TTimeAxis::Clock)
        return ChooseClockTicks(Times, MaxTicks, Labels);
    std::vector<TAxisTick> Ticks;
    const bool Seconds = Times.Axis == TTimeAxis::Elapsed;
    // Elapsed places are milliseconds, but steps should be round in seconds: values are divided by
    // Scale for choosing and multiplied back for the tick's place.
    const double Scale = Seconds ? Second : 1;
    const std::vector<double> Values =
        ChooseValueTicks(Times.First / Scale, Times.Last / Scale, MaxTicks);
    const double Step = Values.size() > 1 ? Values[1] - Values[0] : 1;
    // Just enough decimals to tell ticks apart: a step of 0.5 needs 1 and 0.05 needs 2. The 1e-9
    // keeps a step of 0.01 at 2 when its logarithm comes out slightly off.
    const int Decimals = Step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(Step) - 1e-9));
    for (const double Value : Values) {
        // There is no event between two numbers, so ticks at halves, as a short index axis may
        // give, are dropped.
        if (!Seconds && Value != std::floor(Value))
            continue;
        Ticks.push_back({Value * Scale, Seconds
                                            ? QStringLiteral("%1 s").arg(Value, 0, 'f', Decimals)
                                            : QString::number(static_cast<qint64>(Value))});
    }
    return Ticks;
}

QString DescribeTimeAxis(const TPlotTimes& Times) {
    switch (Times.Axis) {
    case TTimeAxis::Clock: {
        const QDateTime First = LocalTimeOf(Times.First);
        const QDateTime Last = LocalTimeOf(Times.Last);
        // The sign is written separately from the absolute value, because -30 minutes divided by
        // 60 is 0 and would lose it. An offset of -210 minutes reads "UTC-03:30".
        const int OffsetMinutes = First.offsetFromUtc() / 60;
        const QString Offset = QStringLiteral("UTC%1%2:%3")
                                   .arg(OffsetMinutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                                   .arg(std::abs(OffsetMinutes) / 60, 2, 10, QLatin1Char('0'))
                                   .arg(std::abs(OffsetMinutes) % 60, 2, 10, QLatin1Char('0'));
        QString Dates = First.date().toString(Qt::ISODate);
        if (Last.date() != First.date())
            Dates += QStringLiteral(" to ") + Last.date().toString(Qt::ISODate);
        return QStringLiteral("local time (%1), %2").arg(Offset, Dates);
    }
    case TTimeAxis::Elapsed:
        return QStringLiteral("seconds since the start");
    case TTimeAxis::Index:
        break;
    }
    return QStringLiteral("line");
}

std::vector<double> ChooseValueTicks(double Least, double Most, int MaxTicks) {
    MaxTicks = std::max(MaxTicks, 2);
    // Written as a negation so that NaN ends here too; RoundStep needs a range above zero.
    if (!(Most > Least))
        return {Least};
    const double Step = RoundStep((Most - Least) / MaxTicks);
    std::vector<double> Ticks;
    // From 0 to 1023 with MaxTicks 5 the wanted step is 204.6, which becomes 500 and gives 0, 500
    // and 1000. The tolerances keep a tick that rounding puts just outside an end, and a tick that
    // is almost zero, or minus zero, becomes plain 0.
    for (double Tick = std::ceil(Least / Step - 1e-9) * Step; Tick <= Most + Step * 1e-9;
         Tick += Step)
        Ticks.push_back(std::abs(Tick) < Step * 1e-9 ? 0 : Tick);
    return Ticks;
}

/*
 * Reduces a recording to a bounded amount of data for a plot of a given pixel width, however many
 * events it holds. PlaceOnTimeAxis has to run first: its places run parallel to Recording.Events,
 * and the decimating functions index both with the same number, so the two must belong together.
 * Readings and pins then go through ColumnOf into pixel columns, while disconnections and ticks
 * stay as places on the axis for the caller to convert. No state is kept between calls.
 */
#include "ctl/plot/PlotColumns.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Test for it with std::isnan: NaN compares unequal to everything, itself included.
constexpr double NoPlace = std::numeric_limits<double>::quiet_NaN();
constexpr double Second = 1000;
constexpr double Minute = 60 * Second;
constexpr double Hour = 60 * Minute;
constexpr double Day = 24 * Hour;

// Other events still take a place on the axis and may hold pin states, but DecimateReading passes
// over them.
bool CarriesAReading(TRecordingEvent Event) {
    return Event == TRecordingEvent::Line || Event == TRecordingEvent::BadReport;
}

// The smallest of 1, 2 and 5 times a power of ten that is at least Wanted.
double RoundStep(double Wanted) {
    // Wanted must be above zero for the logarithm. For 0.03 the power is 0.01, and the factors
    // give 0.01, 0.02, then 0.05, which is returned.
    const double Power = std::pow(10.0, std::floor(std::log10(Wanted)));
    // Factor 10 serves values between 5 and 10 times the power. The tolerance keeps a Wanted that
    // rounding left a hair above a round step from jumping to the next one.
    for (const double Factor : {1.0, 2.0, 5.0, 10.0})
        if (Factor * Power >= Wanted * (1 - 1e-9))
            return Factor * Power;
    return 10 * Power;
}

QDateTime LocalTimeOf(double UtcMs) {
    // Rounds rather than truncates: a tick computed a hair below a full second would otherwise be
    // labelled with the millisecond before it.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(UtcMs)),
                                          QTimeZone::systemTimeZone());
}

std::vector<TAxisTick> ChooseClockTicks(const TPlotTimes& Times, int MaxTicks) {
    // Ascending, so the first step that fits is the finest. From a week up the steps are multiples
    // of 7 days, so their ticks keep to one weekday.
    static constexpr double Steps[] = {
        1,           2,        5,          10,         20,          50,          100,
        200,         500,      Second,     2 * Second, 5 * Second,  10 * Second, 15 * Second,
        30 * Second, Minute,   2 * Minute, 5 * Minute, 10 * Minute, 15 * Minute, 30 * Minute,
        Hour,        2 * Hour, 3 * Hour,   6 * Hour,   12 * Hour,   Day,         2 * Day,
        7 * Day,     14 * Day, 28 * Day,   91 * Day,   182 * Day,   364 * Day};
    const double Span = Times.Last - Times.First;
    // The longest step stands when the span is too long for any of them.
    double Step = Steps[std::size(Steps) - 1];
    // A span of 90 minutes with MaxTicks 10 rejects 5 minutes (18 steps) and takes 10 minutes (9
    // steps), which gives labels such as "14:10".
    for (const double Candidate : Steps)
        if (Span / Candidate <= MaxTicks) {
            Step = Candidate;
            break;
        }
    // Round in local time: the ticks of an hour fall on the local hour.
    const double Offset = LocalTimeOf(Times.First).offsetFromUtc() * Second;
    const QString Format = Step >= Day      ? QStringLiteral("yyyy-MM-dd")
                           : Step >= Minute ? QStringLiteral("HH:mm")
                           : Step >= Second ? QStringLiteral("HH:mm:ss")
                                            : QStringLiteral("HH:mm:ss.zzz");
    std::vector<TAxisTick> Ticks;
    // Shifts First to local time, rounds up to a multiple of Step and shifts back. At UTC+05:30 an
    // hourly tick thus falls on 14:00 local, which is 08:30 UTC, and a daily tick on local
    // midnight. The offset at First serves the whole axis.
    for (double At = std::ceil((Times.First + Offset) / Step) * Step - Offset; At <= Times.Last;
         At += Step)
        Ticks.push_back({At, LocalTimeOf(At).toString(Format)});
    return Ticks;
}

} // namespace

TPlotTimes PlaceOnTimeAxis(const TRecording& Recording) {
    const auto& Events = Recording.Events;
    TPlotTimes Times;
    // Keeps At as long as Events even where an event gets no place, since the other functions
    // index it by event number.
    Times.At.assign(Events.size(), NoPlace);
    const auto HasClock = [](const TRecordedEvent& Event) { return Event.UtcMs.has_value(); };
    const auto HasElapsed = [](const TRecordedEvent& Event) { return Event.ElapsedS.has_value(); };
    if (std::any_of(Events.begin(), Events.end(), HasClock)) {
        Times.Axis = TTimeAxis::Clock;
        // Ties the two clocks together. With an anchor at UtcMs 1000000 and ElapsedS 10, an event
        // with only ElapsedS 12.5 lands at 1002500; one from before the anchor gets a negative
        // difference and lands earlier.
        const auto Anchor = std::find_if(Events.begin(), Events.end(), [](const auto& Event) {
            return Event.UtcMs && Event.ElapsedS;
        });
        for (std::size_t I = 0; I < Events.size(); ++I) {
            const TRecordedEvent& Event = Events[I];
            if (Event.UtcMs)
                Times.At[I] = static_cast<double>(*Event.UtcMs);
            else if (Event.ElapsedS && Anchor != Events.end())
                Times.At[I] = static_cast<double>(*Anchor->UtcMs) +
                              (*Event.ElapsedS - *Anchor->ElapsedS) * Second;
        }
    } else if (std::any_of(Events.begin(), Events.end(), HasElapsed)) {
        Times.Axis = TTimeAxis::Elapsed;
        for (std::size_t I = 0; I < Events.size(); ++I)
            if (Events[I].ElapsedS)
                Times.At[I] = *Events[I].ElapsedS * Second;
    } else {
        for (std::size_t I = 0; I < Events.size(); ++I)
            Times.At[I] = static_cast<double>(I);
    }
    // Takes the extremes rather than the end elements, so the range holds even if the places do
    // not ascend or the end events have none.
    double First = std::numeric_limits<double>::infinity();
    double Last = -First;
    for (const double At : Times.At)
        if (!std::isnan(At)) {
            First = std::min(First, At);
            Last = std::max(Last, At);
        }
    // Still inverted when nothing was placed, as in an empty recording, which then gets an index
    // axis from -0.5 to 0.5.
    if (First > Last)
        First = Last = 0;
    const double Least = Times.Axis == TTimeAxis::Index ? 1 : Second;
    // Guarantees that Last is above First, which ColumnOf relies on when it divides by the
    // difference. A single event at 5000 ms on the elapsed axis gives 4500 to 5500.
    if (Last - First < Least) {
        const double Middle = (First + Last) / 2;
        First = Middle - Least / 2;
        Last = Middle + Least / 2;
    }
    Times.First = First;
    Times.Last = Last;
    return Times;
}

int ColumnOf(const TPlotTimes& Times, double At, int Columns) {
    // Needs a place that is not NaN and at least one column. On an axis from 0 to 1000 with 100
    // columns, 995 gives column 99; 1000 gives 100, which the clamp brings back to 99.
    const double Column = (At - Times.First) / (Times.Last - Times.First) * Columns;
    return std::clamp(static_cast<int>(std::floor(Column)), 0, Columns - 1);
}

std::vector<TColumnRun> DecimateReading(const TRecording& Recording, const TPlotTimes& Times,
                                        int Reading, int Columns) {
    std::vector<TColumnRun> Runs;
    // Starts out true so that the first value opens a run.
    bool Broken = true;
    for (std::size_t I = 0; I < Recording.Events.size(); ++I) {
        const TRecordedEvent& Event = Recording.Events[I];
        // Tested before the place, so a disconnection breaks the line even when it has no place on
        // the axis.
        if (Event.Event == TRecordingEvent::Disconnected) {
            Broken = true;
            continue;
        }
        // Skipping here leaves Broken alone: the line runs on across events that carry no reading
        // or have no place.
        if (!CarriesAReading(Event.Event) || std::isnan(Times.At[I]))
            continue;
        // Reading is used as an index without a check; the caller keeps it within the array.
        const std::optional<int32_t> Value = Event.Analog[static_cast<std::size_t>(Reading)];
        if (!Value) {
            Broken = true;
            continue;
        }
        // A run is opened only once there is a value to put in it, so no run in the result is
        // empty and consecutive gaps leave no trace.
        if (Broken)
            Runs.emplace_back();
        Broken = false;
        TColumnRun& Run = Runs.back();
        const int Column = ColumnOf(Times, Times.At[I], Columns);
        if (Run.empty() || Run.back().Column != Column) {
            // The first value of a column fills all four fields. If 5, 9, 3 and 7 fall in column
            // 12, the span ends as First 5, Least 3, Most 9 and Last 7.
            Run.push_back({Column, *Value, *Value, *Value, *Value});
            continue;
        }
        TColumnSpan& Span = Run.back();
        Span.Least = std::min(Span.Least, *Value);
        Span.Most = std::max(Span.Most, *Value);
        Span.Last = *Value;
    }
    return Runs;
}

TPinColumns DecimatePins(const TRecording& Recording, const TPlotTimes& Times, int Columns) {
    TPinColumns Pins;
    for (std::vector<uint8_t>& Entry : Pins)
        Entry.assign(static_cast<std::size_t>(Columns), 0);
    // The event whose pin states are in force, pointing into Recording.Events; null at the start
    // and while disconnected.
    const TRecordedEvent* Held = nullptr;
    int HeldColumn = 0;
    // Ors the held states into the columns From to To, both included. Call it only while Held is
    // set.
    const auto Mark = [&](int From, int To) {
        // Places can run backwards when the recorded times do.
        if (From > To)
            std::swap(From, To);
        for (std::size_t P = 0; P < Pins.size(); ++P) {
            const std::optional<uint8_t> Value = Held->Pins[P];
            if (!Value)
                continue;
            const uint8_t Seen = *Value != 0 ? PinSeenOn : PinSeenOff;
            for (int Column = From; Column <= To; ++Column)
                Pins[P][static_cast<std::size_t>(Column)] |= Seen;
        }
    };
    for (std::size_t I = 0; I < Recording.Events.size(); ++I) {
        if (std::isnan(Times.At[I]))
            continue;
        const int Column = ColumnOf(Times, Times.At[I], Columns);
        // Closes the held state at this event's column before the new one takes over. A pin on at
        // column 3 and off at column 7 marks 3 to 7 as on, and column 7 then gets both bits.
        if (Held)
            Mark(HeldColumn, Column);
        const TRecordedEvent& Event = Recording.Events[I];
        Held = Event.Event == TRecordingEvent::Disconnected ? nullptr : &Event;
        HeldColumn = Column;
    }
    // The last state has no successor, so it marks just its own column.
    if (Held)
        Mark(HeldColumn, HeldColumn);
    return Pins;
}

std::vector<TTimeSpan> FindDisconnections(const TRecording& Recording, const TPlotTimes& Times) {
    std::vector<TTimeSpan> Spans;
    // NaN while connected.
    double Since = NoPlace;
    for (std::size_t I = 0; I < Recording.Events.size(); ++I) {
        if (std::isnan(Times.At[I]))
            continue;
        // A repeated disconnected row keeps the earlier start, so the rows merge into one span.
        if (Recording.Events[I].Event == TRecordingEvent::Disconnected) {
            if (std::isnan(Since))
                Since = Times.At[I];
        } else if (!std::isnan(Since)) {
            Spans.push_back({Since, Times.At[I]});
            Since = NoPlace;
        }
    }
    // Still disconnected at the end; the span has no length if that row is itself at Last.
    if (!std::isnan(Since))
        Spans.push_back({Since, Times.Last});
    return Spans;
}

std::vector<TAxisTick> ChooseTimeTicks(const TPlotTimes& Times, int MaxTicks) {
    MaxTicks = std::max(MaxTicks, 2);
    if (Times.Axis == TTimeAxis::Clock)
        return ChooseClockTicks(Times, MaxTicks);
    std::vector<TAxisTick> Ticks;
    const bool Seconds = Times.Axis == TTimeAxis::Elapsed;
    const double Scale = Seconds ? Second : 1;
    // Rounds in seconds, not milliseconds, so that the labels come out round.
    const std::vector<double> Values =
        ChooseValueTicks(Times.First / Scale, Times.Last / Scale, MaxTicks);
    // Recovers the step from the ticks themselves; a lone tick is labelled without decimals.
    const double Step = Values.size() > 1 ? Values[1] - Values[0] : 1;
    // Step 0.05 gives 1.3, rounded up to 2 decimals. The small subtraction keeps a step of 0.1 at
    // 1 decimal despite rounding noise.
    const int Decimals = Step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(Step) - 1e-9));
    for (const double Value : Values) {
        // A short index axis can get a step of 0.5; the halves lie between events and are dropped.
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
        // The sign is written apart from the digits, so -210 minutes becomes "UTC-03:30" and -30
        // keeps its minus before "00:30".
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
    // Written as a negation so that NaN ends here too; RoundStep needs a width above zero.
    if (!(Most > Least))
        return {Least};
    const double Step = RoundStep((Most - Least) / MaxTicks);
    std::vector<double> Ticks;
    // From 0 to 1023 with MaxTicks 10 the wanted step is 102.3, so the ticks are 0, 200 and so on
    // to 1000. The tolerances keep a tick that lies on Least or Most, and a sum that ends up
    // almost zero is stored as 0 so that it is not labelled as a tiny number.
    for (double Tick = std::ceil(Least / Step - 1e-9) * Step; Tick <= Most + Step * 1e-9;
         Tick += Step)
        Ticks.push_back(std::abs(Tick) < Step * 1e-9 ? 0 : Tick);
    return Ticks;
}

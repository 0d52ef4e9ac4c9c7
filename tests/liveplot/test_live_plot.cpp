// The live plot without its window: it keeps the last span of what it is given and nothing
// older, in as many columns as the picture is wide however long it runs; the picture of a span
// is boardctl plot's picture of the same events; the span steps; a pause holds the picture while
// the columns go on; a change of span or width keeps what the new columns can show; and the
// events of a followed file are placed as the static plot places them.
#include "ctl/liveplot/LivePlot.h"
#include "ctl/plot/RecordingPlot.h"
#include "tests/liveplot/LiveEvents.h"
#include "tests/liveplot/PlotRegions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// The first and the last column that hold a reading.
std::pair<int, int> KnownColumns(const TPlotColumns& Columns) {
    int First = -1;
    int Last = -1;
    for (int Column = 0; Column < Columns.Count(); ++Column)
        if (Columns[Column].Readings[0].Known) {
            First = First < 0 ? Column : First;
            Last = Column;
        }
    return {First, Last};
}

TEST(LivePlot, KeepsTheLastSpanAndNothingOlder) {
    TLivePlot Plot(10s, 500);
    // Ten minutes of lines at 100 a second.
    for (int64_t At = 0; At <= 600000; At += 10)
        Plot.Take(LiveLine(LiveT0 + At));
    const TPlotColumns& Columns = *Plot.Shown();
    EXPECT_EQ(Columns.Count(), 500);
    EXPECT_DOUBLE_EQ(Columns.Axis().Width, 20.0);
    // The last column holds the last line; the first starts 10 s before the end of the last.
    EXPECT_EQ(Columns.Axis().ColumnOf(static_cast<double>(LiveT0 + 600000)),
              Columns.Axis().FirstColumn + 499);
    EXPECT_NEAR(Columns.Axis().Last() - Columns.Axis().First(), 10000, 1e-6);
    // Every column of the span holds its two lines, the last its first (the last line begins
    // it), and what fell off the span is gone.
    EXPECT_EQ(KnownColumns(Columns), std::make_pair(0, 499));
    EXPECT_EQ(Columns.Lines(), 999u);
    EXPECT_GT(Columns.Axis().First(), static_cast<double>(LiveT0 + 590000 - 20));
}

// The events of a minute at 140 lines a second, the board away from 20 s to 25 s.
std::vector<TRecordedEvent> AMinuteAwayFor5Seconds() {
    std::vector<TRecordedEvent> Events;
    for (int64_t At = 0; At <= 60000; At += 7) {
        if (At >= 20000 && At < 25000) {
            if (At < 20007)
                Events.push_back(LiveSessionEvent(LiveT0 + At, TRecordingEvent::Disconnected));
            continue;
        }
        if (At >= 25000 && At < 25007)
            Events.push_back(LiveSessionEvent(LiveT0 + At, TRecordingEvent::Connected));
        Events.push_back(LiveLine(LiveT0 + At));
    }
    return Events;
}

TEST(LivePlot, ScrollsIntoTheColumnsThatFixedOnesOfItsSpanHold) {
    // The ring that moves on over a minute ends with the columns that columns fixed on its last
    // span take from the same events: one design for the live plot and boardctl plot.
    TLivePlot Plot(30s, 700);
    const std::vector<TRecordedEvent> Events = AMinuteAwayFor5Seconds();
    for (const TRecordedEvent& Event : Events)
        Plot.Take(Event);
    const TPlotColumns& Live = *Plot.Shown();
    TPlotColumns Fixed(Live.Axis(), TColumnKeeping::Fixed);
    for (const TRecordedEvent& Event : Events)
        if (static_cast<double>(*Event.UtcMs) >= Live.Axis().First())
            Fixed.Take(Event, static_cast<double>(*Event.UtcMs));
    for (int Column = 0; Column < Live.Count(); ++Column) {
        SCOPED_TRACE(Column);
        TPlotColumn Expected = Fixed[Column];
        // What came into the first column from before the span: the line from the value before.
        if (Column == KnownColumns(Live).first)
            for (TReadingColumn& Reading : Expected.Readings)
                Reading.Joined = Live[Column].Readings[0].Joined;
        ASSERT_EQ(Live[Column], Expected);
    }
}

TEST(LivePlot, DrawsASpanAsBoardctlPlotDrawsTheRecordingOfIt) {
    const QSize Size(800, 450);
    TLivePlot Plot(30s, PlotColumnsFor(Size));
    TRecording Recording;
    const std::vector<TRecordedEvent> Events = AMinuteAwayFor5Seconds();
    for (const TRecordedEvent& Event : Events) {
        Plot.Take(Event);
        if (*Event.UtcMs >= *Events.back().UtcMs - 30000)
            Recording.Events.push_back(Event);
    }
    // The recording of the span starts with its first line (the axis from there to its last);
    // the live span ends with the last line's column: the two lie a column apart at most.
    ExpectSamePlotRegions(DrawRecordingPlot(*Plot.Shown(), Size),
                          DrawRecordingPlot(Recording, Size));
}

TEST(LivePlot, StepsThroughRoundSpans) {
    struct TCase {
        std::chrono::milliseconds Span;
        std::optional<std::chrono::milliseconds> Shorter;
        std::optional<std::chrono::milliseconds> Longer;
    };
    const TCase Cases[] = {
        {1s, std::nullopt, 2s},    {60s, 30s, 2min}, {45s, 30s, 1min},
        {168h, 48h, std::nullopt}, {90min, 1h, 2h},  {1500ms, 1s, 2s},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Span.count());
        EXPECT_EQ(ShorterSpan(Case.Span), Case.Shorter);
        EXPECT_EQ(LongerSpan(Case.Span), Case.Longer);
    }
}

TEST(LivePlot, HoldsThePictureWhilePausedAndGoesOnTakingEvents) {
    TLivePlot Plot(10s, 100);
    for (int64_t At = 0; At <= 5000; At += 50)
        Plot.Take(LiveLine(LiveT0 + At));
    Plot.SetPlayState(TPlayState::Paused);
    const TColumnAxis Held = Plot.Shown()->Axis();
    const uint64_t HeldLines = Plot.Shown()->Lines();
    for (int64_t At = 5050; At <= 30000; At += 50)
        Plot.Take(LiveLine(LiveT0 + At));
    EXPECT_EQ(Plot.Shown()->Axis().FirstColumn, Held.FirstColumn);
    EXPECT_EQ(Plot.Shown()->Lines(), HeldLines);
    // The last 10 s: the last column begins with the last line.
    EXPECT_EQ(Plot.Live()->Lines(), 199u);
    EXPECT_GT(Plot.Live()->Axis().FirstColumn, Held.FirstColumn);
    Plot.SetPlayState(TPlayState::Running);
    EXPECT_EQ(Plot.Shown(), Plot.Live());
}

TEST(LivePlot, KeepsWhatANewSpanOrWidthCanShow) {
    TLivePlot Plot(60s, 600);
    for (int64_t At = 0; At <= 60000; At += 100)
        Plot.Take(LiveLine(LiveT0 + At));
    // A shorter span: the last 30 s, spread over every column.
    Plot.SetSpan(30s);
    EXPECT_EQ(Plot.Shown()->Count(), 600);
    EXPECT_EQ(Plot.Shown()->Lines(), 300u);
    const auto [First, Last] = KnownColumns(*Plot.Shown());
    EXPECT_LE(First, 1);
    EXPECT_EQ(Last, 599);
    // Narrower: the same 30 s in fewer columns.
    Plot.SetColumns(200);
    EXPECT_EQ(Plot.Shown()->Count(), 200);
    EXPECT_EQ(Plot.Shown()->Lines(), 300u);
    EXPECT_EQ(KnownColumns(*Plot.Shown()), std::make_pair(0, 199));
    // Longer than what was kept: the older part stays empty until the lines come.
    Plot.SetSpan(2min);
    EXPECT_EQ(Plot.Shown()->Lines(), 300u);
    EXPECT_GE(KnownColumns(*Plot.Shown()).first, 149);
    // The pins and the time away go to every column they covered.
    for (int Column = 150; Column < 200; ++Column)
        EXPECT_EQ(Plot.Shown()->operator[](Column).Pins[14 + 5], PinSeenOn) << Column;
}

TEST(LivePlot, PlacesTheEventsOfAFollowedFileAsTheStaticPlotDoes) {
    TLivePlacement Placement;
    TRecordedEvent NoPlace;
    EXPECT_TRUE(std::isnan(Placement.Place(NoPlace)));
    EXPECT_EQ(Placement.Axis(), std::nullopt);
    TRecordedEvent Both;
    Both.UtcMs = LiveT0;
    Both.ElapsedS = 2.5;
    EXPECT_EQ(Placement.Place(Both), static_cast<double>(LiveT0));
    EXPECT_EQ(Placement.Axis(), TTimeAxis::Clock);
    TRecordedEvent ElapsedOnly;
    ElapsedOnly.ElapsedS = 4.0;
    EXPECT_EQ(Placement.Place(ElapsedOnly), static_cast<double>(LiveT0 + 1500));

    TLivePlacement Elapsed;
    EXPECT_EQ(Elapsed.Place(ElapsedOnly), 4000.0);
    EXPECT_EQ(Elapsed.Axis(), TTimeAxis::Elapsed);
    EXPECT_TRUE(std::isnan(Elapsed.Place(NoPlace)));
}

TEST(LivePlot, DropsEverythingWhenTheFileIsReadAgain) {
    TLivePlot Plot(10s, 100);
    for (int64_t At = 0; At <= 5000; At += 50)
        Plot.Take(LiveLine(LiveT0 + At));
    Plot.Restart();
    EXPECT_EQ(Plot.Shown(), nullptr);
    // A file of another day starts its own axis.
    Plot.Take(LiveLine(LiveT0 - 86400000));
    EXPECT_EQ(Plot.Shown()->Lines(), 1u);
}

} // namespace

// The plot of a recording: a hundred seconds of boardsim-like lines with the board gone from
// 40 s to 60 s, read back as pixels (the shading where the disconnection is and nowhere else, a
// reading's line at its value, a pin's band while it is on), odd recordings that must still
// draw, and the reduction to pixel columns that keeps each column's least and most value.
// BOARDTERM_PLOT_PNG=FILE keeps the picture for a person to look at.
#include "ctl/plot/PlotColumns.h"
#include "ctl/plot/RecordingPlot.h"
#include "tests/recording/RecordingFiles.h"
#include "tests/recording/RecordingWriter.h"
#include "tests/recording/SyntheticRecording.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QSet>

#include <cmath>
#include <cstdlib>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// The same instant as the default StartUtcMs of TSyntheticRecordingShape, so composed rows and
// events built by hand here share one start. It is five seconds past a full minute, which the tick
// test relies on to have a start that is not round.
constexpr int64_t T0 = 1797861785000;

// Sum of the absolute differences of red, green and blue: 0 for the same colour, 765 between black
// and white. Alpha is left out. It serves where antialiasing may blend a line's colour with what
// lies behind it, so that an exact comparison would be too strict.
int ColourDistance(QRgb A, QRgb B) {
    return std::abs(qRed(A) - qRed(B)) + std::abs(qGreen(A) - qGreen(B)) +
           std::abs(qBlue(A) - qBlue(B));
}

// Composes and draws the recording in its constructor, and GoogleTest builds a new fixture for
// each test, so each test gets its own picture. The tests find their pixels through FLayout,
// computed from the same size as the picture, and not through written coordinates.
class TPlotOfADisconnection : public testing::Test {
protected:
    TPlotOfADisconnection() {
        TSyntheticRecordingShape Shape;
        // 801 line rows make the recording end at exactly 100 s: 400 rows from 0 to 39.9 s, none
        // for the 20 s away, then 401 rows from 60 to 100 s. XAt divides by that length, so a
        // change to the rows, the step or the time away must be carried over there.
        Shape.Rows = 801;
        Shape.DisconnectAt = 40s;
        Shape.ReconnectAt = 60s;
        // Without this A0 would follow the simulator's motion, and the test of a reading's line
        // would have no fixed height to look at.
        Shape.SteadyA0 = 512;
        FRecording = ComposeSyntheticRecording(Shape);
        FImage = DrawRecordingPlot(FRecording, FSize);
        if (const char* Keep = std::getenv("BOARDTERM_PLOT_PNG"))
            FImage.save(QString::fromLocal8Bit(Keep));
    }

    // The column of a time since the start: the first row at the left edge, the last (100 s)
    // at the right.
    int XAt(std::chrono::milliseconds At) const {
        // Time 0 gives the left edge and 50 s the middle of the panel. 100 s would give left +
        // width, one column past the last pixel, so the tests ask only for earlier times.
        return FLayout.Analog.left() +
               static_cast<int>(
                   std::floor(static_cast<double>(At.count()) / 100000.0 * FLayout.Analog.width()));
    }
    QRgb PixelAt(int X, int Y) const { return FImage.pixel(X, Y); }

    QSize FSize{1600, 900};
    TRecording FRecording;
    QImage FImage;
    // Initialised from FSize, which must therefore stay declared above it: members are initialised
    // in the order of their declaration.
    TRecordingPlotLayout FLayout = LayOutRecordingPlot(FSize);
};

TEST_F(TPlotOfADisconnection, IsOfTheSizeAskedAndShowsEveryPart) {
    ASSERT_EQ(FImage.size(), FSize);
    QSet<QRgb> Colours;
    qsizetype Inked = 0;
    for (int Y = 0; Y < FImage.height(); ++Y)
        for (int X = 0; X < FImage.width(); ++X) {
            // The set answers whether a colour occurs anywhere, to the exact value. A line drawn
            // only in blended shades would not count as shown.
            Colours.insert(FImage.pixel(X, Y));
            Inked += FImage.pixel(X, Y) != qRgb(255, 255, 255);
        }
    // A tenth of the 1,440,000 pixels, so more than 144,000 must differ from white. A picture with
    // only axes and labels is meant to fall short of this.
    EXPECT_GT(Inked, FImage.width() * FImage.height() / 10);
    for (const QRgb Colour : PlotReadingColours)
        EXPECT_TRUE(Colours.contains(Colour)) << std::hex << Colour;
    EXPECT_TRUE(Colours.contains(PlotPinOnColour));
    EXPECT_TRUE(Colours.contains(PlotDisconnectedColour));
    // Text was drawn: the dark grey of labels, with its antialiased edges.
    EXPECT_TRUE(Colours.contains(qRgb(0x20, 0x20, 0x20)));
}

TEST_F(TPlotOfADisconnection, ShadesTheDisconnectionAcrossBothPanelsAndNowhereElse) {
    // Heights in both panels, chosen clear of anything drawn over the shading, since the
    // comparison is exact. Rows 3 and 19 are D3 and P5. P5 is on throughout, so its row also shows
    // that a pin's band stops while the board is away.
    const int Ys[] = {FLayout.Analog.top() + FLayout.Analog.height() / 3,
                      FLayout.Analog.bottom() - 5, FLayout.PinRows[3].center().y(),
                      FLayout.PinRows[19].center().y(), FLayout.Pins.bottom() - 2};
    struct TCase {
        std::chrono::milliseconds At;
        bool Shaded;
    };
    // The times keep at least a second away from the edges at 40 s and 60 s; the edges themselves
    // are checked below to within two columns.
    const TCase Cases[] = {{5s, false}, {38s, false}, {41s, true}, {50s, true},
                           {59s, true}, {62s, false}, {95s, false}};
    for (const TCase& Case : Cases) {
        for (const int Y : Ys) {
            SCOPED_TRACE(testing::Message() << Case.At.count() << " ms, y " << Y);
            EXPECT_EQ(PixelAt(XAt(Case.At), Y) == PlotDisconnectedColour, Case.Shaded);
        }
    }
    // The edges lie where the rows say, to a column or two.
    const int Y = FLayout.Analog.top() + FLayout.Analog.height() / 3;
    // The panel is at most 1600 columns wide for 100 s, so two columns are at least 0.125 s. That
    // is more than the 0.1 s between rows, which leaves room for rounding the edge to a column but
    // not for an edge one second off.
    EXPECT_NE(PixelAt(XAt(40s) - 2, Y), PlotDisconnectedColour);
    EXPECT_EQ(PixelAt(XAt(40s) + 2, Y), PlotDisconnectedColour);
    EXPECT_EQ(PixelAt(XAt(60s) - 2, Y), PlotDisconnectedColour);
    EXPECT_NE(PixelAt(XAt(60s) + 2, Y), PlotDisconnectedColour);
}

TEST_F(TPlotOfADisconnection, DrawsAReadingAtItsValueAndAPinWhileItIsOn) {
    // A0 is 512 throughout: its line crosses the middle of the 0 to 1023 axis.
    const double Y512 = FLayout.Analog.bottom() - 512.0 / 1023 * (FLayout.Analog.height() - 1);
    // Two times before the disconnection and one after it, so the line must also resume once the
    // board is back.
    for (const auto At : {5s, 20s, 75s}) {
        SCOPED_TRACE(At.count());
        int Best = 1000;
        // The line may be rounded to a neighbouring pixel row or spread over two by antialiasing,
        // so the closest match among five rows counts. Best starts at 1000, above the largest
        // possible distance of 765.
        for (int Dy = -2; Dy <= 2; ++Dy)
            Best = std::min(Best, ColourDistance(PixelAt(XAt(At), static_cast<int>(Y512) + Dy),
                                                 PlotReadingColours[0]));
        EXPECT_LT(Best, 30);
        // Not in the gap, where nothing was received.
    }
    // Stricter than the search above, so that a faint or slightly shifted line joining 40 s to 60
    // s is caught too: all seven rows must be well away from A0's colour, where above one close
    // row was enough.
    for (int Dy = -3; Dy <= 3; ++Dy)
        EXPECT_GT(
            ColourDistance(PixelAt(XAt(50s), static_cast<int>(Y512) + Dy), PlotReadingColours[0]),
            60);

    struct TCase {
        int Entry;
        std::chrono::milliseconds At;
        bool On;
    };
    // Entries count D0 to D13 from 0, the P pins from 14 and the R entries from 22. D3 is on from
    // 10 s to 30 s. D13 is on in odd seconds: 1500 ms is in second 1, so on; 2500 ms is in second
    // 2, so off. P5 is on in the data but must show no band at 50 s, inside the gap.
    const TCase Cases[] = {{3, 5s, false},       {3, 12s, true},     {3, 28s, true},
                           {3, 35s, false},      {14 + 5, 2s, true}, {14 + 5, 80s, true},
                           {14 + 5, 50s, false}, {22, 20s, false},   {13, 1500ms, true},
                           {13, 2500ms, false}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(testing::Message() << "entry " << Case.Entry << " at " << Case.At.count());
        const QPoint Centre(XAt(Case.At),
                            FLayout.PinRows[static_cast<std::size_t>(Case.Entry)].center().y());
        EXPECT_EQ(PixelAt(Centre.x(), Centre.y()) == PlotPinOnColour, Case.On);
    }
}

TEST(RecordingPlot, DrawsOddRecordingsWithoutFault) {
    TRecording Empty;
    TRecording Plain;
    // These events hold only their text: no clock time, no elapsed time and no board state, so
    // there is nothing to place on an axis.
    Plain.Format = TRecordingFileFormat::PlainLines;
    for (int I = 0; I < 5; ++I)
        Plain.Events.emplace_back().Line = "A 0 1";
    TRecording One;
    // A single time makes the first and last equal, a time axis of no length, and one reading has
    // no other to be joined to.
    One.Events.emplace_back().UtcMs = T0;
    One.Events[0].Analog[2] = 300;
    const auto OfRows = [](int64_t Rows) {
        TSyntheticRecordingShape Shape;
        Shape.Rows = Rows;
        return ComposeSyntheticRecording(Shape);
    };
    TRecording WideValues = OfRows(50);
    // Both lie far outside the 0 to 1023 of the board, one on each side, so the drawing must cope
    // with values its usual axis does not cover.
    WideValues.Events[10].Analog[1] = -70000;
    WideValues.Events[20].Analog[4] = 2000000;
    TRecording ElapsedOnly = OfRows(50);
    // Takes away the clock times and leaves ElapsedS, so the plot has to fall back on the elapsed
    // axis.
    for (TRecordedEvent& Event : ElapsedOnly.Events)
        Event.UtcMs.reset();
    TRecording GoneAtTheEnd = OfRows(50);
    // No later row ends this disconnection, so the time away begins at the last moment of the
    // axis.
    GoneAtTheEnd.Events.back().Event = TRecordingEvent::Disconnected;
    struct TCase {
        const char* Name;
        const TRecording& Recording;
        QSize Size;
    };
    const TCase Cases[] = {
        {"empty", Empty, {1600, 900}},
        {"plain lines, no times, no state", Plain, {1600, 900}},
        {"one event", One, {1600, 900}},
        {"readings beyond the board's range", WideValues, {1600, 900}},
        {"elapsed times only", ElapsedOnly, {800, 450}},
        {"disconnected at the end", GoneAtTheEnd, {640, 480}},
        {"the smallest picture", WideValues, MinimumPlotSize},
        {"a large picture", ElapsedOnly, {3200, 1800}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const QImage Image = DrawRecordingPlot(Case.Recording, Case.Size);
        ASSERT_EQ(Image.size(), Case.Size);
        bool Inked = false;
        // Both loops stop at the first pixel that is not white. Even the empty recording has to
        // leave something on the picture.
        for (int Y = 0; Y < Image.height() && !Inked; ++Y)
            for (int X = 0; X < Image.width() && !Inked; ++X)
                Inked = Image.pixel(X, Y) != qRgb(255, 255, 255);
        EXPECT_TRUE(Inked);
    }
    // The last two are each too small in one direction only, 319 wide or 239 high, so both limits
    // are shown to be checked on their own.
    for (const QSize Small : {QSize(0, 0), QSize(319, 900), QSize(1600, 239)}) {
        SCOPED_TRACE(Small.width());
        EXPECT_THROW(DrawRecordingPlot(One, Small), std::invalid_argument);
    }
}

TEST(PlotColumns, OfAFileReadAsAStreamAreThoseOfTheRecordingInMemory) {
    TSyntheticRecordingShape Shape;
    Shape.Rows = 3000;
    // A step that does not divide the columns evenly. The last row lies at 122,951 ms, so each of
    // the 1000 columns spans about 123 ms and takes three or four rows while the board is
    // connected, with the column edges falling at changing places between rows.
    Shape.Step = 37ms;
    Shape.DisconnectAt = 40s;
    Shape.ReconnectAt = 52s;
    const TRecording Recording = ComposeSyntheticRecording(Shape);
    TScratchFolder Folder;
    for (const TRecordingFileFormat Format :
         {TRecordingFileFormat::Csv, TRecordingFileFormat::JsonLines}) {
        SCOPED_TRACE(static_cast<int>(Format));
        const auto File = Folder / (Format == TRecordingFileFormat::Csv ? "run.csv" : "run.jsonl");
        ASSERT_TRUE(WriteRecording(File, Recording, Format));
        // Both sides start from the written file, not from Recording, so anything the format
        // rounds is the same for both and only the two ways of reducing are compared.
        const TPlotColumns InMemory = ReduceRecording(ReadRecording(File), 1000);
        const TPlotColumns Streamed = ReduceRecordingFile(File, 1000).Columns;
        EXPECT_EQ(Streamed.Axis().Base, InMemory.Axis().Base);
        EXPECT_EQ(Streamed.Axis().Width, InMemory.Axis().Width);
        for (int Column = 0; Column < 1000; ++Column)
            ASSERT_EQ(Streamed[Column], InMemory[Column]) << "column " << Column;
        // The disconnected and connected rows are in the file as well, but are not counted as
        // lines.
        EXPECT_EQ(Streamed.Lines(), static_cast<uint64_t>(Shape.Rows));
    }
}

// Fault guarded: a named pipe read twice would hang in the second open, waiting for a writer.
TEST(PlotColumns, RefuseAFileThatCannotBeReadTwiceAtOnce) {
    TScratchFolder Folder;
    const auto Pipe = Folder / "run.csv";
    // Nobody ever opens the pipe for writing, so opening it to read would block. The refusal has
    // to come from looking at the kind of file first; if that check is lost, this test hangs
    // instead of failing.
    ASSERT_EQ(mkfifo(Pipe.c_str(), 0600), 0);
    try {
        ReduceRecordingFile(Pipe, 100);
        FAIL() << "the pipe was read";
    } catch (const ERecordingError& Error) {
        EXPECT_NE(std::string(Error.what()).find("not a regular file"), std::string::npos)
            << Error.what();
    }
}

// An event with a clock time and A0 alone. An empty A0 means the event did not report it, which
// differs from a reading of 0.
TRecordedEvent Reading(int64_t UtcMs, std::optional<int32_t> A0,
                       TRecordingEvent Event = TRecordingEvent::Line) {
    TRecordedEvent Recorded;
    Recorded.Event = Event;
    Recorded.UtcMs = UtcMs;
    Recorded.Analog[0] = A0;
    return Recorded;
}

TEST(PlotColumns, KeepsEachColumnsLeastAndMostAndBreaksWhereNothingIsKnown) {
    using enum TRecordingEvent;
    // Ten seconds over ten columns: a column a second.
    TRecording Recording;
    // Column 0 takes 5, 900, 1 and 7: first 5, least 1, most 900, last 7. The row at 10 s would
    // fall in an eleventh column and is put in the last. The 600 on the connected row must not
    // appear: column 4 starts with the 9 of the line after it.
    Recording.Events = {Reading(T0, 5),
                        Reading(T0 + 200, 900),
                        Reading(T0 + 400, 1),
                        Reading(T0 + 900, 7),
                        Reading(T0 + 1500, 8),
                        Reading(T0 + 2000, 8, Disconnected),
                        Reading(T0 + 4000, 600, Connected),
                        Reading(T0 + 4100, 9),
                        Reading(T0 + 5000, {}),
                        Reading(T0 + 6000, 10),
                        Reading(T0 + 10000, 11)};
    // The milliseconds are whole numbers far below 2^53, so a double holds them exactly and the
    // comparisons can be exact.
    const TPlotTimes Times = PlaceOnTimeAxis(Recording);
    EXPECT_EQ(Times.Axis, TTimeAxis::Clock);
    EXPECT_EQ(Times.First, static_cast<double>(T0));
    EXPECT_EQ(Times.Last, static_cast<double>(T0 + 10000));
    const TPlotColumns Columns = ReduceRecording(Recording, 10);
    // Per column: known, joined to the value before, first, least, most, last.
    using TCell = std::array<int32_t, 6>;
    std::vector<TCell> Cells;
    for (int Column = 0; Column < Columns.Count(); ++Column) {
        const TReadingColumn& A0 = Columns[Column].Readings[0];
        // Flags and values go into one array of integers so that a whole column compares at once.
        // A column with no reading must be zero in all six, as the empty braces below expect.
        Cells.push_back({A0.Known, A0.Joined, A0.First, A0.Least, A0.Most, A0.Last});
    }
    // The lines: 0 to 1, then apart after the disconnection (4), after the event that did not
    // report A0 (6), and on from 6 to 9 over the columns with no event.
    EXPECT_EQ(Cells, (std::vector<TCell>{{1, 0, 5, 1, 900, 7},
                                         {1, 1, 8, 8, 8, 8},
                                         {},
                                         {},
                                         {1, 0, 9, 9, 9, 9},
                                         {},
                                         {1, 0, 10, 10, 10, 10},
                                         {},
                                         {},
                                         {1, 1, 11, 11, 11, 11}}));

    // Away from 2 s to 4 s: the column of the disconnected row to the last before the one that
    // starts at the reconnection.
    std::vector<bool> Away;
    Away.reserve(static_cast<std::size_t>(Columns.Count()));
    for (int Column = 0; Column < Columns.Count(); ++Column)
        Away.push_back(Columns[Column].Disconnected);
    EXPECT_EQ(Away, (std::vector<bool>{false, false, true, true, false, false, false, false, false,
                                       false}));
    // Eleven events less the disconnected and connected rows. The line without A0 still counts.
    EXPECT_EQ(Columns.Lines(), 9u);
    EXPECT_EQ(Columns.Disconnections(), 1u);
}

TEST(PlotColumns, MarksAPinOnOrOffInEveryColumnItHeldThat) {
    using enum TRecordingEvent;
    // An event with a clock time and entry 0 alone; an empty D0 leaves the pin unreported.
    const auto Pin = [](int64_t UtcMs, std::optional<uint8_t> D0,
                        TRecordingEvent Event = TRecordingEvent::Line) {
        TRecordedEvent Recorded;
        Recorded.Event = Event;
        Recorded.UtcMs = UtcMs;
        Recorded.Pins[0] = D0;
        return Recorded;
    };
    TRecording Recording;
    // A pin's value holds until the next event, so columns 2 and 4 are off without a row of their
    // own. Column 3 has both marks: off until 3.5 s, on until 3.6 s, then off. A value of 2 counts
    // as on. Unlike a reading, the value on the connected row is used, which makes column 8 off.
    Recording.Events = {Pin(T0, {}),
                        Pin(T0 + 1000, 0),
                        Pin(T0 + 3500, 1),
                        Pin(T0 + 3600, 0),
                        Pin(T0 + 5000, 2),
                        Pin(T0 + 6000, 2, Disconnected),
                        Pin(T0 + 8000, 0, Connected),
                        Pin(T0 + 10000, 0)};
    const TPlotColumns Columns = ReduceRecording(Recording, 10);
    // Gathers one entry's marks across all columns, from left to right.
    const auto Entry = [&](std::size_t Index) {
        std::vector<uint8_t> Seen;
        Seen.reserve(static_cast<std::size_t>(Columns.Count()));
        for (int Column = 0; Column < Columns.Count(); ++Column)
            Seen.push_back(Columns[Column].Pins[Index]);
        return Seen;
    };
    constexpr uint8_t Off = PinSeenOff;
    constexpr uint8_t On = PinSeenOn;
    // A value also marks the column in which it ends, even when it ends on that column's first
    // instant: off lasts to 5 s and so marks column 5, and on lasts to 6 s and so marks column 6.
    // Column 7 is wholly within the time away and has neither mark.
    EXPECT_EQ(Entry(0),
              (std::vector<uint8_t>{0, Off, Off, Off | On, Off, Off | On, On, 0, Off, Off}));
    // An entry no event reported has neither mark, so unknown stays distinct from off.
    EXPECT_EQ(Entry(1), std::vector<uint8_t>(10, 0));
}

TEST(PlotColumns, ChoosesRoundTicksAndReadableLabels) {
    // The finest round step that keeps within the limit is taken: 200 gives six ticks, where 100
    // would give eleven. From -5 to 5, steps of 2 give five ticks, too many for a limit of four,
    // so the step becomes 5. A range of no length gets a single tick.
    EXPECT_EQ(ChooseValueTicks(0, 1023, 6), (std::vector<double>{0, 200, 400, 600, 800, 1000}));
    EXPECT_EQ(ChooseValueTicks(-5, 5, 4), (std::vector<double>{-5, 0, 5}));
    EXPECT_EQ(ChooseValueTicks(-5, 5, 5), (std::vector<double>{-4, -2, 0, 2, 4}));
    EXPECT_EQ(ChooseValueTicks(3, 3, 4), (std::vector<double>{3}));

    struct TCase {
        const char* Name;
        double Span;
        int MaxTicks;
        double Step;
        QString Format;
    };
    const TCase Cases[] = {
        {"a minute in seconds", 60000, 8, 10000, QStringLiteral("HH:mm:ss")},
        {"two hours in minutes", 7.2e6, 10, 15 * 60000, QStringLiteral("HH:mm")},
        {"a second in milliseconds", 1000, 6, 200, QStringLiteral("HH:mm:ss.zzz")},
        {"a month in days", 30 * 86.4e6, 10, 7 * 86.4e6, QStringLiteral("yyyy-MM-dd")},
    };
    // In the first case steps of 5 s would give twelve ticks against a limit of eight, so 10 s is
    // expected, which gives six.
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TPlotTimes Times;
        Times.Axis = TTimeAxis::Clock;
        // Starts 1.234 s after T0, off every round step, so ticks merely counted from the first
        // time would fail the check for round times.
        Times.First = static_cast<double>(T0) + 1234;
        Times.Last = Times.First + Case.Span;
        const std::vector<TAxisTick> Ticks = ChooseTimeTicks(Times, Case.MaxTicks);
        // Has to stop the test, since the step is measured between the first two ticks.
        ASSERT_GE(Ticks.size(), 2u);
        EXPECT_LE(Ticks.size(), static_cast<std::size_t>(Case.MaxTicks));
        EXPECT_DOUBLE_EQ(Ticks[1].At - Ticks[0].At, Case.Step);
        EXPECT_GE(Ticks.front().At, Times.First);
        EXPECT_LE(Ticks.back().At, Times.Last);
        for (const TAxisTick& Tick : Ticks) {
            const QDateTime Local =
                QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(Tick.At)));
            EXPECT_EQ(Tick.Label, Local.toString(Case.Format));
            // On round local times: a multiple of the step after local midnight (for a day
            // step, midnight itself).
            const qint64 SinceMidnight = Local.time().msecsSinceStartOfDay();
            // For a step of 15 minutes, a tick at 14:15 is 51,300,000 ms after midnight, 57 steps
            // of 900,000 ms with nothing over.
            EXPECT_EQ(std::fmod(static_cast<double>(SinceMidnight), std::min(Case.Step, 86.4e6)),
                      0.0);
        }
    }

    // Steps of 500 ms give exactly the six ticks allowed, with one on each end of the axis. Labels
    // here are seconds since the start, free of any time zone.
    TPlotTimes Elapsed;
    Elapsed.Axis = TTimeAxis::Elapsed;
    Elapsed.First = 0;
    Elapsed.Last = 2500;
    std::vector<QString> Labels;
    for (const TAxisTick& Tick : ChooseTimeTicks(Elapsed, 6))
        Labels.push_back(Tick.Label);
    EXPECT_EQ(Labels, (std::vector<QString>{"0.0 s", "0.5 s", "1.0 s", "1.5 s", "2.0 s", "2.5 s"}));
}

} // namespace

// A recording reduced to what a plot of it can show, one pixel column at a time, taking events one
// by one so that a recording of any length needs memory bounded by the picture: fixed across a
// whole recording (boardctl plot) or scrolling over the last span (boardctl plot --live). Also
// where events lie on the time axis, and its ticks; the drawing is RecordingPlot's.
#pragma once

#include "recording/RecordingReader.h"

#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

enum class TTimeAxis {
    Clock,   // UTC milliseconds, shown as local time
    Elapsed, // milliseconds since the recording started
    Index,   // the event's number: a file with no times
};

// How events are placed on the time axis, and the recording's extent on it.
struct TPlotTimes {
    TTimeAxis Axis = TTimeAxis::Index;
    // On the clock axis, the first event with both a time and elapsed_s: it places an event that
    // has elapsed_s alone.
    std::optional<int64_t> AnchorUtcMs;
    double AnchorElapsedS = 0;
    // The axis runs from First to Last: the first and the last event, widened to at least a
    // second (one line on the index axis) around them.
    double First = 0;
    double Last = 1;
};

// A first look at every event of a recording, in its order: which axis, and its extent. The
// clock axis when any event has a time (an event with only elapsed_s placed by it from the first
// event with both); else the elapsed axis when any has elapsed_s; else the index axis.
class TTimeAxisScan {
public:
    void Take(const TRecordedEvent& Event);
    TPlotTimes Finish() const;

private:
    int64_t FEvents = 0;
    std::optional<int64_t> FAnchorUtcMs;
    double FAnchorElapsedS = 0;
    double FLeastUtc = 0;
    double FMostUtc = 0;
    bool FAnyUtc = false;
    // Of every event with elapsed_s, and of those with elapsed_s alone.
    double FLeastElapsed = 0;
    double FMostElapsed = 0;
    bool FAnyElapsed = false;
    double FLeastElapsedOnly = 0;
    double FMostElapsedOnly = 0;
    bool FAnyElapsedOnly = false;
};

TPlotTimes PlaceOnTimeAxis(const TRecording& Recording);

// The event's place on the axis of Times; Index is its number in the recording. NaN for an
// event with no place on it.
double PlaceEvent(const TPlotTimes& Times, const TRecordedEvent& Event, int64_t Index);

// Which pixel columns the kept ones are: column C (a whole number, counted from Base) covers
// Base + C * Width up to the next; the kept ones are FirstColumn to FirstColumn + Count - 1.
struct TColumnAxis {
    TTimeAxis Axis = TTimeAxis::Index;
    double Base = 0;
    double Width = 1;
    int64_t FirstColumn = 0;
    int Count = 1;

    // Where At lies, in columns from the first kept one's start. A place computed so stays the
    // same for every FirstColumn, so that a picture moved on by whole columns matches one drawn
    // anew.
    double CoordinateOf(double At) const {
        return (At - Base) / Width - static_cast<double>(FirstColumn);
    }
    // The column (from Base) in which At lies.
    int64_t ColumnOf(double At) const;
    double StartOf(int64_t Column) const { return Base + static_cast<double>(Column) * Width; }
    double First() const { return StartOf(FirstColumn); }
    double Last() const { return StartOf(FirstColumn + Count); }
};

// Count columns across a whole recording: the first event at the left edge, the last at the
// right one.
TColumnAxis SpanRecording(const TPlotTimes& Times, int Count);
// Count columns of Span milliseconds all told that end with the column holding At, on columns
// aligned to multiples of their width.
TColumnAxis SpanEndingAt(TTimeAxis Axis, double Span, int Count, double At);

struct TReadingColumn {
    int32_t First = 0;
    int32_t Least = 0;
    int32_t Most = 0;
    int32_t Last = 0;
    // Some event placed in the column reported the reading.
    bool Known = false;
    // The line comes into the column from the reading's value before it, in an earlier column:
    // the board was not away, and reported the reading in every event, between them.
    bool Joined = false;

    bool operator==(const TReadingColumn&) const = default;
};

// Per pin entry, what it was in a column: bit PinSeenOff, bit PinSeenOn, both, or none (not
// reported, or disconnected). Each event's state holds from its place to the next event's; a
// disconnected row's holds nowhere.
inline constexpr uint8_t PinSeenOff = 1;
inline constexpr uint8_t PinSeenOn = 2;

struct TPlotColumn {
    std::array<TReadingColumn, 6> Readings{};
    std::array<uint8_t, 24> Pins{};
    // The board was away in some part of the column: from a disconnected row to the next event,
    // or to the axis's end.
    bool Disconnected = false;
    // Line and bad-report events, and disconnected rows, placed in the column.
    uint32_t Lines = 0;
    uint32_t Disconnections = 0;

    bool operator==(const TPlotColumn&) const = default;
};

// Whether the columns stay where they are, an event before or after them placed in the first or
// the last one; or move on to an event after them, dropping the earliest, and leave out an event
// before them.
enum class TColumnKeeping { Fixed, Scrolling };

// The columns that changed, FirstChanged to EndChanged - 1, counted from the axis's Base.
struct TColumnChanges {
    int64_t FirstChanged = 0;
    int64_t EndChanged = 0;
    bool Any() const { return EndChanged > FirstChanged; }
};

class TPlotColumns {
public:
    TPlotColumns(TColumnAxis Axis, TColumnKeeping Keeping);

    const TColumnAxis& Axis() const { return FAxis; }
    int Count() const { return FAxis.Count; }
    // Column Index of the kept ones, 0 to Count - 1.
    const TPlotColumn& operator[](int Index) const;

    // Takes the next event of a recording at its place At (NaN: the event has no place, and is
    // passed over).
    void Take(const TRecordedEvent& Event, double At);
    // Time has come to At with no event: the kept columns move on to it (scrolling), and the
    // disconnection still open, if any, reaches it. A recording's end is its axis's end.
    void AdvanceTo(double At);
    // The kept columns again for another axis (another span or width), the board's state with
    // them: each old column's values go to the column where it starts, its pins and its time away
    // to every column it covers. What lies outside the new axis is left out.
    TPlotColumns Rebinned(const TColumnAxis& Axis) const;

    // The changes since the last call, and none from then on.
    TColumnChanges TakeChanges();
    // The latest time taken or advanced to; NaN before any.
    double Latest() const { return FLatest; }
    bool Disconnected() const { return FAwaySince.has_value(); }

    // The least and the most analog value of the kept columns; none where no reading is known.
    std::optional<std::pair<int32_t, int32_t>> ValueRange() const;
    uint64_t Lines() const;
    uint64_t Disconnections() const;

private:
    // Kept column Column, counted from the axis's Base.
    TPlotColumn& At(int64_t Column);
    const TPlotColumn& Kept(int64_t Column) const;
    bool IsKept(int64_t Column) const {
        return Column >= FAxis.FirstColumn && Column < FAxis.FirstColumn + FAxis.Count;
    }
    // The column of At: within the kept ones for fixed columns; none before them, when they
    // scroll.
    std::optional<int64_t> PlaceColumn(double At) const;
    // Moves the kept columns on until LastColumn is the last of them.
    void MoveOnTo(int64_t LastColumn);
    void MarkChanged(int64_t First, int64_t Last);
    void MarkPins(int64_t From, int64_t To, const std::array<std::optional<uint8_t>, 24>& Pins);
    void MarkAway(double From, double To);
    void TakeReading(int Reading, int64_t Column, int32_t Value);
    std::optional<int64_t> KnownBefore(int Reading, int64_t Column) const;
    std::optional<int64_t> KnownAfter(int Reading, int64_t Column) const;

    TColumnAxis FAxis;
    TColumnKeeping FKeeping;
    // A ring: kept column C lies at (C - FirstColumn + FStart) % Count.
    std::vector<TPlotColumn> FColumns;
    int FStart = 0;
    TColumnChanges FChanges;
    double FLatest;
    // What carries from one event to the next: each reading's line is broken (by a
    // disconnection, or an event that did not report it); the pins the last event held, from its
    // place on; since when the board is away.
    std::array<bool, 6> FBroken{true, true, true, true, true, true};
    std::optional<double> FHeldAt;
    std::array<std::optional<uint8_t>, 24> FHeldPins{};
    std::optional<double> FAwaySince;
};

// The columns of a recording in memory across the whole of it, Count of them: its events placed
// by PlaceOnTimeAxis.
TPlotColumns ReduceRecording(const TRecording& Recording, int Count);
struct TReducedRecordingFile {
    TPlotColumns Columns;
    // A last row the recorder did not finish, left out.
    std::optional<TCutLastRow> CutLastRow;
};

// The same of a recording file, read as a stream twice, once for the axis and once for the
// columns, in memory bounded by them. Throws ERecordingError, also for a file that cannot be
// read twice (not a regular file).
TReducedRecordingFile ReduceRecordingFile(const std::filesystem::path& File, int Count);

struct TAxisTick {
    double At = 0;
    QString Label;
};

// The local times of clock ticks worked out already, for a picture drawn again and again as it
// moves on: the same ticks come back frame after frame.
class TTickLabels {
public:
    QString LabelOf(double UtcMs, const QString& Format);

private:
    std::map<std::pair<double, QString>, QString> FLabels;
};

// At most MaxTicks ticks at round steps between First and Last: clock ticks at round local
// times ("14:03:05", "14:05", "14:03:05.250", dates for days), seconds for the elapsed axis,
// whole numbers for the index axis. Times's anchor plays no part. Labels, where given, keeps
// the labels of clock ticks.
std::vector<TAxisTick> ChooseTimeTicks(const TPlotTimes& Times, int MaxTicks,
                                       TTickLabels* Labels = nullptr);

// The axis's caption: "local time (UTC+01:00), 2026-12-21", "seconds since the start", "line".
QString DescribeTimeAxis(const TPlotTimes& Times);

// Round steps (1, 2 or 5 times a power of ten) from Least to Most, at most MaxTicks of them.
std::vector<double> ChooseValueTicks(double Least, double Most, int MaxTicks);

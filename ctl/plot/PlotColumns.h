// A recording reduced to what a plot of it can show: each event's place on the time axis, each
// analog reading as unbroken runs of pixel columns (first, least, most and last value of each
// column), each pin entry's on and off per column, the spans the board was disconnected, and the
// time axis's ticks. Plain values; the drawing is RecordingPlot's.
#pragma once

#include "recording/RecordingReader.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

enum class TTimeAxis {
    Clock,   // UTC milliseconds, shown as local time
    Elapsed, // milliseconds since the recording started
    Index,   // the event's number: a file with no times
};

struct TPlotTimes {
    TTimeAxis Axis = TTimeAxis::Index;
    // One place per event, on the axis's scale; NaN for an event with no place on it.
    std::vector<double> At;
    // The axis runs from First to Last: the first and the last event, widened to at least a
    // second (one line on the index axis) around them.
    double First = 0;
    double Last = 1;
};

// The clock axis when any event has a time (an event with only elapsed_s placed by it from the
// first event with both); else the elapsed axis when any has elapsed_s; else the index axis.
TPlotTimes PlaceOnTimeAxis(const TRecording& Recording);

// The column, 0 to Columns - 1, of a place on the axis.
int ColumnOf(const TPlotTimes& Times, double At, int Columns);

struct TColumnSpan {
    int Column = 0;
    int32_t First = 0;
    int32_t Least = 0;
    int32_t Most = 0;
    int32_t Last = 0;
};
using TColumnRun = std::vector<TColumnSpan>;

// Analog reading Reading (0 to 5) of the line and bad-report events, in runs that break at a
// disconnection and where the reading is not reported; connected rows carry no new reading.
std::vector<TColumnRun> DecimateReading(const TRecording& Recording, const TPlotTimes& Times,
                                        int Reading, int Columns);

// Per column, what a pin entry was: bit PinSeenOff, bit PinSeenOn, both, or none (not reported,
// or disconnected). Each event's state holds from its place to the next event's; a
// disconnected row's holds nowhere.
inline constexpr uint8_t PinSeenOff = 1;
inline constexpr uint8_t PinSeenOn = 2;
using TPinColumns = std::array<std::vector<uint8_t>, 24>;
TPinColumns DecimatePins(const TRecording& Recording, const TPlotTimes& Times, int Columns);

struct TTimeSpan {
    double From = 0;
    double To = 0;
};

// From each disconnected row to the next event (connected, or a line), or to the axis's end.
std::vector<TTimeSpan> FindDisconnections(const TRecording& Recording, const TPlotTimes& Times);

struct TAxisTick {
    double At = 0;
    QString Label;
};

// At most MaxTicks ticks at round steps between First and Last: clock ticks at round local
// times ("14:03:05", "14:05", "14:03:05.250", dates for days), seconds for the elapsed axis,
// whole numbers for the index axis.
std::vector<TAxisTick> ChooseTimeTicks(const TPlotTimes& Times, int MaxTicks);

// The axis's caption: "local time (UTC+01:00), 2026-12-21", "seconds since the start", "line".
QString DescribeTimeAxis(const TPlotTimes& Times);

// Round steps (1, 2 or 5 times a power of ten) from Least to Most, at most MaxTicks of them.
std::vector<double> ChooseValueTicks(double Least, double Most, int MaxTicks);

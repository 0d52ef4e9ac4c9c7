// Draws a recording's columns (PlotColumns.h) into an image: the six analog readings over time on
// one panel, the pin entries as on/off bands below it, local clock times under both, and the
// board's times away shaded across both. The whole picture at once, or part by part for a plot
// that grows; QPainter on a QGuiApplication (the offscreen platform will do), no widgets.
#pragma once

#include "ctl/plot/PlotColumns.h"
#include "recording/RecordingReader.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRgb>
#include <QSize>
#include <QStaticText>

#include <array>
#include <map>
#include <stdexcept>

// Where the parts of a plot of a given size lie. The time axis spans the width of both panels,
// a pixel column a plot column: the first column at the left edge of Analog, the last at its
// right edge.
struct TRecordingPlotLayout {
    QRect Analog;
    QRect Pins;
    // Row of each pin entry in the pins panel, in the board state's order.
    std::array<QRect, 24> PinRows;
};

TRecordingPlotLayout LayOutRecordingPlot(QSize Size);

// Below this the panels and their labels do not fit.
inline constexpr QSize MinimumPlotSize{320, 240};

// The plot columns for a picture of Size: its analog panel's width. Throws std::invalid_argument
// for a size below MinimumPlotSize.
int PlotColumnsFor(QSize Size);

// The analog panel's value axis runs from 0 (its bottom) to 1023 (its top) when every reading lies
// in that range, which is the board's; otherwise over the readings' own range.
struct TValueAxis {
    double Least = 0;
    double Most = 1023;

    bool operator==(const TValueAxis&) const = default;
};
TValueAxis ChooseValueAxis(const TPlotColumns& Columns);

// What every part of a picture of some columns is drawn to, worked out once for them all: the
// value axis and the ticks of the time axis.
struct TPlotScale {
    TValueAxis Values;
    std::vector<TAxisTick> Ticks;
};

// White ground, dark text, lines 2 px wide or more. A picture put together from parts is the
// picture drawn whole but for a shade or two of the antialiased edges of lines cut where a part
// ends: the raster engine's cut of a line moves its shades along it.
// A plot of Size drawn part by part; Columns' count must be PlotColumnsFor(Size). The parts do
// not overlap and together make the picture; each part draws every pixel of its area.
class TPlotPainter {
public:
    // Throws std::invalid_argument for a size below MinimumPlotSize.
    explicit TPlotPainter(QSize Size);

    QSize Size() const { return FSize; }
    const TRecordingPlotLayout& Layout() const { return FLayout; }
    int Columns() const { return FLayout.Analog.width(); }
    // How many columns on either side of a changed one its drawing reaches (line width, round
    // caps, antialiasing, a short time away drawn two columns wide).
    int Reach() const;

    // The areas of the parts: the panels (both, and the gap between them), the value axis with
    // the pin names on their left, the title and below it the legend above them, the time axis
    // below. What lies outside them (a margin on the right, a row above the panels) is ground
    // alone.
    QRect PanelsArea() const;
    QRect ValueAxisArea() const;
    QRect TitleArea() const;
    QRect LegendArea() const;
    QRect TimeAxisArea() const;
    // Kept columns From to To - 1 of the panels.
    QRect ColumnsArea(int From, int To) const;

    TPlotScale ScaleOf(const TPlotColumns& Columns) const;
    void DrawAll(QPainter& P, const TPlotColumns& Columns) const;
    // The panels over kept columns From to To - 1, with all that lies there: ground, grid, the
    // time away, pins, readings, the frames and ticks.
    void DrawColumns(QPainter& P, const TPlotColumns& Columns, const TPlotScale& Scale, int From,
                     int To) const;
    void DrawValueAxis(QPainter& P, const TPlotScale& Scale) const;
    // Title: PlotTitle of the columns.
    void DrawTitle(QPainter& P, const QString& Title) const;
    void DrawLegend(QPainter& P) const;
    void DrawTimeAxis(QPainter& P, const TPlotColumns& Columns, const TPlotScale& Scale) const;

    // The picture's proportions, set for 1600 x 900 and scaled with it, never below what stays
    // readable.
    struct TMetrics {
        double Scale = 1;
        int FontPx = 15;
        int LineWidth = 2;
        int Margin = 16;
    };
    static TMetrics MetricsFor(QSize Size);

private:
    double YOf(const TValueAxis& Values, double Value) const;
    std::vector<double> ValueTicks(const TValueAxis& Values) const;
    // Text drawn again and again as a picture moves on (the time axis's labels), laid out once.
    const QStaticText& LaidOut(const QString& Text) const;
    void DrawAway(QPainter& P, const TPlotColumns& Columns, int From, int To) const;
    void DrawPins(QPainter& P, const TPlotColumns& Columns, int From, int To) const;
    void DrawReadings(QPainter& P, const TPlotColumns& Columns, const TValueAxis& Values, int From,
                      int To) const;

    QSize FSize;
    TMetrics FMetrics;
    TRecordingPlotLayout FLayout;
    int FMaxTimeTicks = 2;
    mutable std::map<QString, QStaticText> FLaidOut;
    mutable TTickLabels FTickLabels;
    QRect FLegendArea;
};

// The title the picture gives the columns: "Board recording: 1,234 lines from ... to ...".
QString PlotTitle(const TPlotColumns& Columns);

// The whole picture of the columns, at Size.
QImage DrawRecordingPlot(const TPlotColumns& Columns, QSize Size);
// The whole picture of a recording in memory. Throws std::invalid_argument for a size below
// MinimumPlotSize.
QImage DrawRecordingPlot(const TRecording& Recording, QSize Size);

// The colours, for a reader of the image: readings A0..A5, an entry that is on, the shading.
inline constexpr std::array<QRgb, 6> PlotReadingColours = {0xFF0072B2, 0xFFD55E00, 0xFF009E73,
                                                           0xFFCC79A7, 0xFFE69F00, 0xFF56B4E9};
inline constexpr QRgb PlotPinOnColour = 0xFF2B4C7E;
inline constexpr QRgb PlotDisconnectedColour = 0xFFF7D4D0;

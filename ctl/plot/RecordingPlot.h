// Draws a recording into an image for the screen or for print: the six analog readings over time
// as lines on one panel with a legend, below it the pin entries (D0..D13, P0..P7 and the two R
// entries) as on/off bands on the same time axis, local clock times under both, and the times
// the board was disconnected shaded across both panels. White ground, dark text, lines 2 px wide
// or more. It draws with QPainter into a QImage and needs a QGuiApplication for its fonts (the
// offscreen platform will do); no display, no widgets. A million rows draw in well under a
// second: each reading is reduced to the least and the most value of each pixel column first.
#pragma once

#include "recording/RecordingReader.h"

#include <QImage>
#include <QRect>
#include <QRgb>
#include <QSize>

#include <array>
#include <stdexcept>

// Where the parts of a plot of a given size lie. The time axis spans the width of both panels:
// the recording's first event at the left edge of Analog, its last at the right edge.
struct TRecordingPlotLayout {
    QRect Analog;
    QRect Pins;
    // Row of each pin entry in the pins panel, in the board state's order.
    std::array<QRect, 24> PinRows;
};

TRecordingPlotLayout LayOutRecordingPlot(QSize Size);

// Below this the panels and their labels do not fit.
inline constexpr QSize MinimumPlotSize{320, 240};

// The analog panel's value axis runs from 0 (its bottom) to 1023 (its top) when every reading lies
// in that range, which is the board's; otherwise over the readings' own range. Throws
// std::invalid_argument for a size below MinimumPlotSize.
QImage DrawRecordingPlot(const TRecording& Recording, QSize Size);

// The colours, for a reader of the image: readings A0..A5, an entry that is on, the shading.
inline constexpr std::array<QRgb, 6> PlotReadingColours = {0xFF0072B2, 0xFFD55E00, 0xFF009E73,
                                                           0xFFCC79A7, 0xFFE69F00, 0xFF56B4E9};
inline constexpr QRgb PlotPinOnColour = 0xFF2B4C7E;
inline constexpr QRgb PlotDisconnectedColour = 0xFFF7D4D0;

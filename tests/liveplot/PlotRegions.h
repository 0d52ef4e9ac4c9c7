// Two pictures of a plot compared: region by region, for pictures whose time axes lie a column
// or two apart (the live plot's span and a recording of it): each panel cut into slices, and in
// each slice the pixels of each reading's colour, of a pin that is on and of the shading of a
// time away counted; the counts of the two pictures may differ by what two columns at a slice's
// edges hold, and a little more. And pixel by pixel, for a picture painted part by part against
// the same drawn whole: they may differ by the shade or two in which the raster engine draws a
// line cut where a part ends.
#pragma once

#include "ctl/plot/RecordingPlot.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace PlotRegions {

struct TCount {
    int Pixels = 0;
    // The most of them in one column.
    int MostInAColumn = 0;
};

inline TCount CountColour(const QImage& Image, const QRect& Area, QRgb Colour) {
    TCount Count;
    for (int X = Area.left(); X <= Area.right(); ++X) {
        int InColumn = 0;
        for (int Y = Area.top(); Y <= Area.bottom(); ++Y)
            InColumn += (Image.pixel(X, Y) | 0xFF000000) == Colour;
        Count.Pixels += InColumn;
        Count.MostInAColumn = std::max(Count.MostInAColumn, InColumn);
    }
    return Count;
}

} // namespace PlotRegions

// Where a shade of lines cut at a part's edge is all that may differ.
inline constexpr int CutLineShades = 4;

// The largest difference of a colour channel between two pictures of the same size.
inline int LargestShadeDifference(const QImage& A, const QImage& B) {
    int Largest = 0;
    for (int Y = 0; Y < A.height(); ++Y)
        for (int X = 0; X < A.width(); ++X) {
            const QRgb P = A.pixel(X, Y);
            const QRgb Q = B.pixel(X, Y);
            Largest = std::max({Largest, std::abs(qRed(P) - qRed(Q)),
                                std::abs(qGreen(P) - qGreen(Q)), std::abs(qBlue(P) - qBlue(Q))});
        }
    return Largest;
}

inline void ExpectSamePlotRegions(const QImage& Actual, const QImage& Expected, int Slices = 32) {
    using namespace PlotRegions;
    ASSERT_EQ(Actual.size(), Expected.size());
    const TRecordingPlotLayout Layout = LayOutRecordingPlot(Actual.size());
    struct TKind {
        std::string Name;
        QRgb Colour;
        QRect Panel;
    };
    std::vector<TKind> Kinds;
    for (std::size_t Reading = 0; Reading < PlotReadingColours.size(); ++Reading)
        Kinds.push_back(
            {"A" + std::to_string(Reading), PlotReadingColours[Reading], Layout.Analog});
    Kinds.push_back({"pin on", PlotPinOnColour, Layout.Pins});
    Kinds.push_back({"away, analog", PlotDisconnectedColour, Layout.Analog});
    Kinds.push_back({"away, pins", PlotDisconnectedColour, Layout.Pins});
    const int Left = Layout.Analog.left();
    const int Width = Layout.Analog.width();
    for (int Slice = 0; Slice < Slices; ++Slice) {
        const int From = Left + Width * Slice / Slices;
        const int To = Left + Width * (Slice + 1) / Slices;
        for (const TKind& Kind : Kinds) {
            const QRect Area(From, Kind.Panel.top() + 1, To - From, Kind.Panel.height() - 2);
            const TCount A = CountColour(Actual, Area, Kind.Colour);
            const TCount B = CountColour(Expected, Area, Kind.Colour);
            const int Allowed = 2 * std::max(A.MostInAColumn, B.MostInAColumn) +
                                std::max(A.Pixels, B.Pixels) * 15 / 100 + 4;
            EXPECT_LE(std::abs(A.Pixels - B.Pixels), Allowed)
                << Kind.Name << " in columns " << From - Left << " to " << To - Left << ": "
                << A.Pixels << " pixels against " << B.Pixels;
        }
    }
}

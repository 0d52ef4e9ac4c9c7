// The live plot's picture as the X server showed it under Wine, against boardctl.exe plot's
// picture of the same lines: the analog panel of the one shown holds every reading's line, the two
// agree region by region (tests/liveplot/PlotRegions.h), in as many slices as asked, and their
// legends, the same text in the same fonts, pixel for pixel. For the scripts of the Windows tests,
// which read the window back with Linux tools and cannot link this. Runs on Windows' own platform,
// whose fonts the pictures were drawn with.
//   compare_plot_pictures SHOWN.png EXPECTED.png SLICES
#include "tests/liveplot/PlotRegions.h"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QGuiApplication>
#include <QImage>
#include <QString>

#include <cstdio>

namespace {

QString ShownFile;
QString ExpectedFile;
int Slices = 0;

// An image's pixels alone, whatever colour space its file named.
QImage Pixels(const QString& File) {
    QImage Plain = QImage(File).convertToFormat(QImage::Format_RGB32);
    Plain.setColorSpace(QColorSpace());
    return Plain;
}

TEST(PlotPictures, ShowEveryReadingAndAgreeRegionByRegion) {
    const QImage Shown = Pixels(ShownFile);
    const QImage Expected = Pixels(ExpectedFile);
    ASSERT_FALSE(Shown.isNull()) << ShownFile.toStdString() << " is no picture";
    ASSERT_FALSE(Expected.isNull()) << ExpectedFile.toStdString() << " is no picture";
    const QRect Analog = LayOutRecordingPlot(Shown.size()).Analog;
    for (std::size_t Reading = 0; Reading < PlotReadingColours.size(); ++Reading) {
        // A line across the panel: a pixel of the reading's colour in most columns.
        const PlotRegions::TCount Count =
            PlotRegions::CountColour(Shown, Analog, PlotReadingColours[Reading]);
        EXPECT_GT(Count.Pixels, Analog.width() / 2)
            << "A" << Reading << " is missing from the analog panel";
    }
    ExpectSamePlotRegions(Shown, Expected, Slices);
    // Fault it guards: boardctl.exe plot drew every label as a row of boxes, on an offscreen
    // platform that finds none of Windows' fonts.
    const QRect Legend = TPlotPainter(Shown.size()).LegendArea();
    EXPECT_EQ(Shown.copy(Legend), Expected.copy(Legend)) << "the legends differ";
}

} // namespace

int main(int Argc, char** Argv) {
    testing::InitGoogleTest(&Argc, Argv);
    const QGuiApplication App(Argc, Argv);
    bool Number = false;
    if (Argc == 4)
        Slices = QString::fromLocal8Bit(Argv[3]).toInt(&Number);
    if (!Number || Slices < 1) {
        std::fprintf(stderr, "usage: compare_plot_pictures SHOWN.png EXPECTED.png SLICES\n");
        return 2;
    }
    ShownFile = QString::fromLocal8Bit(Argv[1]);
    ExpectedFile = QString::fromLocal8Bit(Argv[2]);
    return RUN_ALL_TESTS();
}

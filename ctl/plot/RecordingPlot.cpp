/*
 * Paints a recording into an image: analog readings as lines in an upper panel, pin states as
 * bands in a lower one, over a shared time axis. The painter object fixes sizes, panel layout and
 * event places when it is built, and Draw then paints in layers from the background up, so later
 * steps cover earlier ones. The value range must be chosen before anything converts a value to a
 * height. Painting works in whole pixel columns from the decimating functions, so the cost of
 * drawing lines follows the image's width more than the recording's length.
 */
#include "ctl/plot/RecordingPlot.h"

#include "ctl/plot/PlotColumns.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr QRgb Ground = 0xFFFFFFFF;
constexpr QRgb TextColour = 0xFF202020;
constexpr QRgb Frame = 0xFF5A5A5A;
constexpr QRgb Grid = 0xFFDCDCDC;
constexpr QRgb RowStripe = 0xFFF4F4F4;
constexpr QRgb PinOff = 0xFFB4B4B4;
constexpr QRgb DisconnectedText = 0xFF8A1C12;
// Readings within 0 to this value share one fixed scale, so plots of different recordings can be
// compared.
constexpr int BoardFullScale = 1023;
// In the order of the pin entries and of PinRows. The groups start at 0, 14 and 22, where
// PinRowOffset adds its gaps; change them together.
constexpr const char* PinNames[] = {"D0", "D1", "D2",  "D3",  "D4",  "D5",  "D6", "D7",
                                    "D8", "D9", "D10", "D11", "D12", "D13", "P0", "P1",
                                    "P2", "P3", "P4",  "P5",  "P6",  "P7",  "R0", "R1"};

// The plot's proportions are set for 1600 x 900 and scale with the image, never below
// what stays readable.
struct TMetrics {
    double Scale = 1;
    int FontPx = 15;
    int LineWidth = 2;
    int Margin = 16;
};

// The tighter of the two directions sets the scale. An image of 800 x 900 gives 0.5: the font
// would be 8 pixels and is raised to 10, the line width 1 is raised to 2, and the margin is 8.
TMetrics MetricsFor(QSize Size) {
    TMetrics Metrics;
    Metrics.Scale = std::max(0.25, std::min(Size.width() / 1600.0, Size.height() / 900.0));
    Metrics.FontPx = std::max(10, static_cast<int>(std::lround(15 * Metrics.Scale)));
    Metrics.LineWidth = std::max(2, static_cast<int>(std::lround(2 * Metrics.Scale)));
    Metrics.Margin = std::max(6, static_cast<int>(std::lround(16 * Metrics.Scale)));
    return Metrics;
}

// Sizes are in pixels, not points, so text keeps its proportion to the image whatever the
// resolution. The style hint steers the substitute if the family is not installed.
QFont PlotFont(int PixelSize, QFont::Weight Weight = QFont::Normal) {
    QFont Font(QStringLiteral("DejaVu Sans"));
    Font.setStyleHint(QFont::SansSerif);
    Font.setPixelSize(PixelSize);
    Font.setWeight(Weight);
    return Font;
}

// Top of pin row Index in row heights: the three groups apart by half a row.
double PinRowOffset(int Index) {
    return Index + (Index >= 14 ? 0.5 : 0.0) + (Index >= 22 ? 0.5 : 0.0);
}

// One object draws one image. The private drawing methods share the painter, the metrics and the
// value range through the fields, and are called from Draw alone.
class TPlotPainter {
public:
    // The event places are computed once here, so the grid, the bands, the lines and the labels
    // agree on the same axis.
    TPlotPainter(const TRecording& Recording, QSize Size)
        : FRecording(Recording), FSize(Size), FMetrics(MetricsFor(Size)),
          FLayout(LayOutRecordingPlot(Size)), FTimes(PlaceOnTimeAxis(Recording)),
          FImage(Size, QImage::Format_RGB32) {}

    QImage Draw() {
        FImage.fill(Ground);
        // Too small to plot: returns the plain background. Past this point there are at least two
        // columns, as ColumnOf needs.
        if (FLayout.Analog.width() < 2 || FLayout.Analog.height() < 2)
            return FImage;
        QPainter Painter(&FImage);
        // Has to be set before MaxTimeTicks, which measures text with it.
        FPainter = &Painter;
        // Sets FLeast and FMost, which YOf and ValueTicks read.
        ChooseValueRange();
        // Chosen once and passed to both the grid and the axis, so lines and labels match.
        const std::vector<TAxisTick> TimeTicks = ChooseTimeTicks(FTimes, MaxTimeTicks());
        DrawGroundwork(TimeTicks);
        DrawDisconnections();
        DrawPins();
        DrawReadings();
        DrawAxes(TimeTicks);
        DrawTitleAndLegend();
        return FImage;
    }

private:
    // Both panels have the same left edge and width, so this count serves the pins as well.
    int Columns() const { return FLayout.Analog.width(); }
    // A fractional pixel position, unlike ColumnOf: Last maps to the panel's right edge, left plus
    // width. The division relies on PlaceOnTimeAxis keeping First and Last apart.
    double XOf(double At) const {
        return FLayout.Analog.left() +
               (At - FTimes.First) / (FTimes.Last - FTimes.First) * FLayout.Analog.width();
    }
    // Image rows grow downwards, so larger values get smaller results. In a panel 360 high with
    // top 67, FLeast maps to 427 and FMost to 68.
    double YOf(double Value) const {
        const QRect& Panel = FLayout.Analog;
        return Panel.top() + Panel.height() -
               (Value - FLeast) / (FMost - FLeast) * (Panel.height() - 1);
    }

    int MaxTimeTicks() const {
        // Changes the painter's font as a side effect, so a method that draws text sets its own
        // first.
        FPainter->setFont(PlotFont(FMetrics.FontPx));
        // Reserves room for the longest clock label plus two font heights of space, whatever
        // format the ticks end up using.
        const int Label = FPainter->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00.000"));
        return std::max(2, FLayout.Analog.width() / (Label + 2 * FMetrics.FontPx));
    }

    void ChooseValueRange() {
        std::optional<int32_t> Least;
        std::optional<int32_t> Most;
        // Looks at the readings of all events, including those that DecimateReading leaves out.
        for (const TRecordedEvent& Event : FRecording.Events)
            for (const std::optional<int32_t>& Value : Event.Analog)
                if (Value) {
                    Least = std::min(Least.value_or(*Value), *Value);
                    Most = std::max(Most.value_or(*Value), *Value);
                }
        // With no reading at all, or with all of them on the board's scale, the default range
        // stays.
        if (!Least || (*Least >= 0 && *Most <= BoardFullScale))
            return;
        // Readings from 0 to 2000 get a pad of 100 and a range of -100 to 2100. The pad of at
        // least 1 keeps the range open when all readings are equal, and the cast to double keeps
        // the difference from overflowing 32 bits.
        const double Pad = std::max(1.0, (static_cast<double>(*Most) - *Least) * 0.05);
        FLeast = *Least - Pad;
        FMost = *Most + Pad;
    }

    void DrawGroundwork(const std::vector<TAxisTick>& TimeTicks) {
        QPainter& P = *FPainter;
        // Stripes alternate rows, and goes first so that the grid stays visible over them.
        for (int Row = 0; Row < 24; Row += 2)
            P.fillRect(FLayout.PinRows[static_cast<std::size_t>(Row)], QColor(RowStripe));
        P.setPen(QPen(QColor(Grid), 1));
        for (const TAxisTick& Tick : TimeTicks) {
            // The centre of a pixel column, so that the thin line does not straddle two.
            const double X = std::floor(XOf(Tick.At)) + 0.5;
            P.drawLine(QPointF(X, FLayout.Analog.top()), QPointF(X, FLayout.Analog.bottom()));
            P.drawLine(QPointF(X, FLayout.Pins.top()), QPointF(X, FLayout.Pins.bottom()));
        }
        for (const double Value : ValueTicks()) {
            const double Y = std::floor(YOf(Value)) + 0.5;
            P.drawLine(QPointF(FLayout.Analog.left(), Y), QPointF(FLayout.Analog.right(), Y));
        }
    }

    std::vector<double> ValueTicks() const {
        // One tick for about three font heights, which leaves space between labels. The grid and
        // the axis both call this, so their ticks agree.
        return ChooseValueTicks(FLeast, FMost,
                                std::max(2, FLayout.Analog.height() / (3 * FMetrics.FontPx)));
    }

    void DrawDisconnections() {
        QPainter& P = *FPainter;
        P.setFont(PlotFont(FMetrics.FontPx - 1));
        const QFontMetrics Font = P.fontMetrics();
        const QString Caption = QStringLiteral("disconnected");
        for (const TTimeSpan& Span : FindDisconnections(FRecording, FTimes)) {
            // Rounds outwards and keeps at least two pixels, so a brief disconnection still shows:
            // 300.2 to 300.7 becomes left 300, width 2.
            const int Left = static_cast<int>(std::floor(XOf(Span.From)));
            const int Width = std::max(2, static_cast<int>(std::ceil(XOf(Span.To))) - Left);
            for (const QRect& Panel : {FLayout.Analog, FLayout.Pins})
                P.fillRect(QRect(Left, Panel.top(), Width, Panel.height()),
                           QColor(PlotDisconnectedColour));
            // The caption appears only where the band is wide enough for it with 8 pixels to
            // spare.
            if (Font.horizontalAdvance(Caption) + 8 <= Width) {
                P.setPen(QColor(DisconnectedText));
                P.drawText(QRect(Left, FLayout.Analog.top() + 4, Width, Font.height()),
                           Qt::AlignHCenter | Qt::AlignTop, Caption);
            }
        }
    }

    void DrawPins() {
        QPainter& P = *FPainter;
        const TPinColumns Pins = DecimatePins(FRecording, FTimes, Columns());
        const int Left = FLayout.Pins.left();
        for (std::size_t Entry = 0; Entry < Pins.size(); ++Entry) {
            const QRect& Row = FLayout.PinRows[Entry];
            // The band takes two thirds of the row, centred: a row 16 high gets a band of 10 that
            // starts 3 below its top. Off is a thin line through the row's middle, so the two
            // differ in shape as well as colour.
            const int BandHeight = std::max(2, Row.height() * 2 / 3);
            const int BandTop = Row.top() + (Row.height() - BandHeight) / 2;
            const int OffHeight = std::max(2, FMetrics.LineWidth);
            const int OffTop = Row.top() + (Row.height() - OffHeight) / 2;
            const std::vector<uint8_t>& Seen = Pins[Entry];
            // Runs of columns that look the same: on (at any time in the column), off, unknown.
            for (int Start = 0; Start < Columns();) {
                // On wins in a column that saw both, so a short pulse is not lost. Columns seen as
                // 2, 3, 1, 1, 0 give a band two wide, a thin line two wide, then nothing.
                const bool On = (Seen[static_cast<std::size_t>(Start)] & PinSeenOn) != 0;
                const bool Off = !On && Seen[static_cast<std::size_t>(Start)] == PinSeenOff;
                int End = Start + 1;
                while (End < Columns()) {
                    const uint8_t Next = Seen[static_cast<std::size_t>(End)];
                    const bool NextOn = (Next & PinSeenOn) != 0;
                    // Off matters only when neither column is on, as an on column may carry the
                    // off bit too.
                    if (NextOn != On || (!NextOn && (Next == PinSeenOff) != Off))
                        break;
                    ++End;
                }
                if (On)
                    P.fillRect(QRect(Left + Start, BandTop, End - Start, BandHeight),
                               QColor(PlotPinOnColour));
                else if (Off)
                    P.fillRect(QRect(Left + Start, OffTop, End - Start, OffHeight), QColor(PinOff));
                Start = End;
            }
        }
    }

    void DrawReadings() {
        QPainter& P = *FPainter;
        // The clip and the antialiasing must not reach DrawAxes, which draws outside the panel and
        // wants sharp lines.
        P.save();
        P.setClipRect(FLayout.Analog);
        P.setRenderHint(QPainter::Antialiasing);
        // The centre of a column, since spans carry whole column numbers.
        const double Left = FLayout.Analog.left() + 0.5;
        for (int Reading = 0; Reading < 6; ++Reading) {
            QPen Pen(QColor(PlotReadingColours[static_cast<std::size_t>(Reading)]),
                     FMetrics.LineWidth);
            Pen.setCapStyle(Qt::RoundCap);
            Pen.setJoinStyle(Qt::RoundJoin);
            P.setPen(Pen);
            // One polyline per run, so no line is drawn across a disconnection or a missing
            // reading.
            for (const TColumnRun& Run : DecimateReading(FRecording, FTimes, Reading, Columns())) {
                QPolygonF Line;
                // A column adds four points at the most.
                Line.reserve(static_cast<qsizetype>(Run.size() * 4));
                for (const TColumnSpan& Span : Run) {
                    const double X = Left + Span.Column;
                    Line << QPointF(X, YOf(Span.First));
                    // Goes through the extremes at the same X, which gives a vertical stroke.
                    // First 5, Least 3, Most 9 and Last 7 draw 5, 3, 9, 7; a column where the
                    // value did not change adds a single point.
                    if (Span.Least != Span.Most) {
                        Line << QPointF(X, YOf(Span.Least)) << QPointF(X, YOf(Span.Most));
                    }
                    if (Span.Last != Span.First || Span.Least != Span.Most)
                        Line << QPointF(X, YOf(Span.Last));
                }
                // A polyline needs two points to show anything, so a lone value is drawn as a dot,
                // round because of the pen's cap.
                if (Line.size() == 1)
                    P.drawPoint(Line.front());
                else
                    P.drawPolyline(Line);
            }
        }
        P.restore();
    }

    void DrawAxes(const std::vector<TAxisTick>& TimeTicks) {
        QPainter& P = *FPainter;
        const int Font = FMetrics.FontPx;
        P.setPen(QPen(QColor(Frame), 1));
        P.setBrush(Qt::NoBrush);
        // With a one-pixel pen, drawRect covers one pixel more than the rectangle's width and
        // height, so both are reduced to stay inside the panel.
        P.drawRect(FLayout.Analog.adjusted(0, 0, -1, -1));
        P.drawRect(FLayout.Pins.adjusted(0, 0, -1, -1));

        P.setFont(PlotFont(Font));
        const QFontMetrics Metrics = P.fontMetrics();
        const int TickLength = std::max(4, Font / 3);
        // QRect::bottom() is the last row inside the rectangle; this is the first one below it.
        const int Bottom = FLayout.Pins.bottom() + 1;
        for (const TAxisTick& Tick : TimeTicks) {
            const int X = static_cast<int>(std::floor(XOf(Tick.At)));
            P.setPen(QPen(QColor(Frame), 1));
            P.drawLine(X, Bottom, X, Bottom + TickLength);
            P.drawLine(X, FLayout.Analog.bottom(), X, FLayout.Analog.bottom() - TickLength);
            P.setPen(QColor(TextColour));
            const int Width = Metrics.horizontalAdvance(Tick.Label);
            // Twice the label's width, centred on the tick, so the text has slack on both sides.
            P.drawText(QRect(X - Width, Bottom + TickLength, 2 * Width, Metrics.height()),
                       Qt::AlignHCenter | Qt::AlignTop, Tick.Label);
        }
        // The axis caption goes one text line below the tick labels, in the space
        // LayOutRecordingPlot leaves at the bottom.
        P.drawText(QRect(FLayout.Pins.left(), Bottom + TickLength + Metrics.height(),
                         FLayout.Pins.width(), Metrics.height() + Font / 2),
                   Qt::AlignHCenter | Qt::AlignBottom, DescribeTimeAxis(FTimes));

        const int LabelRight = FLayout.Analog.left() - TickLength - Font / 3;
        for (const double Value : ValueTicks()) {
            const int Y = static_cast<int>(std::floor(YOf(Value)));
            P.setPen(QPen(QColor(Frame), 1));
            P.drawLine(FLayout.Analog.left() - TickLength, Y, FLayout.Analog.left(), Y);
            P.setPen(QColor(TextColour));
            // Seven significant digits show a board reading in full and hide the rounding noise of
            // fractional ticks.
            P.drawText(QRect(0, Y - Metrics.height() / 2, LabelRight, Metrics.height()),
                       Qt::AlignRight | Qt::AlignVCenter, QString::number(Value, 'g', 7));
        }
        P.save();
        // Moves the origin to the panel's middle height and turns it, so that x runs up the image
        // and the caption reads from bottom to top. The rectangle is centred on that origin.
        P.translate(FMetrics.Margin, FLayout.Analog.center().y());
        P.rotate(-90);
        P.drawText(
            QRect(-FLayout.Analog.height() / 2, 0, FLayout.Analog.height(), Metrics.height()),
            Qt::AlignCenter, QStringLiteral("analog reading"));
        P.restore();

        const int RowHeight = FLayout.PinRows[0].height();
        // Shrinks the names to four fifths of a row, though not below 8 pixels: a row 16 high gets
        // 12. The upper limit is valid because the font is at least 10.
        P.setFont(PlotFont(std::clamp(RowHeight * 4 / 5, 8, Font)));
        for (std::size_t Entry = 0; Entry < FLayout.PinRows.size(); ++Entry) {
            const QRect& Row = FLayout.PinRows[Entry];
            // Three rows tall and centred on the row, so a name taller than its row is not cut
            // off.
            P.drawText(
                QRect(0, Row.top() - RowHeight, FLayout.Pins.left() - Font / 2, 3 * RowHeight),
                Qt::AlignRight | Qt::AlignVCenter, QLatin1String(PinNames[Entry]));
        }
    }

    void DrawTitleAndLegend() {
        QPainter& P = *FPainter;
        const int Font = FMetrics.FontPx;
        P.setPen(QColor(TextColour));
        P.setFont(PlotFont(Font * 5 / 4, QFont::Bold));
        const int TitleTop = FMetrics.Margin;
        P.drawText(QRect(FLayout.Analog.left(), TitleTop, FLayout.Analog.width(),
                         P.fontMetrics().height()),
                   Qt::AlignLeft | Qt::AlignVCenter, Title());

        P.setRenderHint(QPainter::Antialiasing);
        P.setFont(PlotFont(Font));
        const QFontMetrics Metrics = P.fontMetrics();
        // The legend's centre line, just above the analog panel and below the title.
        const int Middle = FLayout.Analog.top() - Metrics.height() * 3 / 4;
        const int Sample = 2 * Font;
        int X = FLayout.Analog.left();
        // Draws at X and moves X past the text, so the order of the calls is the order of the
        // legend from left to right.
        const auto Label = [&](const QString& Text) {
            P.setPen(QColor(TextColour));
            const int Width = Metrics.horizontalAdvance(Text);
            P.drawText(QRect(X, Middle - Metrics.height() / 2, Width + 2, Metrics.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, Text);
            X += Width + 3 * Font / 2;
        };
        for (int Reading = 0; Reading < 6; ++Reading) {
            // A little thicker than the plotted line, so the colour is easier to tell in a short
            // sample.
            QPen Pen(QColor(PlotReadingColours[static_cast<std::size_t>(Reading)]),
                     FMetrics.LineWidth + 1);
            Pen.setCapStyle(Qt::RoundCap);
            P.setPen(Pen);
            P.drawLine(QPointF(X, Middle), QPointF(X + Sample, Middle));
            X += Sample + Font / 2;
            Label(QStringLiteral("A%1").arg(Reading));
        }
        X += Font;
        // Built at x 0 and shifted to the current X where it is used.
        const QRect Swatch(0, Middle - Font / 2, Sample, Font);
        P.fillRect(Swatch.translated(X, 0), QColor(PlotPinOnColour));
        X += Sample + Font / 2;
        Label(QStringLiteral("pin on"));
        P.fillRect(QRect(X, Middle - 1, Sample, 3), QColor(PinOff));
        X += Sample + Font / 2;
        Label(QStringLiteral("pin off"));
        P.fillRect(Swatch.translated(X, 0), QColor(PlotDisconnectedColour));
        // The outline sets this pale sample apart from the background.
        P.setPen(QPen(QColor(Frame), 1));
        P.drawRect(Swatch.translated(X, 0));
        X += Sample + Font / 2;
        Label(QStringLiteral("disconnected"));
    }

    QString Title() const {
        qsizetype Lines = 0;
        qsizetype Disconnections = 0;
        for (const TRecordedEvent& Event : FRecording.Events) {
            // Adds a bool, 1 for an event that carries a reading, so connected and disconnected
            // rows do not count as lines.
            Lines +=
                Event.Event == TRecordingEvent::Line || Event.Event == TRecordingEvent::BadReport;
            Disconnections += Event.Event == TRecordingEvent::Disconnected;
        }
        // Fixes the digit grouping whatever the system's language: 12345 is written as "12,345".
        const QLocale English(QLocale::English);
        QString Title = QStringLiteral("Board recording: %1 lines").arg(English.toString(Lines));
        // The other axes have no date to show. The times are the axis's ends, so they include any
        // widening of a very short recording.
        if (FTimes.Axis == TTimeAxis::Clock && !FRecording.Events.empty()) {
            const auto Local = [](double At) {
                return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(At)))
                    .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            };
            Title += QStringLiteral(" from %1 to %2").arg(Local(FTimes.First), Local(FTimes.Last));
        }
        if (Disconnections > 0)
            Title +=
                QStringLiteral(", disconnected %1 %2")
                    .arg(Disconnections)
                    .arg(Disconnections == 1 ? QStringLiteral("time") : QStringLiteral("times"));
        return Title;
    }

    // Held by reference: the recording must outlive this object.
    const TRecording& FRecording;
    QSize FSize;
    TMetrics FMetrics;
    TRecordingPlotLayout FLayout;
    TPlotTimes FTimes;
    QImage FImage;
    // Points at a local of Draw, so it can be used only while Draw runs.
    QPainter* FPainter = nullptr;
    double FLeast = 0;
    double FMost = BoardFullScale;
};

} // namespace

// At 1600 x 900 the analog panel starts at 98, 67 and is 1471 x 360; the pin panel starts at 442
// and is 391 high.
TRecordingPlotLayout LayOutRecordingPlot(QSize Size) {
    const TMetrics Metrics = MetricsFor(Size);
    const int Font = Metrics.FontPx;
    const int Line = Font * 3 / 2;
    // Room for the rotated caption and then for the value labels and pin names.
    const int Left = Metrics.Margin + Line + 4 * Font;
    const int Right = Size.width() - Metrics.Margin - Font;
    // Two text lines for the title and the legend; the bottom keeps two for the tick labels and
    // the axis caption.
    const int Top = Metrics.Margin + 2 * Line + Font / 2;
    const int Bottom = Size.height() - Metrics.Margin - 2 * Line - Font / 2;
    const int Gap = Font;
    // An image too small for the borders gets empty panels instead of negative sizes, and Draw
    // then stops at the background.
    const int Height = std::max(0, Bottom - Top - Gap);
    const int Width = std::max(0, Right - Left);
    const int AnalogHeight = Height * 48 / 100;

    TRecordingPlotLayout Layout;
    Layout.Analog = QRect(Left, Top, Width, AnalogHeight);
    Layout.Pins = QRect(Left, Top + AnalogHeight + Gap, Width, Height - AnalogHeight);
    // Offset 24 lies one past the last row and comes to 25: 24 rows and two half-row gaps. A panel
    // 391 high thus gives rows of 15.64.
    const double RowHeight = Layout.Pins.height() / PinRowOffset(24);
    for (int Index = 0; Index < 24; ++Index) {
        const int RowTop =
            Layout.Pins.top() + static_cast<int>(std::lround(PinRowOffset(Index) * RowHeight));
        // Rounds the lower edge by the same rule as the next row's top, so rows within a group
        // meet without a gap or overlap, where rounded heights would drift.
        const int RowBottom = Layout.Pins.top() +
                              static_cast<int>(std::lround((PinRowOffset(Index) + 1) * RowHeight));
        Layout.PinRows[static_cast<std::size_t>(Index)] =
            QRect(Left, RowTop, Width, std::max(1, RowBottom - RowTop));
    }
    return Layout;
}

QImage DrawRecordingPlot(const TRecording& Recording, QSize Size) {
    // A null image, returned before any painter is set up on one without pixels.
    if (Size.isEmpty())
        return {};
    return TPlotPainter(Recording, Size).Draw();
}

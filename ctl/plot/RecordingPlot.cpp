/*
 * Paints reduced recording columns as a picture, one plot column to one pixel column of the
 * panels. A size is first turned into metrics and then into a layout, and the painter's areas and
 * drawing methods take their places from these two. A scale, worked out once from the columns, is
 * then handed to the panels and to both axes, so that grid lines, ticks and labels agree. The
 * parts clip themselves to their own areas, so a growing plot can redraw some of them and leave
 * the rest. Inside the panels the order matters: later layers cover earlier ones.
 */
#include "ctl/plot/RecordingPlot.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QLineF>
#include <QLocale>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr QRgb Ground = 0xFFFFFFFF;
constexpr QRgb TextColour = 0xFF202020;
constexpr QRgb Frame = 0xFF5A5A5A;
constexpr QRgb Grid = 0xFFDCDCDC;
constexpr QRgb RowStripe = 0xFFF4F4F4;
constexpr QRgb PinOff = 0xFFB4B4B4;
constexpr QRgb DisconnectedText = 0xFF8A1C12;
// Equal to the default Most of TValueAxis, which ChooseValueAxis returns for readings within this
// limit; the two must change together.
constexpr int BoardFullScale = 1023;
// Indexed by pin entry, in the order of PinRows and of a column's Pins. The groups start at
// entries 14 and 22, the numbers that PinRowOffset and DrawValueAxis use as well.
constexpr const char* PinNames[] = {"D0", "D1", "D2",  "D3",  "D4",  "D5",  "D6", "D7",
                                    "D8", "D9", "D10", "D11", "D12", "D13", "P0", "P1",
                                    "P2", "P3", "P4",  "P5",  "P6",  "P7",  "R0", "R1"};

// Sized in pixels, not points, so the text keeps its proportion to the layout whatever the
// resolution of the paint device. The style hint picks another sans serif where the named family
// is absent. Measuring and drawing both take their fonts from here, so measured widths hold for
// the text drawn.
QFont PlotFont(int PixelSize, QFont::Weight Weight = QFont::Normal) {
    QFont Font(QStringLiteral("DejaVu Sans"));
    Font.setStyleHint(QFont::SansSerif);
    Font.setPixelSize(PixelSize);
    Font.setWeight(Weight);
    return Font;
}

// Rounds to the nearest millisecond instead of cutting the fraction off. UtcMs must be a number:
// llround of a NaN has no defined result.
QDateTime LocalTime(double UtcMs) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(UtcMs)));
}

// Top of pin row Index in row heights: the three groups apart by half a row.
double PinRowOffset(int Index) {
    // Row 13 starts at 13, row 14 at 14.5 and row 22 at 23. Index 24, one past the last row, gives
    // 25, the height of the whole panel in rows.
    return Index + (Index >= 14 ? 0.5 : 0.0) + (Index >= 22 ? 0.5 : 0.0);
}

TPlotTimes TimesOf(const TColumnAxis& Axis) {
    TPlotTimes Times;
    Times.Axis = Axis.Axis;
    Times.First = Axis.First();
    Times.Last = Axis.Last();
    return Times;
}

// Draws with the painter's clip set to Area, and gives the painter back as it was.
class TClippedTo {
public:
    // The save comes before the clip, so the restore undoes the clip along with the pen, font,
    // translation and render hints set meanwhile. Intersecting keeps an outer clip in force:
    // DrawReadings clips inside DrawColumns and must not paint beyond the columns being redrawn.
    TClippedTo(QPainter& P, const QRect& Area) : FPainter(P) {
        FPainter.save();
        FPainter.setClipRect(Area, Qt::IntersectClip);
    }
    ~TClippedTo() { FPainter.restore(); }
    // A copy would restore the painter a second time and undo a state saved by someone else.
    TClippedTo(const TClippedTo&) = delete;
    TClippedTo& operator=(const TClippedTo&) = delete;

private:
    QPainter& FPainter;
};

} // namespace

QString PlotTitle(const TPlotColumns& Columns) {
    const uint64_t Lines = Columns.Lines();
    const uint64_t Disconnections = Columns.Disconnections();
    const QLocale English(QLocale::English);
    // The fixed English locale groups digits the same way on any system: 1234 becomes 1,234.
    QString Title = QStringLiteral("Board recording: %1 lines")
                        .arg(English.toString(static_cast<qulonglong>(Lines)));
    const TColumnAxis& Axis = Columns.Axis();
    // The span is named only on a clock axis, and only once Latest is a number. The end repeats
    // the date only when it falls on another day than the start.
    if (Axis.Axis == TTimeAxis::Clock && !std::isnan(Columns.Latest())) {
        const QDateTime First = LocalTime(Axis.First());
        const QDateTime Last = LocalTime(Axis.Last());
        const QString DateAndTime = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        Title += QStringLiteral(" from %1 to %2")
                     .arg(First.toString(DateAndTime),
                          Last.toString(Last.date() == First.date() ? QStringLiteral("HH:mm:ss")
                                                                    : DateAndTime));
    }
    if (Disconnections > 0)
        Title += QStringLiteral(", disconnected %1 %2")
                     .arg(Disconnections)
                     .arg(Disconnections == 1 ? QStringLiteral("time") : QStringLiteral("times"));
    return Title;
}

int PlotColumnsFor(QSize Size) {
    // Either side being too short is enough to refuse the size, so 2000 x 200 throws as well.
    if (Size.width() < MinimumPlotSize.width() || Size.height() < MinimumPlotSize.height())
        throw std::invalid_argument(
            QStringLiteral("a plot needs at least %1 x %2 pixels, not %3 x %4")
                .arg(MinimumPlotSize.width())
                .arg(MinimumPlotSize.height())
                .arg(Size.width())
                .arg(Size.height())
                .toStdString());
    return LayOutRecordingPlot(Size).Analog.width();
}

// With no readings, or with all of them in 0 to 1023, the default axis stands. Otherwise the range
// is widened by a twentieth at each end: 1000 to 1200 gives 990 to 1210.
TValueAxis ChooseValueAxis(const TPlotColumns& Columns) {
    const std::optional<std::pair<int32_t, int32_t>> Range = Columns.ValueRange();
    if (!Range || (Range->first >= 0 && Range->second <= BoardFullScale))
        return {};
    // The cast comes before the subtraction, which could overflow in 32 bits. The pad is at least
    // 1, so readings that are all 2000 give 1999 to 2001 and YOf never divides by zero.
    const double Pad = std::max(1.0, (static_cast<double>(Range->second) - Range->first) * 0.05);
    return {Range->first - Pad, Range->second + Pad};
}

// The tighter side sets the scale. For 800 x 450 it is 0.5: the font would be 8 px and is held at
// 10, the line would be 1 px and is held at 2, and the margin is 8.
TPlotPainter::TMetrics TPlotPainter::MetricsFor(QSize Size) {
    TMetrics Metrics;
    Metrics.Scale = std::max(0.25, std::min(Size.width() / 1600.0, Size.height() / 900.0));
    Metrics.FontPx = std::max(10, static_cast<int>(std::lround(15 * Metrics.Scale)));
    Metrics.LineWidth = std::max(2, static_cast<int>(std::lround(2 * Metrics.Scale)));
    Metrics.Margin = std::max(6, static_cast<int>(std::lround(16 * Metrics.Scale)));
    return Metrics;
}

TPlotPainter::TPlotPainter(QSize Size)
    : FSize(Size), FMetrics(MetricsFor(Size)), FLayout(LayOutRecordingPlot(Size)) {
    // Called only for its exception; the width it returns is dropped. The layout has been worked
    // out by then even for a size that is too small, which is why LayOutRecordingPlot keeps its
    // widths and heights from going negative.
    PlotColumnsFor(Size);
    const QFontMetrics Metrics(PlotFont(FMetrics.FontPx));
    const int Label = Metrics.horizontalAdvance(QStringLiteral("00:00:00.000"));
    // Each tick is given the width of a full label plus two font sizes of space. Were the label 90
    // px wide at font size 15, a panel of 1471 px would take 12 ticks.
    FMaxTimeTicks = std::max(2, FLayout.Analog.width() / (Label + 2 * FMetrics.FontPx));
    // The legend's row, its text centred on Middle (DrawLegend), above the value axis's topmost
    // label.
    const int Middle = FLayout.Analog.top() - Metrics.height() * 3 / 4;
    // With a text height of 18 and the panel's top at 67, Middle is 54, Top is 44 and the height
    // 19. The legend then takes rows 44 to 62, and the value axis's area starts at 63.
    const int Top = Middle - Metrics.height() / 2 - 1;
    FLegendArea = QRect(0, Top, FSize.width(), FLayout.Analog.top() - Metrics.height() / 4 - Top);
}

int TPlotPainter::Reach() const {
    return FMetrics.LineWidth / 2 + 2;
}

QRect TPlotPainter::PanelsArea() const {
    // QRect's bottom is its last row, not the edge below it, hence the 1 added here and in the
    // areas that follow.
    return QRect(FLayout.Analog.left(), FLayout.Analog.top(), FLayout.Analog.width(),
                 FLayout.Pins.bottom() + 1 - FLayout.Analog.top());
}

QRect TPlotPainter::ValueAxisArea() const {
    return QRect(0, LegendArea().bottom() + 1, FLayout.Analog.left(),
                 FLayout.Pins.bottom() - LegendArea().bottom());
}

QRect TPlotPainter::TitleArea() const {
    return QRect(0, 0, FSize.width(), LegendArea().top());
}

QRect TPlotPainter::LegendArea() const {
    return FLegendArea;
}

QRect TPlotPainter::TimeAxisArea() const {
    return QRect(0, FLayout.Pins.bottom() + 1, FSize.width(),
                 FSize.height() - FLayout.Pins.bottom() - 1);
}

// Columns are pixel offsets from the panels' left edge, with To left out. The height takes in the
// gap between the panels, so redrawn columns clear that too.
QRect TPlotPainter::ColumnsArea(int From, int To) const {
    const QRect Panels = PanelsArea();
    return QRect(Panels.left() + From, Panels.top(), To - From, Panels.height());
}

double TPlotPainter::YOf(const TValueAxis& Values, double Value) const {
    // From the panel's bottom row (Least) to its top row (Most).
    const QRect& Panel = FLayout.Analog;
    // The height less 1 puts both ends on rows of the panel. In a panel of rows 67 to 426, value 0
    // falls on 426 and 1023 on 426 - 359 = 67.
    return Panel.bottom() -
           (Value - Values.Least) / (Values.Most - Values.Least) * (Panel.height() - 1);
}

// Parts of one picture must share one result. If the value axis or the ticks differ from those
// last drawn, parts drawn to the old scale no longer match the new ones.
TPlotScale TPlotPainter::ScaleOf(const TPlotColumns& Columns) const {
    return {ChooseValueAxis(Columns),
            ChooseTimeTicks(TimesOf(Columns.Axis()), FMaxTimeTicks, &FTickLabels)};
}

// Allows about one tick for three font sizes of height: 360 px at font size 15 gives 8. Grid and
// labels both come through here, so they stand at the same values.
std::vector<double> TPlotPainter::ValueTicks(const TValueAxis& Values) const {
    return ChooseValueTicks(Values.Least, Values.Most,
                            std::max(2, FLayout.Analog.height() / (3 * FMetrics.FontPx)));
}

void TPlotPainter::DrawAll(QPainter& P, const TPlotColumns& Columns) const {
    const TPlotScale Scale = ScaleOf(Columns);
    // Paints the right margin and the row above the panels, which no part covers.
    P.fillRect(QRect(QPoint(0, 0), FSize), QColor(Ground));
    DrawColumns(P, Columns, Scale, 0, Columns.Count());
    DrawValueAxis(P, Scale);
    DrawTitle(P, PlotTitle(Columns));
    DrawLegend(P);
    DrawTimeAxis(P, Columns, Scale);
}

void TPlotPainter::DrawColumns(QPainter& P, const TPlotColumns& Columns, const TPlotScale& Scale,
                               int From, int To) const {
    const TValueAxis& Values = Scale.Values;
    // Callers may ask for columns beyond either end. The helpers below index Columns with From and
    // To directly, so they rely on this clamping.
    From = std::max(From, 0);
    To = std::min(To, Columns.Count());
    if (From >= To)
        return;
    const QRect Area = ColumnsArea(From, To);
    const TClippedTo Clip(P, Area);
    P.fillRect(Area, QColor(Ground));
    for (int Row = 0; Row < 24; Row += 2)
        P.fillRect(FLayout.PinRows[static_cast<std::size_t>(Row)].intersected(Area),
                   QColor(RowStripe));
    const std::vector<TAxisTick>& Ticks = Scale.Ticks;
    const TColumnAxis& Axis = Columns.Axis();
    P.setPen(QPen(QColor(Grid), 1));
    for (const TAxisTick& Tick : Ticks) {
        const double X = std::floor(FLayout.Analog.left() + Axis.CoordinateOf(Tick.At)) + 0.5;
        P.drawLine(QPointF(X, FLayout.Analog.top()), QPointF(X, FLayout.Analog.bottom()));
        P.drawLine(QPointF(X, FLayout.Pins.top()), QPointF(X, FLayout.Pins.bottom()));
    }
    for (const double Value : ValueTicks(Values)) {
        const double Y = std::floor(YOf(Values, Value)) + 0.5;
        P.drawLine(QPointF(FLayout.Analog.left(), Y), QPointF(FLayout.Analog.right(), Y));
    }
    // The shading is opaque and hides the grid, so it has to come before the pins and readings,
    // which stay visible over it.
    DrawAway(P, Columns, From, To);
    DrawPins(P, Columns, From, To);
    DrawReadings(P, Columns, Values, From, To);

    P.setPen(QPen(QColor(Frame), 1));
    P.setBrush(Qt::NoBrush);
    // A rectangle outlined with a 1 px pen comes out one pixel wider and taller than its size.
    // Without the cut its right and bottom edges would fall outside the panel.
    P.drawRect(FLayout.Analog.adjusted(0, 0, -1, -1));
    P.drawRect(FLayout.Pins.adjusted(0, 0, -1, -1));
    const int TickLength = std::max(4, FMetrics.FontPx / 3);
    for (const TAxisTick& Tick : Ticks) {
        const int X =
            static_cast<int>(std::floor(FLayout.Analog.left() + Axis.CoordinateOf(Tick.At)));
        P.drawLine(X, FLayout.Analog.bottom(), X, FLayout.Analog.bottom() - TickLength);
    }
}

void TPlotPainter::DrawAway(QPainter& P, const TPlotColumns& Columns, int From, int To) const {
    const QString Caption = QStringLiteral("disconnected");
    const int Left = FLayout.Analog.left();
    const QRect Area = ColumnsArea(From, To);
    // The scan starts at column 0, not at From, because a run's true start and length decide its
    // width and the place of its caption. Parts drawn separately then show the same caption in the
    // same place.
    for (int Start = 0; Start < Columns.Count();) {
        if (!Columns[Start].Disconnected) {
            ++Start;
            continue;
        }
        int End = Start + 1;
        while (End < Columns.Count() && Columns[End].Disconnected)
            ++End;
        // A short time away is drawn two columns wide, to be seen.
        const int Width = std::max(2, End - Start);
        // Tests the drawn width, not the run's own. A single column away at 9 is drawn over 9 and
        // 10, so a part starting at column 10 must still paint its share.
        if (Start + Width > From && Start < To) {
            for (const QRect& Panel : {FLayout.Analog, FLayout.Pins})
                P.fillRect(
                    QRect(Left + Start, Panel.top(), Width, Panel.height()).intersected(Area),
                    QColor(PlotDisconnectedColour));
            P.setFont(PlotFont(FMetrics.FontPx - 1));
            const QFontMetrics Font = P.fontMetrics();
            // Leaves 4 px free on each side; a run too narrow for the caption is shaded without
            // it.
            if (Font.horizontalAdvance(Caption) + 8 <= Width) {
                P.setPen(QColor(DisconnectedText));
                P.drawText(QRect(Left + Start, FLayout.Analog.top() + 4, Width, Font.height()),
                           Qt::AlignHCenter | Qt::AlignTop, Caption);
            }
        }
        // Goes on from the run's real end, not its drawn one, so a widened run does not hide the
        // start of another.
        Start = End;
    }
}

void TPlotPainter::DrawPins(QPainter& P, const TPlotColumns& Columns, int From, int To) const {
    const int Left = FLayout.Pins.left();
    for (std::size_t Entry = 0; Entry < FLayout.PinRows.size(); ++Entry) {
        const QRect& Row = FLayout.PinRows[Entry];
        const int BandHeight = std::max(2, Row.height() * 2 / 3);
        const int BandTop = Row.top() + (Row.height() - BandHeight) / 2;
        const int OffHeight = std::max(2, FMetrics.LineWidth);
        const int OffTop = Row.top() + (Row.height() - OffHeight) / 2;
        // Runs of columns that look the same: on (at any time in the column), off, unknown.
        for (int Start = From; Start < To;) {
            const uint8_t Seen = Columns[Start].Pins[Entry];
            // On wins when a column saw both states, so a short pulse is not lost. Off needs the
            // value to be exactly PinSeenOff; anything else without the on bit counts as unknown
            // and is left blank.
            const bool On = (Seen & PinSeenOn) != 0;
            const bool Off = !On && Seen == PinSeenOff;
            int End = Start + 1;
            while (End < To) {
                const uint8_t Next = Columns[End].Pins[Entry];
                const bool NextOn = (Next & PinSeenOn) != 0;
                // Two columns that are on match whatever their other bits are. Only when neither
                // is on does off against unknown split the run.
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

void TPlotPainter::DrawReadings(QPainter& P, const TPlotColumns& Columns, const TValueAxis& Values,
                                int From, int To) const {
    // Keeps thick lines at the axis's ends out of the gap and the pins panel. Its end also takes
    // back the translation and antialiasing, which the frame drawn afterwards must not inherit.
    const TClippedTo Clip(P, FLayout.Analog);
    P.setRenderHint(QPainter::Antialiasing);
    // Each line at the place of its columns counted from the axis's Base, moved into the panel
    // by a whole number of pixels: a line is then drawn the same way wherever the picture has
    // moved it to (one drawn at another place would differ by a shade along its edges).
    const auto First = static_cast<double>(Columns.Axis().FirstColumn);
    // With FirstColumn 5000 and the panel's left at 98, column 3 is drawn at 5003 and moved by
    // 98.5 - 5000 to 101.5, the centre of its pixel.
    P.translate(FLayout.Analog.left() + 0.5 - First, 0);
    // Only the lines that reach the columns drawn.
    const int Reach = this->Reach();
    for (std::size_t Reading = 0; Reading < PlotReadingColours.size(); ++Reading) {
        // Square caps: QPainter's raster engine draws such lines itself, a hundred times faster
        // than it strokes a round cap's arcs, which at 15 frames a second were most of the live
        // plot's work. Separate short lines rather than one polyline: the stroker of a polyline
        // that folds over itself in every column costs seconds. Each line by itself: QPainter
        // takes the lines of one call 16 at a time as one path, whose overlaps it draws once.
        QPen Pen(QColor(PlotReadingColours[Reading]), FMetrics.LineWidth);
        Pen.setCapStyle(Qt::SquareCap);
        P.setPen(Pen);
        int Before = -1;
        // Goes through all the columns, since the line into the part drawn may start at a known
        // column far to its left. Unknown columns leave Before as it is, so a joined line spans
        // them.
        for (int Column = 0; Column < Columns.Count(); ++Column) {
            const TReadingColumn& Span = Columns[Column].Readings[Reading];
            if (!Span.Known)
                continue;
            const double X = First + Column;
            // Keeps a line that crosses the part even when both its ends lie outside. For columns
            // 50 to 59 and a reach of 3, the right end must be at 47 or later and the left end at
            // 62 or earlier.
            if (Before >= 0 && Span.Joined && Column + Reach >= From && Before - Reach < To) {
                const TReadingColumn& Last = Columns[Before].Readings[Reading];
                P.drawLine(
                    QLineF(First + Before, YOf(Values, Last.Last), X, YOf(Values, Span.First)));
            }
            if (Column + Reach >= From && Column - Reach < To)
                P.drawLine(QLineF(X, YOf(Values, Span.Least), X, YOf(Values, Span.Most)));
            Before = Column;
        }
    }
}

void TPlotPainter::DrawValueAxis(QPainter& P, const TPlotScale& Scale) const {
    const TValueAxis& Values = Scale.Values;
    const QRect Area = ValueAxisArea();
    const TClippedTo Clip(P, Area);
    P.fillRect(Area, QColor(Ground));
    const int Font = FMetrics.FontPx;
    P.setFont(PlotFont(Font));
    const QFontMetrics Metrics = P.fontMetrics();
    const int TickLength = std::max(4, Font / 3);
    const int LabelRight = FLayout.Analog.left() - TickLength - Font / 3;
    for (const double Value : ValueTicks(Values)) {
        const int Y = static_cast<int>(std::floor(YOf(Values, Value)));
        P.setPen(QPen(QColor(Frame), 1));
        P.drawLine(FLayout.Analog.left() - TickLength, Y, FLayout.Analog.left(), Y);
        P.setPen(QColor(TextColour));
        // Seven significant digits print 1023 in full; a larger value such as 12345678 turns to
        // exponent form.
        P.drawText(QRect(0, Y - Metrics.height() / 2, LabelRight, Metrics.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(Value, 'g', 7));
    }
    const QString Caption = QStringLiteral("analog reading");
    if (Metrics.horizontalAdvance(Caption) <= FLayout.Analog.height()) {
        P.save();
        // After the turn x runs up the picture and y to the right. The box is therefore as wide as
        // the panel is high, centred on the panel's middle, and its text line starts at the
        // margin.
        P.translate(FMetrics.Margin, FLayout.Analog.center().y());
        P.rotate(-90);
        P.drawText(
            QRect(-FLayout.Analog.height() / 2, 0, FLayout.Analog.height(), Metrics.height()),
            Qt::AlignCenter, Caption);
        P.restore();
    }

    const int RowHeight = FLayout.PinRows[0].height();
    // The clamp needs a font size of at least 8 as its upper bound, which MetricsFor ensures with
    // its minimum of 10. A row of 16 px gets a 12 px font.
    P.setFont(PlotFont(std::clamp(RowHeight * 4 / 5, 8, Font)));
    // Rows too thin for a label each are labelled every second or fourth, from each group's
    // first.
    const int LabelHeight = P.fontMetrics().height();
    const int Every = RowHeight >= LabelHeight ? 1 : RowHeight * 2 >= LabelHeight ? 2 : 4;
    for (std::size_t Entry = 0; Entry < FLayout.PinRows.size(); ++Entry) {
        // Counts from the group's own first entry. With every fourth row labelled, D0, D4, D8,
        // D12, P0, P4 and R0 remain.
        const int InGroup = static_cast<int>(Entry) - (Entry >= 22 ? 22 : Entry >= 14 ? 14 : 0);
        if (InGroup % Every != 0)
            continue;
        const QRect& Row = FLayout.PinRows[Entry];
        // The box reaches one row above and one below, so a label taller than its row is still
        // centred on it and not cut off.
        P.drawText(QRect(0, Row.top() - RowHeight, FLayout.Pins.left() - Font / 2, 3 * RowHeight),
                   Qt::AlignRight | Qt::AlignVCenter, QLatin1String(PinNames[Entry]));
    }
}

void TPlotPainter::DrawTimeAxis(QPainter& P, const TPlotColumns& Columns,
                                const TPlotScale& Scale) const {
    const QRect Area = TimeAxisArea();
    const TClippedTo Clip(P, Area);
    P.fillRect(Area, QColor(Ground));
    const int Font = FMetrics.FontPx;
    P.setFont(PlotFont(Font));
    const QFontMetrics Metrics = P.fontMetrics();
    const int TickLength = std::max(4, Font / 3);
    const int Bottom = FLayout.Pins.bottom() + 1;
    const TColumnAxis& Axis = Columns.Axis();
    for (const TAxisTick& Tick : Scale.Ticks) {
        const int X =
            static_cast<int>(std::floor(FLayout.Analog.left() + Axis.CoordinateOf(Tick.At)));
        P.setPen(QPen(QColor(Frame), 1));
        P.drawLine(X, Bottom, X, Bottom + TickLength);
        P.setPen(QColor(TextColour));
        // The reference must be used before the next call of LaidOut, which may empty the map it
        // points into.
        const QStaticText& Label = LaidOut(Tick.Label);
        P.drawStaticText(X - static_cast<int>(std::lround(Label.size().width())) / 2,
                         Bottom + TickLength, Label);
    }
    const QStaticText& Caption = LaidOut(DescribeTimeAxis(TimesOf(Axis)));
    const QSizeF Size = Caption.size();
    // Places the caption by its bottom edge, two text lines and half a font size below the ticks,
    // which keeps it clear of the labels.
    P.drawStaticText(FLayout.Pins.left() +
                         static_cast<int>(std::lround((FLayout.Pins.width() - Size.width()) / 2)),
                     Bottom + TickLength + Metrics.height() + Metrics.height() + Font / 2 -
                         static_cast<int>(std::lround(Size.height())),
                     Caption);
}

// Changes the map although it is const, so one painter must not draw on two threads at once.
// References survive later insertions but not the clearing, which drops all entries together;
// labels still in use are laid out again when next drawn.
const QStaticText& TPlotPainter::LaidOut(const QString& Text) const {
    // A moving picture meets a few new labels a minute: the oldest are not kept for ever.
    if (FLaidOut.size() > 256)
        FLaidOut.clear();
    auto [Found, New] = FLaidOut.try_emplace(Text, Text);
    if (New) {
        // Without this the text could be taken for rich text and its markup interpreted.
        Found->second.setTextFormat(Qt::PlainText);
        Found->second.setPerformanceHint(QStaticText::AggressiveCaching);
        // Prepared for the font DrawTimeAxis sets on its painter. If the two differed, the text
        // would be laid out again on drawing and the widths used for centring would be wrong.
        Found->second.prepare(QTransform(), PlotFont(FMetrics.FontPx));
    }
    return Found->second;
}

void TPlotPainter::DrawTitle(QPainter& P, const QString& Title) const {
    const QRect Area = TitleArea();
    const TClippedTo Clip(P, Area);
    P.fillRect(Area, QColor(Ground));
    const int Right = FSize.width() - FMetrics.Margin;
    P.setPen(QColor(TextColour));
    P.setFont(PlotFont(FMetrics.FontPx * 5 / 4, QFont::Bold));
    const int Left = FLayout.Analog.left();
    // The font must be set before the metrics are asked for, as both the box and the shortening
    // depend on the bold, larger size. A title that is too long ends in an ellipsis at the right
    // margin.
    P.drawText(QRect(Left, FMetrics.Margin, Right - Left, P.fontMetrics().height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               P.fontMetrics().elidedText(Title, Qt::ElideRight, Right - Left));
}

void TPlotPainter::DrawLegend(QPainter& P) const {
    const QRect Area = LegendArea();
    const TClippedTo Clip(P, Area);
    P.fillRect(Area, QColor(Ground));
    const int Font = FMetrics.FontPx;
    const int Right = FSize.width() - FMetrics.Margin;
    const int Left = FLayout.Analog.left();
    P.setRenderHint(QPainter::Antialiasing);
    P.setFont(PlotFont(Font));
    const QFontMetrics Metrics = P.fontMetrics();
    const int Middle = FLayout.Analog.top() - Metrics.height() * 3 / 4;
    const int Sample = 2 * Font;
    const QRect Swatch(0, Middle - Font / 2, Sample, Font);
    // Each item a sample and its label; the items that do not fit in the width are left out.
    int X = Left;
    const auto Item = [&](const QString& Text, const std::function<void(int)>& DrawSample) {
        const int Width = Metrics.horizontalAdvance(Text);
        if (X + Sample + Font / 2 + Width > Right) {
            // Moving X to the edge makes the later items fail the test too, so a short one cannot
            // slip in after a longer one was left out.
            X = Right;
            return;
        }
        DrawSample(X);
        X += Sample + Font / 2;
        P.setPen(QColor(TextColour));
        P.drawText(QRect(X, Middle - Metrics.height() / 2, Width + 2, Metrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, Text);
        X += Width + 3 * Font / 2;
    };
    for (std::size_t Reading = 0; Reading < PlotReadingColours.size(); ++Reading)
        Item(QStringLiteral("A%1").arg(Reading), [&, Colour = PlotReadingColours[Reading]](int At) {
            QPen Pen(QColor(Colour), FMetrics.LineWidth + 1);
            Pen.setCapStyle(Qt::RoundCap);
            P.setPen(Pen);
            P.drawLine(QPointF(At, Middle), QPointF(At + Sample, Middle));
        });
    X += Font;
    Item(QStringLiteral("pin on"),
         [&](int At) { P.fillRect(Swatch.translated(At, 0), QColor(PlotPinOnColour)); });
    Item(QStringLiteral("pin off"),
         [&](int At) { P.fillRect(QRect(At, Middle - 1, Sample, 3), QColor(PinOff)); });
    Item(QStringLiteral("disconnected"), [&](int At) {
        P.fillRect(Swatch.translated(At, 0), QColor(PlotDisconnectedColour));
        P.setPen(QPen(QColor(Frame), 1));
        P.drawRect(Swatch.translated(At, 0));
    });
}

TRecordingPlotLayout LayOutRecordingPlot(QSize Size) {
    const auto Metrics = TPlotPainter::MetricsFor(Size);
    const int Font = Metrics.FontPx;
    const int Line = Font * 3 / 2;
    // Room for the upright caption, one Line wide, and then four font sizes for the value labels
    // and pin names.
    const int Left = Metrics.Margin + Line + 4 * Font;
    const int Right = Size.width() - Metrics.Margin - Font;
    const int Top = Metrics.Margin + 2 * Line + Font / 2;
    const int Bottom = Size.height() - Metrics.Margin - 2 * Line - Font / 2;
    const int Gap = Font;
    const int Height = std::max(0, Bottom - Top - Gap);
    const int Width = std::max(0, Right - Left);
    const int AnalogHeight = Height * 48 / 100;

    TRecordingPlotLayout Layout;
    Layout.Analog = QRect(Left, Top, Width, AnalogHeight);
    Layout.Pins = QRect(Left, Top + AnalogHeight + Gap, Width, Height - AnalogHeight);
    const double RowHeight = Layout.Pins.height() / PinRowOffset(24);
    for (int Index = 0; Index < 24; ++Index) {
        const int RowTop =
            Layout.Pins.top() + static_cast<int>(std::lround(PinRowOffset(Index) * RowHeight));
        // Rounds the edge, not the height, so neighbouring rows in a group share an edge exactly,
        // and rounding errors do not add up down the panel.
        const int RowBottom = Layout.Pins.top() +
                              static_cast<int>(std::lround((PinRowOffset(Index) + 1) * RowHeight));
        Layout.PinRows[static_cast<std::size_t>(Index)] =
            QRect(Left, RowTop, Width, std::max(1, RowBottom - RowTop));
    }
    return Layout;
}

QImage DrawRecordingPlot(const TPlotColumns& Columns, QSize Size) {
    const TPlotPainter Painter(Size);
    // The new image's pixels are not initialised; DrawAll's first fill covers them all.
    QImage Image(Size, QImage::Format_RGB32);
    QPainter P(&Image);
    Painter.DrawAll(P, Columns);
    // Painting ends before the image is returned, so that it is not handed over with a painter
    // still active on it.
    P.end();
    return Image;
}

QImage DrawRecordingPlot(const TRecording& Recording, QSize Size) {
    // The reduction gets the panel's own width, as the painter expects. PlotColumnsFor throws for
    // a small size before any reduction is done.
    return DrawRecordingPlot(ReduceRecording(Recording, PlotColumnsFor(Size)), Size);
}

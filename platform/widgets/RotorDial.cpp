#include "platform/widgets/RotorDial.h"

#include "platform/widgets/WidgetAccessibility.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The needle reaches a new reading in two frames, three quarters of the way in the first: it is
// seen to travel, and each reading costs two repaints. A move of a few degrees goes in one.
constexpr int NeedleTravelFrames = 2;
constexpr double ShortestTravel = 3; // degrees

// The design colours.
const QColor CircleBlue(0xAF, 0xD2, 0xFF);
const QColor ArcBlue(0xE3, 0xEF, 0xFF);
const QColor MarkBlue(0x00, 0x2D, 0x96);
const QColor NeedleBlack(0x00, 0x00, 0x00);
const QColor CentreMaroon(0x80, 0x00, 0x00);

// Widths and radii as fractions of the dial's radius.
constexpr double OuterCircleWidth = 0.03;
constexpr double ArcWidth = 0.03;
constexpr double ArcRadius = 0.84;
constexpr double MajorMarkLength = 0.10;
constexpr double MinorMarkLength = 0.05;
constexpr double NeedleLength = 0.80;
constexpr double OuterCentreRadius = 0.09;
constexpr double InnerCentreRadius = 0.065;

constexpr double NeedleHalfWidth = 0.035;
constexpr double NeedleTail = 0.16;
// Antialiasing reaches a pixel beyond a shape's edge; the text box's pen adds one more.
constexpr int EdgeMargin = 2;
// Qt 6.4's raster engine shares a copy taller than about 96 rows out among threads, whose
// hand-offs cost more than the copy itself: the face is copied in bands below that. A Qt that
// moves the threshold shows in bench_desktop's CPU figures, not in a test.
constexpr int FaceBandRows = 64;
constexpr double ThresholdStart = 25;
constexpr double ThresholdEnd = 100;
constexpr int LabelEvery = 2; // divisions between two scale labels
constexpr int LabelPixelSize = 19;
constexpr int SmallestLabelPixelSize = 8;
constexpr int ValuePixelSize = 10;

double Radians(double Degrees) {
    return Degrees * std::numbers::pi / 180;
}

// The scale runs clockwise from the top: value 0 stands at twelve o'clock, 90 at three.
QPointF PointAt(double Value, double Radius) {
    const double Angle = Radians(Value * 360 / TRotorDial::MaximumValue);
    return {Radius * std::sin(Angle), -Radius * std::cos(Angle)};
}

void PaintFace(QPainter& Painter, double Radius) {
    const double Outer = OuterCircleWidth * Radius;
    QRadialGradient Face(QPointF(0, -0.4 * Radius), 1.4 * Radius);
    Face.setColorAt(0, Qt::white);
    Face.setColorAt(1, CircleBlue);
    Painter.setPen(Qt::NoPen);
    Painter.setBrush(Face);
    Painter.drawEllipse(QPointF(0, 0), Radius - Outer, Radius - Outer);

    Painter.setBrush(Qt::NoBrush);
    Painter.setPen(QPen(CircleBlue, Outer));
    Painter.drawEllipse(QPointF(0, 0), Radius - Outer / 2, Radius - Outer / 2);
    Painter.setPen(QPen(MarkBlue, 2));
    Painter.drawEllipse(QPointF(0, 0), Radius, Radius);
}

void PaintArc(QPainter& Painter, double Radius) {
    const double Arc = ArcRadius * Radius;
    const QRectF Circle(-Arc, -Arc, 2 * Arc, 2 * Arc);
    Painter.setBrush(Qt::NoBrush);
    Painter.setPen(QPen(ArcBlue, ArcWidth * Radius, Qt::SolidLine, Qt::FlatCap));
    Painter.drawEllipse(Circle);
    // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock.
    const auto QtAngle = [](double Value) {
        return static_cast<int>(std::lround((90 - Value * 360 / TRotorDial::MaximumValue) * 16));
    };
    Painter.setPen(QPen(CircleBlue, 2 * ArcWidth * Radius, Qt::SolidLine, Qt::FlatCap));
    Painter.drawArc(Circle, QtAngle(ThresholdStart),
                    QtAngle(ThresholdEnd) - QtAngle(ThresholdStart));
}

void PaintMarks(QPainter& Painter, double Radius) {
    const double Outer = (ArcRadius - ArcWidth) * Radius;
    const int MarkCount = TRotorDial::DivisionCount * TRotorDial::SubDivisionCount;
    for (int Mark = 0; Mark < MarkCount; ++Mark) {
        const bool Major = Mark % TRotorDial::SubDivisionCount == 0;
        const double Value = Mark * TRotorDial::MaximumValue / MarkCount;
        const double Length = (Major ? MajorMarkLength : MinorMarkLength) * Radius;
        Painter.setPen(QPen(MarkBlue, Major ? 2 : 1));
        Painter.drawLine(PointAt(Value, Outer), PointAt(Value, Outer - Length));
    }
}

void PaintLabels(QPainter& Painter, double Radius) {
    const int LabelCount = TRotorDial::DivisionCount / LabelEvery;
    const double Step = TRotorDial::MaximumValue / LabelCount;
    const double MarksEnd = (ArcRadius - ArcWidth - MajorMarkLength - 0.04) * Radius;
    const QString Widest = QString::number(TRotorDial::MaximumValue - Step);

    // The design size, or smaller where the dial is too small for it.
    QFont Font(QStringLiteral("Tahoma"));
    double LabelRadius = 0;
    for (int Size = LabelPixelSize; Size >= SmallestLabelPixelSize; --Size) {
        Font.setPixelSize(Size);
        const QFontMetricsF Metrics(Font);
        const double Extent = std::max(Metrics.horizontalAdvance(Widest), Metrics.height());
        LabelRadius = MarksEnd - Extent / 2;
        const double Room = 2 * LabelRadius * std::sin(Radians(180.0 / LabelCount));
        if (Metrics.horizontalAdvance(Widest) + 4 <= Room)
            break;
    }
    Painter.setFont(Font);
    Painter.setPen(MarkBlue);
    for (int Label = 0; Label < LabelCount; ++Label) {
        const QPointF Centre = PointAt(Label * Step, LabelRadius);
        const QRectF Box(Centre.x() - LabelRadius, Centre.y() - LabelRadius, 2 * LabelRadius,
                         2 * LabelRadius);
        Painter.drawText(Box, Qt::AlignCenter, QString::number(Label * Step));
    }
}

QFont DigitDisplayFont() {
    QFont Font(QStringLiteral("Tahoma"));
    Font.setPixelSize(ValuePixelSize);
    Font.setBold(true);
    return Font;
}

// The box of the text under the centre, around the centre.
QRectF DigitDisplayBox(const QFont& Font, double Radius, const QString& Text) {
    const QFontMetricsF Metrics(Font);
    const double Width = std::max(0.42 * Radius, Metrics.horizontalAdvance(Text) + 8);
    return {-Width / 2, 0.30 * Radius, Width, Metrics.height() + 6};
}

void PaintDigitDisplay(QPainter& Painter, const QFont& Font, const QRectF& Box,
                       const QString& Text) {
    Painter.setPen(QPen(CircleBlue, 1));
    Painter.setBrush(ArcBlue);
    Painter.drawRoundedRect(Box, 3, 3);
    Painter.setFont(Font);
    Painter.setPen(MarkBlue);
    Painter.drawText(Box, Qt::AlignCenter, Text);
}

double NeedleAngle(double Position) {
    return Position * 360 / TRotorDial::MaximumValue;
}

// The pointer's outline at twelve o'clock, around the centre.
QPolygonF NeedleOutline(double Radius) {
    const double Tip = NeedleLength * Radius;
    const double Half = NeedleHalfWidth * Radius;
    const double Tail = NeedleTail * Radius;
    return QPolygonF({{0, -Tip}, {Half, 0}, {0, Tail}, {-Half, 0}});
}

void PaintNeedle(QPainter& Painter, double Radius, double Position) {
    Painter.save();
    Painter.rotate(NeedleAngle(Position));
    const double Tip = NeedleLength * Radius;
    const double Half = NeedleHalfWidth * Radius;
    QPainterPath Needle;
    Needle.addPolygon(NeedleOutline(Radius));
    Needle.closeSubpath();
    Painter.setPen(Qt::NoPen);
    Painter.setBrush(NeedleBlack);
    Painter.drawPath(Needle);
    // The shine: a light streak down the left half of the pointer.
    QPainterPath Shine;
    Shine.moveTo(-0.2 * Half, -Tip + 0.1 * Radius);
    Shine.lineTo(-0.6 * Half, -0.1 * Radius);
    Shine.lineTo(-0.25 * Half, -0.1 * Radius);
    Shine.closeSubpath();
    Painter.setBrush(ArcBlue);
    Painter.drawPath(Shine);
    Painter.restore();
}

void PaintCentre(QPainter& Painter, double Radius) {
    const double Outer = OuterCentreRadius * Radius;
    const double Inner = InnerCentreRadius * Radius;
    Painter.setPen(Qt::NoPen);
    Painter.setBrush(NeedleBlack);
    Painter.drawEllipse(QPointF(0, 0), Outer, Outer);
    QRadialGradient Centre(QPointF(-0.3 * Inner, -0.3 * Inner), 1.3 * Inner);
    Centre.setColorAt(0, CircleBlue);
    Centre.setColorAt(1, CentreMaroon);
    Painter.setBrush(Centre);
    Painter.drawEllipse(QPointF(0, 0), Inner, Inner);
}

} // namespace

TRotorDial::TRotorDial(QWidget* Parent) : QWidget(Parent), FTextFont(DigitDisplayFont()) {
    InstallWidgetAccessibility();
    // The cached face covers the whole widget, the corners painted in the window's colour.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

double TRotorDial::Radius() const {
    return std::min(width(), height()) / 2.0 - 1;
}

QRect TRotorDial::NeedleBounds(double Position) const {
    const QTransform Placed =
        QTransform::fromTranslate(width() / 2.0, height() / 2.0).rotate(NeedleAngle(Position));
    return Placed.map(NeedleOutline(Radius()))
        .boundingRect()
        .toAlignedRect()
        .adjusted(-EdgeMargin, -EdgeMargin, EdgeMargin, EdgeMargin);
}

QRect TRotorDial::DialTextBounds() const {
    return FTextBox.translated(width() / 2.0, height() / 2.0)
        .toAlignedRect()
        .adjusted(-EdgeMargin, -EdgeMargin, EdgeMargin, EdgeMargin);
}

void TRotorDial::SetValue(double Value) {
    if (Value == FValue)
        return;
    FValue = Value;
    AnnounceDialChange(this);
    const double Target = std::clamp(Value, MinimumValue, MaximumValue);
    if (Target == FTarget)
        return;
    // A stream of values moves the needle once a frame: the first new value after a frame halts
    // it where it stands, and the frame's last one sets where it goes from there.
    if (FTravelShown) {
        FTravelFrom = FNeedle;
        FTravelFrame = 0;
        FTravelShown = false;
    }
    FTarget = Target;
    FFrameUpdate.Request();
}

void TRotorDial::SetDialText(const QString& Text) {
    if (Text == FDialText)
        return;
    FDialText = Text;
    FFrameUpdate.Request();
    AnnounceDialChange(this);
}

void TRotorDial::RequestRepaint() {
    if (FNeedle != FTarget || FDialText != FShownDialText)
        FFrameUpdate.Request();
}

void TRotorDial::ShowFrame() {
    if (FNeedle != FTarget) {
        ++FTravelFrame;
        const double Travel = FTarget - FTravelFrom;
        const double Progress = std::abs(NeedleAngle(Travel)) <= ShortestTravel
                                    ? 1.0
                                    : std::min(1.0, static_cast<double>(FTravelFrame) /
                                                        static_cast<double>(NeedleTravelFrames));
        // Fast at first, slowing down as it arrives.
        const double Eased = 1 - (1 - Progress) * (1 - Progress);
        const double Position = Progress >= 1 ? FTarget : FTravelFrom + Travel * Eased;
        FDirty += NeedleBounds(FNeedle);
        FDirty += NeedleBounds(Position);
        FNeedle = Position;
        if (FNeedle != FTarget)
            FFrameUpdate.Request();
    }
    FTravelShown = true;
    if (FDialText != FShownDialText) {
        FDirty += DialTextBounds();
        FShownDialText = FDialText;
        FTextBox = DigitDisplayBox(FTextFont, Radius(), FShownDialText);
        FDirty += DialTextBounds();
    }
    if (!FDirty.isEmpty()) {
        update(FDirty);
        FDirty = QRegion();
    }
}

void TRotorDial::paintEvent(QPaintEvent* Event) {
    const double Radius = this->Radius();
    if (Radius <= 0)
        return;
    // The scale never changes: it is drawn once per size, and each frame adds only the needle
    // and the text, which keeps an animating needle cheap.
    const qreal Ratio = devicePixelRatioF();
    if (FFace.size() != size() * Ratio) {
        FFace = QPixmap(size() * Ratio);
        FFace.setDevicePixelRatio(Ratio);
        FFace.fill(palette().color(QPalette::Window));
        QPainter Face(&FFace);
        Face.setRenderHint(QPainter::Antialiasing);
        Face.setRenderHint(QPainter::TextAntialiasing);
        Face.translate(width() / 2.0, height() / 2.0);
        PaintFace(Face, Radius);
        PaintArc(Face, Radius);
        PaintMarks(Face, Radius);
        PaintLabels(Face, Radius);
    }
    // Painting is clipped to the area that changed; each layer outside it is left out.
    const QRect Area = Event->rect();
    QPainter Painter(this);
    for (const QRect& Part : Event->region())
        for (int Top = Part.top(); Top <= Part.bottom(); Top += FaceBandRows) {
            const QRect Band(Part.left(), Top, Part.width(),
                             std::min(FaceBandRows, Part.bottom() - Top + 1));
            Painter.drawPixmap(
                Band, FFace, QRectF(QPointF(Band.topLeft()) * Ratio, QSizeF(Band.size()) * Ratio));
        }
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.setRenderHint(QPainter::TextAntialiasing);
    Painter.translate(width() / 2.0, height() / 2.0);
    if (Area.intersects(NeedleBounds(FNeedle)))
        PaintNeedle(Painter, Radius, FNeedle);
    PaintCentre(Painter, Radius);
    // Over the needle, so that the text stays readable wherever the needle stands.
    if (Area.intersects(DialTextBounds()))
        PaintDigitDisplay(Painter, FTextFont, FTextBox, FShownDialText);
}

void TRotorDial::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    FTextBox = DigitDisplayBox(FTextFont, Radius(), FShownDialText);
}

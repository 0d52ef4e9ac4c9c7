/*
 * Finds out by measurement whether a bold font looks bold, and draws its text twice when it does
 * not. Both drawing paths, the style's and DrawControlText, ask StrikesTwice, which hands bold
 * fonts on to BoldFaceNeedsSecondStrike. That function renders a sample in the bold and the
 * regular weight, compares the dark pixels and remembers the answer in a static map, so later
 * paints with the same face only look it up.
 */
#include "platform/widgets/BoldText.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <map>
#include <tuple>

namespace {

constexpr int StrikeOffset = 1;

// At the window's sizes a true bold face carries a fifth more ink than its regular face or better,
// the bold Tahoma of fonts-wine about as much as its regular face.
constexpr double ClearlyHeavierInk = 1.15;

// Renders a fixed sample off-screen and counts its dark pixels; the result means something only
// beside that of another font at the same pixel size.
qsizetype InkOf(const QFont& Font) {
    const QString Sample = QStringLiteral("CloseProgram Pin No 0");
    const QFontMetrics Metrics(Font);
    QImage Image(Metrics.horizontalAdvance(Sample) + 2, Metrics.height() + 2,
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, which would be counted as ink without this fill.
    Image.fill(Qt::white);
    QPainter Painter(&Image);
    Painter.setFont(Font);
    Painter.setPen(Qt::black);
    Painter.drawText(Image.rect(), Qt::AlignLeft | Qt::AlignVCenter, Sample);
    Painter.end();
    qsizetype Dark = 0;
    // Smoothed edges come out grey, so a pixel counts once it is darker than the middle.
    for (int Y = 0; Y < Image.height(); ++Y)
        for (int X = 0; X < Image.width(); ++X)
            Dark += qGray(Image.pixel(X, Y)) < 128 ? 1 : 0;
    return Dark;
}

bool StrikesTwice(const QFont& Font) {
    return Font.bold() && BoldFaceNeedsSecondStrike(Font);
}

} // namespace

bool BoldFaceNeedsSecondStrike(const QFont& Font) {
    const QFontInfo Info(Font);
    // QFontInfo describes the face really found, so requests that resolve to the same face share
    // one entry.
    const auto Key = std::make_tuple(Info.family(), Info.pixelSize(), Info.weight());
    // Text is painted on the user-interface thread only, so the cache needs no lock.
    static std::map<std::tuple<QString, int, int>, bool> Decisions;
    if (const auto Known = Decisions.find(Key); Known != Decisions.end())
        return Known->second;
    QFont Bold = Font;
    // Fixes the size in pixels for both fonts, even when Font was sized in points.
    Bold.setPixelSize(Info.pixelSize());
    QFont Regular = Bold;
    Regular.setWeight(QFont::Normal);
    // If the regular face gives 100 dark pixels, a bold one with 110 is struck twice and one with
    // 120 is not.
    const bool Needed =
        static_cast<double>(InkOf(Bold)) < ClearlyHeavierInk * static_cast<double>(InkOf(Regular));
    Decisions.emplace(Key, Needed);
    return Needed;
}

void TBoldTextStyle::drawItemText(QPainter* Painter, const QRect& Area, int Flags,
                                  const QPalette& Palette, bool Enabled, const QString& Text,
                                  QPalette::ColorRole TextRole) const {
    QProxyStyle::drawItemText(Painter, Area, Flags, Palette, Enabled, Text, TextRole);
    if (StrikesTwice(Painter->font()))
        QProxyStyle::drawItemText(Painter, Area.translated(StrikeOffset, 0), Flags, Palette,
                                  Enabled, Text, TextRole);
}

void TBoldTextStyle::ApplyTo(QWidget* Control) {
    Control->setStyle(this);
    // Qt does not pass a widget's style on to its children, so each one present now is set by
    // itself; a child added later needs another call.
    for (QWidget* Inner : Control->findChildren<QWidget*>())
        Inner->setStyle(this);
}

void DrawControlText(QPainter& Painter, const QRect& Area, int Flags, const QString& Text) {
    Painter.drawText(Area, Flags, Text);
    if (StrikesTwice(Painter.font()))
        Painter.drawText(Area.translated(StrikeOffset, 0), Flags, Text);
}

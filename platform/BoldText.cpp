/*
 * Thickens bold text by drawing it a second time, StrikeOffset to the right, in styled widgets and
 * in direct painting. Text in other fonts is drawn once.
 */
#include "platform/BoldText.h"

#include <QPainter>
#include <QWidget>

namespace {

constexpr int StrikeOffset = 1;

} // namespace

void TBoldTextStyle::drawItemText(QPainter* Painter, const QRect& Area, int Flags,
                                  const QPalette& Palette, bool Enabled, const QString& Text,
                                  QPalette::ColorRole TextRole) const {
    QProxyStyle::drawItemText(Painter, Area, Flags, Palette, Enabled, Text, TextRole);
    if (Painter->font().bold())
        QProxyStyle::drawItemText(Painter, Area.translated(StrikeOffset, 0), Flags, Palette,
                                  Enabled, Text, TextRole);
}

void TBoldTextStyle::ApplyTo(QWidget* Control) {
    // Qt neither passes a widget's style on to its children nor takes ownership, so this object
    // must outlive them all.
    Control->setStyle(this);
    for (QWidget* Inner : Control->findChildren<QWidget*>())
        Inner->setStyle(this);
}

void DrawControlText(QPainter& Painter, const QRect& Area, int Flags, const QString& Text) {
    Painter.drawText(Area, Flags, Text);
    if (Painter.font().bold())
        Painter.drawText(Area.translated(StrikeOffset, 0), Flags, Text);
}

// Bold text that reads as bold, also where the bold face alone draws too little ink:
// TBoldTextStyle for the text a style draws (labels, buttons, group titles), DrawControlText for a
// widget that paints its own text. Which text is bold, its font says.
#pragma once

#include <QProxyStyle>

class QFont;
class QPainter;

// Strikes the text it draws as DrawControlText does.
class TBoldTextStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Wraps a style of its own of the platform's default kind (Fusion on Linux, "windowsvista" on
    // Windows), as a QProxyStyle made with no base style does: the window sets no other style, so
    // the look is the application's.
    TBoldTextStyle() = default;

    void drawItemText(QPainter* Painter, const QRect& Area, int Flags, const QPalette& Palette,
                      bool Enabled, const QString& Text,
                      QPalette::ColorRole TextRole = QPalette::NoRole) const override;

    // Gives Control and every widget inside it this style; the style must outlive them.
    void ApplyTo(QWidget* Control);
};

// Whether the bold Font carries too little more ink than its regular face to read as bold: the
// bold Tahoma of fonts-wine draws its stems no heavier than the regular face at the window's small
// sizes, while a face heavier by itself (as on Windows) is drawn once. Measured once per family,
// pixel size and weight.
bool BoldFaceNeedsSecondStrike(const QFont& Font);

// QPainter::drawText with the painter's pen and font. A bold face that needs it is struck a second
// time one pixel to the right: the stems come out two pixels wide while the text keeps the bold
// face's advances and wrapping.
void DrawControlText(QPainter& Painter, const QRect& Area, int Flags, const QString& Text);

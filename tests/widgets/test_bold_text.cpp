// Bold text is struck a second time only where the bold face alone does not read as bold: the
// bold Tahoma of fonts-wine is struck twice, a bold face that is heavier by itself is drawn once.
#include "platform/widgets/BoldText.h"

#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

namespace {

QFont BoldFont(const char* Family, int PixelSize) {
    QFont Font(QString::fromLatin1(Family));
    Font.setPixelSize(PixelSize);
    Font.setBold(true);
    return Font;
}

QImage Render(const QFont& Font, const std::function<void(QPainter&, const QRect&)>& Draw) {
    QImage Image(160, 24, QImage::Format_ARGB32_Premultiplied);
    Image.fill(Qt::white);
    QPainter Painter(&Image);
    Painter.setFont(Font);
    Painter.setPen(Qt::black);
    Draw(Painter, Image.rect());
    return Image;
}

// Guards a fault: the second strike meant for the bold Tahoma of fonts-wine also fell on bold faces
// that are heavy by themselves (as on Windows), and made their text twice as heavy.
TEST(BoldText, StrikesTwiceOnlyABoldFaceThatIsNoHeavierThanItsRegularFace) {
    struct TCase {
        const char* Name;
        const char* Family;
        int PixelSize;
        bool StruckTwice;
    };
    const TCase Cases[] = {
        {"the window's bold Tahoma", "Tahoma", 11, true},
        {"a larger bold Tahoma", "Tahoma", 16, true},
        {"DejaVu Sans at the window's size", "DejaVu Sans", 11, false},
        {"a larger DejaVu Sans", "DejaVu Sans", 16, false},
        {"DejaVu Serif", "DejaVu Serif", 13, false},
    };
    const QString Text = QStringLiteral("CloseProgram");
    const int Flags = Qt::AlignCenter | Qt::TextSingleLine;
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const QFont Font = BoldFont(Case.Family, Case.PixelSize);
        ASSERT_EQ(QFontInfo(Font).family(), QString::fromLatin1(Case.Family));
        EXPECT_EQ(BoldFaceNeedsSecondStrike(Font), Case.StruckTwice);
        const QImage Plain = Render(Font, [&](QPainter& Painter, const QRect& Area) {
            Painter.drawText(Area, Flags, Text);
        });
        const QImage Drawn = Render(Font, [&](QPainter& Painter, const QRect& Area) {
            DrawControlText(Painter, Area, Flags, Text);
        });
        EXPECT_EQ(Drawn != Plain, Case.StruckTwice);
    }
}

TEST(BoldText, TheStyleDrawsALabelInABoldFaceHeavierByItselfAsThePlainStyleDoes) {
    TBoldTextStyle Style;
    QLabel Styled(QStringLiteral("CloseProgram"));
    QLabel Plain(Styled.text());
    for (QLabel* Label : {&Styled, &Plain}) {
        Label->setFont(BoldFont("DejaVu Sans", 11));
        Label->resize(120, 20);
    }
    Style.ApplyTo(&Styled);
    EXPECT_EQ(Styled.grab().toImage(), Plain.grab().toImage());
}

} // namespace

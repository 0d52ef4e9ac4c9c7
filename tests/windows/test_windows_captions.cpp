// The window's one-line captions as Windows' own platform draws them, with the font engine the
// program uses there: each label, check box and radio button is rendered at its designed size and
// again with room to spare, and its ink must reach as far right in the first as in the second,
// so that no caption loses the end of its last glyph ("Remote Porl" for "Remote Port").
#include "platform/widgets/FontEngine.h"
#include "tests/window/WindowFixture.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>

namespace {

// The rightmost column of Image holding a pixel darker than the background by a clear margin; -1
// for none.
int RightmostInk(const QImage& Image) {
    const QRgb Background = Image.pixel(Image.width() - 1, 0);
    for (int X = Image.width() - 1; X >= 0; --X)
        for (int Y = 0; Y < Image.height(); ++Y)
            if (qGray(Background) - qGray(Image.pixel(X, Y)) > 64)
                return X;
    return -1;
}

QImage Rendered(QWidget& Control) {
    QImage Image(Control.size(), QImage::Format_RGB32);
    Image.fill(Control.palette().color(Control.backgroundRole()));
    Control.render(&Image, QPoint(), QRegion(), QWidget::DrawChildren);
    return Image;
}

QString CaptionOf(QWidget& Control) {
    if (auto* Label = qobject_cast<QLabel*>(&Control))
        return Label->wordWrap() ? QString() : Label->text();
    if (auto* Button = qobject_cast<QAbstractButton*>(&Control))
        return qobject_cast<QPushButton*>(Button) ? QString() : Button->text();
    return {};
}

class TCaptionTest : public TWindowTest {};

TEST_F(TCaptionTest, EveryOneLineCaptionKeepsItsLastGlyphWhole) {
    Env.WriteMainSettings(Peer.PortText());
    // Never shown, so it never connects: its controls are drawn where they stand.
    TForm1 Window(Env.ExecutablePath());
    int Checked = 0;
    for (QWidget* Control : Window.findChildren<QWidget*>()) {
        const QString Caption = CaptionOf(*Control);
        if (Caption.isEmpty())
            continue;
        SCOPED_TRACE(Caption.toStdString());
        ++Checked;
        const QSize Designed = Control->size();
        const int AsDesigned = RightmostInk(Rendered(*Control));
        Control->resize(Designed.width() + 100, Designed.height());
        const int WithRoom = RightmostInk(Rendered(*Control));
        Control->resize(Designed);
        ASSERT_GE(WithRoom, 0) << "no ink at all";
        EXPECT_LT(WithRoom, Designed.width())
            << "the caption needs " << WithRoom + 1 << " pixels of " << Designed.width()
            << "; the font engine's advances are those of "
            << (FontEngineForThisSystem().empty() ? "Qt's default" : FontEngineForThisSystem());
        EXPECT_EQ(AsDesigned, WithRoom);
    }
    // The three labels, two check boxes and the radio group's two buttons, at least.
    EXPECT_GE(Checked, 7);
}

} // namespace

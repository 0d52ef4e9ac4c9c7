// The window's captions where fontconfig offers no Tahoma (the test runs with a fontconfig
// configuration that lists DejaVu Sans alone): with fonts-wine's files on the disk the program
// finds Tahoma by itself, and with no Tahoma anywhere every caption still fits its control, as
// the running window measures it; under both, every analog reading of the strip stays visible.
#include "platform/widgets/DesignFont.h"
#include "platform/widgets/SectionStrip.h"
#include "tests/window/WindowFixture.h"

#include <QAccessible>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>

#include <array>
#include <limits>
#include <string>
#include <vector>

namespace {

std::string Describe(const QWidget& Control, const QString& Text, int Needed, int Room) {
    return Control.metaObject()->className() + std::string(" \"") + Text.toStdString() +
           "\": " + std::to_string(Needed) + " px in " + std::to_string(Room);
}

int TextWidth(const QWidget& Control, const QString& Text) {
    return Control.fontMetrics().horizontalAdvance(QString(Text).remove(QLatin1Char('&')));
}

// Every caption of Form wider than what its control leaves for text: a label's width (its height
// for a wrapping one), a button's width inside its frame, a check box's or radio button's width
// beside its indicator, a group's width, a pin panel's inside its frame and the indent before its
// caption.
std::vector<std::string> ClippedCaptions(TForm1& Form) {
    std::vector<std::string> Clipped;
    const auto Check = [&](const QWidget& Control, const QString& Text, int Needed, int Room) {
        if (Needed > Room)
            Clipped.push_back(Describe(Control, Text, Needed, Room));
    };
    for (const QWidget* Control : Form.findChildren<QWidget*>()) {
        if (!Control->isVisible())
            continue;
        const QStyle& Style = *Control->style();
        const auto Metric = [&](QStyle::PixelMetric Which) {
            return Style.pixelMetric(Which, nullptr, Control);
        };
        if (const auto* Label = qobject_cast<const QLabel*>(Control)) {
            if (Label->wordWrap())
                Check(*Label, Label->text(),
                      Label->fontMetrics()
                          .boundingRect(QRect(0, 0, Label->width(), 10000), Qt::TextWordWrap,
                                        Label->text())
                          .height(),
                      Label->height());
            else
                Check(*Label, Label->text(), TextWidth(*Label, Label->text()), Label->width());
        } else if (const auto* Box = qobject_cast<const QCheckBox*>(Control)) {
            Check(*Box, Box->text(), TextWidth(*Box, Box->text()),
                  Box->width() - Metric(QStyle::PM_IndicatorWidth) -
                      Metric(QStyle::PM_CheckBoxLabelSpacing));
        } else if (const auto* Radio = qobject_cast<const QRadioButton*>(Control)) {
            Check(*Radio, Radio->text(), TextWidth(*Radio, Radio->text()),
                  Radio->width() - Metric(QStyle::PM_ExclusiveIndicatorWidth) -
                      Metric(QStyle::PM_RadioButtonLabelSpacing));
        } else if (const auto* Button = qobject_cast<const QPushButton*>(Control)) {
            Check(*Button, Button->text(), TextWidth(*Button, Button->text()),
                  Button->width() - 2 * Metric(QStyle::PM_DefaultFrameWidth));
        } else if (const auto* Group = qobject_cast<const QGroupBox*>(Control)) {
            Check(*Group, Group->title(), TextWidth(*Group, Group->title()), Group->width());
        } else if (const auto* Panel = qobject_cast<const TPinPanel*>(Control)) {
            Check(*Panel, Panel->Caption(), TextWidth(*Panel, Panel->Caption()),
                  Panel->width() - 6);
        }
    }
    return Clipped;
}

class TWindowFontsTest : public TWindowTest {
protected:
    void SetUp() override {
        ASSERT_FALSE(QFontDatabase::hasFamily(QString::fromLatin1(DesignFamily)))
            << "fontconfig offers Tahoma: the test's own fontconfig configuration is not in force";
    }

    // Guards the analog strip whose last section was cut at the strip's edge once the readings
    // had three or four digits: with all six at 1023, every section lies inside the strip, which
    // keeps its designed place and size, shows its reading whole, and keeps its whole caption as
    // its accessible name. The window's picture goes to the test's folder as Picture.
    void ExpectEveryAnalogReadingVisible(const std::string& Picture) {
        ASSERT_TRUE(Peer.WaitForClient());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Form->CliSocket->State() == TSocketState::wsConnected; }, 5000));
        const std::string Report = "A 0 1023 A 1 1023 A 2 1023 A 3 1023 A 4 1023 A 5 1023";
        Peer.Send(QByteArray::fromStdString(Report + "\r\n"));
        ASSERT_TRUE(WaitForLastLogLine(Report));
        TSectionStrip& Strip = *Form->HeaderAnalog;
        EXPECT_EQ(Strip.geometry(), QRect(8, 323, 548, 25));
        QAccessibleInterface* Readings = QAccessible::queryAccessibleInterface(Form->HeaderAnalog);
        ASSERT_NE(Readings, nullptr);
        ASSERT_EQ(Readings->childCount(), 6);
        for (int Input = 0; Input < 6; ++Input) {
            SCOPED_TRACE(Input);
            const QString Caption = QStringLiteral("Analog Pin %1=1023").arg(Input);
            EXPECT_EQ(Strip.SectionText(Input), Caption);
            EXPECT_EQ(Readings->child(Input)->text(QAccessible::Name), Caption);
            const QString Shown = Strip.ShownSectionText(Input);
            EXPECT_TRUE(Shown.endsWith(QStringLiteral("%1=1023").arg(Input)))
                << Shown.toStdString();
            const QRect Section = Strip.SectionRect(Input);
            EXPECT_LE(Section.right(), Strip.width() - 1);
            // The text's indent and its ink inside the section.
            EXPECT_LE(3 + Strip.fontMetrics().horizontalAdvance(Shown), Section.width());
        }
        // On the screen, the readings' ink ends inside the last section.
        QTest::qWait(200);
        const QImage Image = Form->grab().toImage();
        Image.save(QString::fromStdString(testing::TempDir() + Picture));
        const QImage Shown = Strip.grab().toImage();
        int LastInk = -1;
        for (int X = 0; X < Shown.width(); ++X)
            for (int Y = 0; Y < Shown.height(); ++Y) {
                const QRgb Pixel = Shown.pixel(X, Y);
                if (qRed(Pixel) > 180 && qGreen(Pixel) < 100 && qBlue(Pixel) > 180)
                    LastInk = X;
            }
        const QRect Last = Strip.SectionRect(5);
        EXPECT_GT(LastInk, Last.left());
        EXPECT_LT(LastInk, Last.right());
    }
};

TEST_F(TWindowFontsTest, WithoutAnyTahomaEveryCaptionFitsItsControl) {
    const std::string Missing = testing::TempDir() + "no-such-folder/tahoma.ttf";
    const std::array<const char*, 1> Files = {Missing.c_str()};
    EXPECT_EQ(ProvideTahoma(Files), TTahomaSource::None);

    TForm1& Shown = ShowForm();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Shown));
    const QFontInfo Face(Shown.font());
    EXPECT_NE(Face.family(), QString::fromLatin1(DesignFamily));
    // Made smaller, but not to the unreadable.
    EXPECT_LT(Face.pixelSize(), 11) << Face.family().toStdString();
    EXPECT_GE(Face.pixelSize(), 8) << Face.family().toStdString();
    const std::vector<std::string> Clipped = ClippedCaptions(Shown);
    EXPECT_TRUE(Clipped.empty()) << testing::PrintToString(Clipped);
    Shown.grab().save(QString::fromStdString(testing::TempDir()) + "window-without-tahoma.png");
    ExpectEveryAnalogReadingVisible("window-without-tahoma-1023.png");
}

TEST_F(TWindowFontsTest, WithFontsWinesFilesTheProgramFindsTahomaByItself) {
    if (!QFileInfo::exists(QString::fromLatin1(FontsWineTahomaFiles[0])))
        GTEST_SKIP() << "fonts-wine is not installed";
    EXPECT_EQ(ProvideTahoma(), TTahomaSource::AddedFiles);

    TForm1& Shown = ShowForm();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Shown));
    const QFontInfo Face(Shown.font());
    EXPECT_EQ(Face.family(), QString::fromLatin1(DesignFamily));
    EXPECT_EQ(Face.pixelSize(), 11);
    const QFontInfo Bold(Shown.CloseProgram->font());
    EXPECT_EQ(Bold.family(), QString::fromLatin1(DesignFamily));
    EXPECT_TRUE(Bold.bold());
    const std::vector<std::string> Clipped = ClippedCaptions(Shown);
    EXPECT_TRUE(Clipped.empty()) << testing::PrintToString(Clipped);
    ExpectEveryAnalogReadingVisible("window-tahoma-1023.png");
}

} // namespace

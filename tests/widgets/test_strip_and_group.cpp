// The section strip and the radio group: a section sized to its text, the short captions where
// the sections would not fit, the text drawn in the strip's colour and nowhere beyond the
// sections, and a radio group whose index follows its buttons.
#include "platform/widgets/RadioGroup.h"
#include "platform/widgets/SectionStrip.h"
#include "tests/support/PaintedArea.h"

#include <QApplication>
#include <QHelpEvent>
#include <QRadioButton>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Full red and blue with no green, so drawn text stands apart from white, grey or black when
// IsFuchsia looks at the pixels.
const QColor Fuchsia(0xFF, 0x00, 0xFF);

// The size is set in pixels, so it does not vary with the screen's dots per inch as a point size
// would. Where Tahoma is not installed Qt picks another font; the width checks measure with the
// same font and do not rest on fixed numbers.
QFont RegularTahoma() {
    QFont Font(QStringLiteral("Tahoma"));
    Font.setPixelSize(11);
    return Font;
}

// Fills the caller's strip and hands the same one back, since a widget cannot be copied. Six
// sections of 88 take up 528 of the 548 pixels, which leaves a blank stretch of 20 at the right.
TSectionStrip& MakeAnalogStrip(TSectionStrip& Strip) {
    Strip.setFont(RegularTahoma());
    Strip.resize(548, 25);
    for (int Input = 0; Input < 6; ++Input)
        Strip.AddSection(QStringLiteral("Analog Pin %1 100").arg(Input), 88);
    return Strip;
}

// The limits let through slightly blended edge pixels but not faint ones: fuchsia half mixed with
// white is about (255, 128, 255) and fails on green.
bool IsFuchsia(QRgb Pixel) {
    return qRed(Pixel) > 180 && qGreen(Pixel) < 100 && qBlue(Pixel) > 180;
}

// The columns from Left up to Right that hold a pixel of the text colour.
int FuchsiaColumns(const QImage& Image, int Left, int Right) {
    int Count = 0;
    for (int X = Left; X < Right; ++X)
        for (int Y = 0; Y < Image.height(); ++Y)
            if (IsFuchsia(Image.pixel(X, Y))) {
                ++Count;
                // One hit settles the column, so the count is of columns touched by text, not of
                // pixels.
                break;
            }
    return Count;
}

TEST(SectionStrip, SizesASectionToItsTextPlusEightPixels) {
    struct TCase {
        const char* Name;
        QString Text;
        // What it shows: the text, or its short caption where the sections would not fit.
        QString Shown;
    };
    const TCase Cases[] = {
        {"the design text", " Analog Pin = 1023", " Analog Pin = 1023"},
        {"a report", "Analog Pin 0=512", "Analog Pin 0=512"},
        {"an empty text", "", ""},
        {"Latin-1 letters", QString::fromLatin1("Analog Pin 0=\xE4\xF6\xFC"),
         QString::fromLatin1("Analog Pin 0=\xE4\xF6\xFC")},
        {"a long bad value", "Analog Pin 0=abcdefghijklmnopqrstuvwxyz0123456789",
         "A0=abcdefghijklmnopqrstuvwxyz0123456789"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TSectionStrip Strip;
        MakeAnalogStrip(Strip);
        Strip.SetSectionText(0, Case.Text);
        EXPECT_EQ(Strip.SectionText(0), Case.Text);
        EXPECT_EQ(Strip.ShownSectionText(0), Case.Shown);
        EXPECT_EQ(Strip.SectionWidth(0),
                  QFontMetrics(Strip.font()).horizontalAdvance(Case.Shown) + 8);
        for (int Other = 1; Other < 6; ++Other) {
            EXPECT_EQ(Strip.SectionWidth(Other), 88);
            EXPECT_EQ(Strip.SectionText(Other), QStringLiteral("Analog Pin %1 100").arg(Other));
        }
    }
}

TEST(SectionStrip, ShortensACaptionToTheInitialOfItsLeadingWords) {
    struct TCase {
        const char* Name;
        QString Text;
        QString Short;
    };
    const TCase Cases[] = {
        {"a report", "Analog Pin 5=1023", "A5=1023"},
        {"a bad value", "Analog Pin 2=abc", "A2=abc"},
        {"the design text, its blank first", " Analog Pin = 1023", "A= 1023"},
        {"the design's own section text", "Analog Pin 1 100", "A1 100"},
        {"Latin-1 letters", QString::fromLatin1("\xC4pfel Birne 3=1"),
         QString::fromLatin1("\xC4"
                             "3=1")},
        {"one word alone", "Analog", "Analog"},
        {"words and nothing after them", "Analog Pin ", "Analog Pin "},
        {"no leading word", "5=1023", "5=1023"},
        {"a word joined to a digit", "Pin5 =1", "Pin5 =1"},
        {"an empty text", "", ""},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(ShortSectionText(Case.Text), Case.Short);
    }
}

QString AnalogCaption(int Input, const QString& Value) {
    return QStringLiteral("Analog Pin %1=%2").arg(Input).arg(Value);
}

void SetAllReadings(TSectionStrip& Strip, const QString& Value) {
    for (int Input = 0; Input < 6; ++Input)
        Strip.SetSectionText(Input, AnalogCaption(Input, Value));
}

// Guards the strip whose last section, "Analog Pin 5=...", was cut at its 548-pixel edge once the
// readings had three or four digits: in Tahoma at 11 pixels six such sections need 570 to 606.
TEST(SectionStrip, SectionsThatWouldNotFitShowTheirShortCaptionsWithinTheStrip) {
    TSectionStrip Strip;
    MakeAnalogStrip(Strip);
    const QFontMetrics Metrics(Strip.font());
    int Needed = 0;
    for (int Input = 0; Input < 6; ++Input)
        Needed += Metrics.horizontalAdvance(AnalogCaption(Input, "1023")) + 8;
    ASSERT_GT(Needed, Strip.width()) << "the whole captions fit: the test shows nothing";

    SetAllReadings(Strip, "1023");
    for (int Input = 0; Input < 6; ++Input) {
        SCOPED_TRACE(Input);
        EXPECT_EQ(Strip.SectionText(Input), AnalogCaption(Input, "1023"));
        EXPECT_EQ(Strip.ShownSectionText(Input), QStringLiteral("A%1=1023").arg(Input));
        EXPECT_EQ(Strip.SectionWidth(Input),
                  Metrics.horizontalAdvance(Strip.ShownSectionText(Input)) + 8);
    }
    EXPECT_LE(Strip.SectionRect(5).right(), Strip.width() - 1);
    EXPECT_EQ(Strip.pos(), QPoint(0, 0));
    EXPECT_EQ(Strip.size(), QSize(548, 25));

    // Readings that fit again leave the short captions in place, so that the strip does not
    // change form with every report; a new width chooses afresh.
    SetAllReadings(Strip, "5");
    EXPECT_EQ(Strip.ShownSectionText(5), "A5=5");
    Strip.resize(549, 25);
    EXPECT_EQ(Strip.ShownSectionText(5), AnalogCaption(5, "5"));
}

// The short captions go to the screen: the last section's ink ends inside the strip, before its
// empty rest, and the whole caption is its tooltip.
TEST(SectionStrip, PaintsTheShortCaptionsAndGivesTheWholeOneAsTooltip) {
    TSectionStrip Strip;
    MakeAnalogStrip(Strip);
    Strip.SetTextColor(Fuchsia);
    SetAllReadings(Strip, "1023");
    Strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Strip));
    const QImage Image = Strip.grab().toImage();
    Image.save(QString::fromStdString(testing::TempDir()) + "section-strip-1023.png");
    const QRect Last = Strip.SectionRect(5);
    EXPECT_GT(FuchsiaColumns(Image, Last.left(), Last.right() + 1), 20);
    EXPECT_EQ(FuchsiaColumns(Image, Last.right() + 1, Image.width()), 0);

    QHelpEvent OnLast(QEvent::ToolTip, Last.center(), Strip.mapToGlobal(Last.center()));
    QApplication::sendEvent(&Strip, &OnLast);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), AnalogCaption(5, "1023"));
    QToolTip::hideText();

    TSectionStrip Whole;
    MakeAnalogStrip(Whole);
    Whole.SetSectionText(0, AnalogCaption(0, "512"));
    Whole.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Whole));
    const QPoint OnFirst = Whole.SectionRect(0).center();
    QHelpEvent OnWhole(QEvent::ToolTip, OnFirst, Whole.mapToGlobal(OnFirst));
    QApplication::sendEvent(&Whole, &OnWhole);
    EXPECT_FALSE(QToolTip::isVisible());
}

TEST(SectionStrip, MeasuresWithItsOwnFont) {
    TSectionStrip Regular;
    MakeAnalogStrip(Regular);
    TSectionStrip Bold;
    MakeAnalogStrip(Bold);
    QFont BoldFont = RegularTahoma();
    BoldFont.setBold(true);
    Bold.setFont(BoldFont);
    // Short enough to fit in bold too.
    const QString Text = "Analog Pin 3=5";
    Regular.SetSectionText(3, Text);
    Bold.SetSectionText(3, Text);
    EXPECT_EQ(Regular.SectionWidth(3), QFontMetrics(RegularTahoma()).horizontalAdvance(Text) + 8);
    EXPECT_EQ(Bold.SectionWidth(3), QFontMetrics(BoldFont).horizontalAdvance(Text) + 8);
}

TEST(SectionStrip, RefusesASectionItDoesNotHave) {
    TSectionStrip Strip;
    MakeAnalogStrip(Strip);
    // One below the first index, the first past the last (5), and one further on.
    for (int Index : {-1, 6, 7}) {
        SCOPED_TRACE(Index);
        EXPECT_THROW(Strip.SetSectionText(Index, "x"), std::out_of_range);
        EXPECT_THROW(Strip.SectionText(Index), std::out_of_range);
    }
    EXPECT_EQ(Strip.SectionCount(), 6);
}

TEST(SectionStrip, DrawsTheTextsInItsColourAndNothingBeyondTheSections) {
    TSectionStrip Strip;
    Strip.setFont(RegularTahoma());
    Strip.resize(548, 25);
    Strip.AddSection("Analog Pin 0 100", 88);
    Strip.AddSection("Analog Pin 1 100", 88);
    Strip.SetTextColor(Fuchsia);
    EXPECT_EQ(Strip.TextColor(), Fuchsia);
    Strip.SetSectionText(0, " Analog Pin = 1023");
    // Read after SetSectionText, which has changed the width of section 0; a sum taken earlier
    // would put the end in the wrong place.
    const int End = Strip.SectionWidth(0) + Strip.SectionWidth(1);

    const QImage Image = Strip.grab().toImage();
    Image.save(QString::fromStdString(testing::TempDir()) + "section-strip.png");
    EXPECT_GT(FuchsiaColumns(Image, 0, Strip.SectionWidth(0)), 20);
    EXPECT_GT(FuchsiaColumns(Image, Strip.SectionWidth(0), End), 20);
    EXPECT_EQ(FuchsiaColumns(Image, End, Image.width()), 0);

    TSectionStrip Empty;
    Empty.SetTextColor(Fuchsia);
    Empty.resize(578, 17);
    EXPECT_EQ(FuchsiaColumns(Empty.grab().toImage(), 0, 578), 0);
}

// A report changes one section: a text of the same width repaints that section alone, a wider
// one also the sections it moves, never those before it.
TEST(SectionStrip, RepaintsTheChangedSectionAndWhatItMoves) {
    struct TCase {
        const char* Name;
        QString Text;
        bool MovesTheRest;
    };
    const TCase Cases[] = {
        {"a new value of the same width", "Analog Pin 3=513", false},
        {"a wider value", "Analog Pin 3=10000", true},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TSectionStrip Strip;
        MakeAnalogStrip(Strip);
        // Set before the strip is shown, so section 3 already has its measured width. Starting
        // from 88, even a text as wide as this one would shift the later sections and spoil the
        // first case.
        Strip.SetSectionText(3, "Analog Pin 3=512");
        Strip.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Strip));
        // Lets paints left over from showing the window finish, so that Area records only what the
        // new text causes.
        QTest::qWait(100);
        int Left = 0;
        for (int Before = 0; Before < 3; ++Before)
            Left += Strip.SectionWidth(Before);
        const QRect Before(0, 0, Left, Strip.height());
        // Taken before the text changes, while SectionWidth(3) still gives the old width.
        const QRect Old(Left, 0, Strip.SectionWidth(3), Strip.height());

        TPaintedArea Area(Strip);
        Strip.SetSectionText(3, Case.Text);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Area.Painted.isEmpty(); }));
        // Area stops being empty at the first paint; the further wait catches a later one that
        // would reach too far.
        QTest::qWait(100);
        EXPECT_FALSE(Area.Painted.intersects(Before));
        // A wider text repaints up to the strip's right edge, blank stretch included; otherwise
        // the painted region must match the old section exactly.
        if (Case.MovesTheRest)
            EXPECT_EQ(Area.Painted.boundingRect(),
                      QRect(Left, 0, Strip.width() - Left, Strip.height()));
        else
            EXPECT_EQ(Area.Painted, QRegion(Old));
    }
}

TEST(RadioGroup, ItemIndexFollowsTheButtonsInColumns) {
    TRadioGroup Group("ChoiceTrybeWork",
                      {"1- Set and read all Pins", "2- Set and read only one Pin"}, 2);
    Group.resize(385, 54);
    Group.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Group));
    EXPECT_EQ(Group.title(), "ChoiceTrybeWork");
    EXPECT_EQ(Group.ItemIndex(), -1);
    ASSERT_NE(Group.Item(1), nullptr);
    // An index past the end gives null here, where the strip throws.
    EXPECT_EQ(Group.Item(2), nullptr);
    // Two columns: the items stand side by side.
    EXPECT_GT(Group.Item(1)->x(), Group.Item(0)->x() + Group.Item(0)->width() / 2);
    EXPECT_EQ(Group.Item(1)->y(), Group.Item(0)->y());

    Group.SetItemIndex(0);
    EXPECT_TRUE(Group.Item(0)->isChecked());
    QTest::mouseClick(Group.Item(1), Qt::LeftButton);
    EXPECT_EQ(Group.ItemIndex(), 1);
    EXPECT_FALSE(Group.Item(0)->isChecked());
    // In Qt, unchecking the checked button of an exclusive group has no effect by itself, so
    // clearing the choice is checked on the button as well as on the index. Choosing item 0
    // afterwards shows that the group still works once cleared.
    Group.SetItemIndex(-1);
    EXPECT_EQ(Group.ItemIndex(), -1);
    EXPECT_FALSE(Group.Item(1)->isChecked());
    Group.SetItemIndex(0);
    EXPECT_EQ(Group.ItemIndex(), 0);
}

TEST(RadioGroup, FillsColumnByColumn) {
    TRadioGroup Group("Five", {"a", "b", "c", "d", "e"}, 2);
    Group.resize(300, 120);
    Group.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Group));
    // Three rows: a b c down the first column, d e down the second.
    EXPECT_EQ(Group.Item(0)->x(), Group.Item(2)->x());
    // Filling row by row would put item 1 beside item 0 at the same height. Five items in two
    // columns round up to three rows, so item 3 is the first to start the second column.
    EXPECT_LT(Group.Item(0)->y(), Group.Item(1)->y());
    EXPECT_EQ(Group.Item(3)->y(), Group.Item(0)->y());
    EXPECT_GT(Group.Item(3)->x(), Group.Item(0)->x());
}

} // namespace

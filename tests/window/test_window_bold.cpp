// The controls the design makes bold look bold: each carries clearly more ink than the same
// control in the regular face.
#include "tests/window/WindowFixture.h"

#include "platform/widgets/PinPanel.h"
#include "platform/widgets/RadioGroup.h"

#include <QLabel>

namespace {

// The share of the control's pixels that are nearer black than white.
double DarkShare(QWidget* Control) {
    const QImage Image = Control->grab().toImage();
    qsizetype Dark = 0;
    for (int Y = 0; Y < Image.height(); ++Y)
        for (int X = 0; X < Image.width(); ++X)
            Dark += qGray(Image.pixel(X, Y)) < 128 ? 1 : 0;
    return static_cast<double>(Dark) / static_cast<double>(Image.width() * Image.height());
}

// Guards a fault: the bold Tahoma drew its stems no heavier than the regular face, so every bold
// control came out as light as a regular one, only wider.
TEST_F(TWindowTest, EveryBoldControlCarriesClearlyMoreInkThanInTheRegularFace) {
    TForm1& Window = ShowForm();
    const std::pair<const char*, QWidget*> Rows[] = {
        {"Label7", Window.Label7},
        {"ChoiceTrybeWork", Window.ChoiceTrybeWork},
        {"CloseProgram", Window.CloseProgram},
        {"RVOfficeRadioGroup1", Window.RVOfficeRadioGroup1},
        {"RVOfficeRadioGroupFirstExtend", Window.RVOfficeRadioGroupFirstExtend},
    };
    for (const auto& [Name, Control] : Rows) {
        SCOPED_TRACE(Name);
        ASSERT_TRUE(Control->font().bold());
        const double Bold = DarkShare(Control);
        QFont Regular = Control->font();
        Regular.setBold(false);
        Control->setFont(Regular);
        const double RegularShare = DarkShare(Control);
        EXPECT_GT(Bold, 1.3 * RegularShare) << Bold << " against " << RegularShare;
    }
}

} // namespace

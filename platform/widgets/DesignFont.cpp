/*
 * Makes a font family available, loading font files only when the system lacks it, and shrinks a
 * window's fonts until its captions fit. FitCaptions repeats one round: settle the layouts, widen
 * the one-line labels, test each control with CaptionFits, and on a misfit take one pixel off and
 * start again. It measures live geometry with whatever face the fonts resolve to, so call
 * ProvideTahoma first and have the controls in place.
 */
#include "platform/widgets/DesignFont.h"

#include "platform/widgets/PinPanel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>

#include <algorithm>
#include <limits>

namespace {

// Shrinking stops here even if a caption still does not fit.
constexpr int SmallestPixelSize = 7;

// The room a button's style leaves its text.
int ButtonTextRoom(const QAbstractButton& Button) {
    // Check boxes and radio buttons lose width to their indicator, so the style is asked for the
    // part that belongs to the button's kind.
    QStyle::SubElement Contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(&Button))
        Contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton*>(&Button))
        Contents = QStyle::SE_RadioButtonContents;
    QStyleOptionButton Option;
    Option.initFrom(&Button);
    Option.text = Button.text();
    return Button.style()->subElementRect(Contents, &Option, &Button).width();
}

bool TextFits(const QWidget& Control, const QString& Text, int Room) {
    // With this flag the "&" that marks a shortcut takes no width: "&Close" is measured as
    // "Close".
    return Control.fontMetrics().size(Qt::TextShowMnemonic, Text).width() <= Room;
}

bool CaptionFits(const QWidget& Control) {
    if (const auto* Label = qobject_cast<const QLabel*>(&Control)) {
        const QRect Room = Label->contentsRect();
        if (!Label->wordWrap())
            return TextFits(*Label, Label->text(), Room.width());
        // Wraps the text at the label's width with practically unlimited height, so the rectangle
        // returned tells the height the text needs.
        const QRect Wrapped = Label->fontMetrics().boundingRect(
            QRect(0, 0, Room.width(), std::numeric_limits<int>::max() / 2),
            static_cast<int>(Qt::TextWordWrap | Label->alignment()), Label->text());
        return Wrapped.height() <= Room.height();
    }
    if (const auto* Button = qobject_cast<const QAbstractButton*>(&Control))
        return TextFits(*Button, Button->text(), ButtonTextRoom(*Button));
    if (const auto* Group = qobject_cast<const QGroupBox*>(&Control))
        return TextFits(*Group, Group->title(), Group->contentsRect().width());
    if (const auto* Panel = qobject_cast<const TPinPanel*>(&Control))
        return TextFits(*Panel, Panel->Caption(), Panel->CaptionRect().width());
    // Other kinds of widget have no caption measured here and so never force a smaller font.
    return true;
}

// A label of one line takes its text's width, as far as the next control to its right leaves it
// room: the design's labels size themselves to their text, whose width varies a little from one
// Tahoma to another.
void WidenToText(QLabel& Label) {
    constexpr int Gap = 2;
    int Limit = std::numeric_limits<int>::max();
    const QRect Band = Label.geometry();
    for (const QWidget* Sibling :
         Label.parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QRect Other = Sibling->geometry();
        // Only a sibling that starts further right and shares a pixel row with the label limits
        // it. With the label at 10 and the sibling at 100, the limit is a width of 88.
        if (Sibling != &Label && Other.left() > Band.left() && Other.top() <= Band.bottom() &&
            Other.bottom() >= Band.top())
            Limit = std::min(Limit, Other.left() - Band.left() - Gap);
    }
    // The difference of the two widths is what frame and margins take, which the text needs on top
    // of its own width.
    const int Needed = Label.fontMetrics().size(Qt::TextShowMnemonic, Label.text()).width() +
                       Label.width() - Label.contentsRect().width();
    // The label never gets narrower, even when a neighbour already overlaps it: with 120 needed
    // and a width of 60, a limit of 88 gives 88, but a limit of 50 leaves 60.
    if (Needed > Label.width())
        Label.resize(std::min(Needed, std::max(Limit, Label.width())), Label.height());
}

void SetPixelSize(QWidget& Control, int PixelSize) {
    QFont Font = Control.font();
    Font.setPixelSize(PixelSize);
    Control.setFont(Font);
}

} // namespace

TTahomaSource ProvideTahoma(std::span<const char* const> Files) {
    const QString Family = QString::fromLatin1(DesignFamily);
    if (QFontDatabase::hasFamily(Family))
        return TTahomaSource::System;
    // No stop at the first file found, since the regular and the bold face are separate files.
    for (const char* File : Files)
        if (QFileInfo::exists(QString::fromLocal8Bit(File)))
            QFontDatabase::addApplicationFont(QString::fromLocal8Bit(File));
    // The database is asked again because a file that exists may still fail to load as a font.
    return QFontDatabase::hasFamily(Family) ? TTahomaSource::AddedFiles : TTahomaSource::None;
}

int FitCaptions(QWidget& Window) {
    // The list is taken once and its pointers are used in every round, so no control may be
    // deleted meanwhile.
    const QList<QWidget*> Controls = Window.findChildren<QWidget*>();
    const auto AllFit = [&] {
        // The room of a control inside a layout follows its font.
        for (QWidget* Control : Controls) {
            // Qt would otherwise put off the new layout to a later event, and the test would read
            // rectangles that belong to the previous font size.
            if (QLayout* Layout = Control->layout())
                Layout->activate();
            if (auto* Label = qobject_cast<QLabel*>(Control); Label && !Label->wordWrap())
                WidenToText(*Label);
        }
        return std::all_of(Controls.begin(), Controls.end(),
                           [](const QWidget* Control) { return CaptionFits(*Control); });
    };
    // QFontInfo gives pixels even where the window's font is sized in points.
    int PixelSize = QFontInfo(Window.font()).pixelSize();
    // Starting at 12, with misfits at 12 and 11 and a fit at 10, the loop ends at 10.
    while (PixelSize > SmallestPixelSize && !AllFit()) {
        --PixelSize;
        SetPixelSize(Window, PixelSize);
        // A control with a font size of its own does not follow the window's font, so it must be
        // set separately; the others inherit the change.
        for (QWidget* Control : Controls)
            if (Control->testAttribute(Qt::WA_SetFont))
                SetPixelSize(*Control, PixelSize);
    }
    return PixelSize;
}

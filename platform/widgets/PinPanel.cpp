/*
 * Item data, input and geometry meet here without knowing of each other. The caption and colour
 * setters only mark an item as changed and ask for a frame; ShowFrame later turns the marks into
 * repaint areas, and paintEvent draws from the stored items. Presses, double clicks and keys all
 * go through PressItem, which moves the focus, then selects, then emits. Painting, hit testing and
 * tooltips all take their places from ItemRect, so what is drawn and what reacts to the pointer
 * stay aligned.
 */
#include "platform/widgets/PinPanel.h"

#include "platform/widgets/BoldText.h"
#include "platform/widgets/SystemColors.h"
#include "platform/widgets/WidgetAccessibility.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QToolTip>
#include <qdrawutil.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

constexpr int FrameWidth = 2;
constexpr int CaptionIndent = 2;
constexpr int SmallestItemPixelSize = 8;
constexpr int WindowHeight = 13;
constexpr int WindowWidth = 22;

// Where the pin number starts: the caption from there on is what an item always shows.
qsizetype EssentialStart(const QString& Caption) {
    for (qsizetype Index = 0; Index < Caption.size(); ++Index)
        if (Caption[Index].isDigit())
            return Index;
    // A caption without a digit has no words that may be dropped: with 0 the loop in
    // FittingItemCaption never runs, and ItemFont has to make the whole caption fit.
    return 0;
}

} // namespace

QString FittingItemCaption(const QString& Caption, const QFontMetrics& Metrics, int Room) {
    const qsizetype Essential = EssentialStart(Caption);
    qsizetype Start = 0;
    // "Pin No13=1" has its first digit at 6. If too wide, Start goes to 4 ("No13=1"), and if that
    // is too wide as well, no blank is left before the digit and Start goes to 6 ("13=1"). Start
    // grows on each turn and stops at the digit, whatever the width there.
    while (Start < Essential && Metrics.horizontalAdvance(Caption.mid(Start)) > Room) {
        const qsizetype Blank = Caption.indexOf(QLatin1Char(' '), Start);
        Start = Blank < 0 || Blank >= Essential ? Essential : Blank + 1;
    }
    return Caption.mid(Start);
}

TPinPanel::TPinPanel(const QString& Caption, const QStringList& ItemCaptions, QWidget* Parent)
    : QWidget(Parent), FCaption(Caption) {
    InstallWidgetAccessibility();
    for (const QString& ItemCaption : ItemCaptions)
        FItems.push_back({ItemCaption, SystemWindowColor()});
    setFocusPolicy(Qt::StrongFocus);
    // Every pixel is painted, so nothing behind the panel is painted with it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPinPanel::CheckItemIndex(int Index) const {
    if (Index < 0 || Index >= ItemCount())
        throw std::out_of_range("Pin panel item index out of bounds (" + std::to_string(Index) +
                                ")");
}

const TPinPanel::TItem& TPinPanel::Item(int Index) const {
    // Checked before the cast, which would turn -1 into a huge index.
    CheckItemIndex(Index);
    return FItems[static_cast<size_t>(Index)];
}

TPinPanel::TItem& TPinPanel::Item(int Index) {
    // as_const picks the const overload, which does the check; without it this method would call
    // itself without end. Casting the const away is allowed because this panel is not const here.
    return const_cast<TItem&>(std::as_const(*this).Item(Index));
}

void TPinPanel::SetItemIndex(int Index) {
    // -1 means no selection and skips the check; any other index outside the items throws before
    // anything has changed.
    if (Index != -1)
        CheckItemIndex(Index);
    if (Index == FItemIndex)
        return;
    // Both the item that loses the mark and the one that gains it are announced. Either may be -1,
    // which NotifyItem passes over.
    const int Previous = FItemIndex;
    FItemIndex = Index;
    update();
    NotifyItem(Previous, QAccessible::StateChanged);
    NotifyItem(FItemIndex, QAccessible::StateChanged);
}

QString TPinPanel::ItemCaption(int Index) const {
    return Item(Index).Caption;
}

void TPinPanel::SetItemCaption(int Index, const QString& Caption) {
    TItem& Target = Item(Index);
    if (Target.Caption == Caption)
        return;
    Target.Caption = Caption;
    ChangeItem(Target);
    NotifyItem(Index, QAccessible::NameChanged);
}

QColor TPinPanel::ItemFillColor(int Index) const {
    return Item(Index).FillColor;
}

void TPinPanel::SetItemFillColor(int Index, const QColor& Color) {
    TItem& Target = Item(Index);
    if (Target.FillColor == Color)
        return;
    Target.FillColor = Color;
    ChangeItem(Target);
}

TPinReading TPinPanel::ItemReading(int Index) const {
    return Item(Index).Reading;
}

void TPinPanel::SetItemReading(int Index, TPinReading Reading) {
    TItem& Target = Item(Index);
    if (Target.Reading == Reading)
        return;
    // The reading is not painted, so no frame is requested; only accessibility tools hear of it.
    Target.Reading = Reading;
    NotifyItem(Index, QAccessible::DescriptionChanged);
}

void TPinPanel::ChangeItem(TItem& Target) {
    // Requests within one frame are merged, so the mark on each item is what tells ShowFrame which
    // ones to repaint.
    Target.Changed = true;
    FFrameUpdate.Request();
}

void TPinPanel::ShowFrame() {
    // The captions share one font size, which a longer caption may change for all of them.
    const int PixelSize = ItemFont().pixelSize();
    const bool AllChanged = PixelSize != FShownItemPixelSize;
    FShownItemPixelSize = PixelSize;
    if (AllChanged)
        update();
    for (int Index = 0; Index < ItemCount(); ++Index) {
        TItem& Each = FItems[static_cast<size_t>(Index)];
        if (Each.Changed && !AllChanged)
            update(ItemRect(Index));
        // Cleared even when the whole panel is repainted, since that covers this item too; a mark
        // left standing would repaint it again at the next frame.
        Each.Changed = false;
    }
}

QRect TPinPanel::ItemsArea() const {
    const int Top = FrameWidth + fontMetrics().height();
    // Both corners of this rectangle are inside it, hence the extra 1 on the far sides: a panel
    // 100 wide has its items in columns 3 to 96, three pixels free on either side.
    return QRect(QPoint(FrameWidth + Margin, Top),
                 QPoint(width() - 1 - FrameWidth - Margin, height() - 1 - FrameWidth - Margin));
}

QRect TPinPanel::CaptionRect() const {
    // Indented on the left, and free to run up to the frame on the right.
    return QRect(FrameWidth + CaptionIndent, FrameWidth, width() - 2 * FrameWidth - CaptionIndent,
                 fontMetrics().height());
}

QRect TPinPanel::ItemRect(int Index) const {
    CheckItemIndex(Index);
    const QRect Area = ItemsArea();
    // Multiplying before dividing spreads the leftover pixels and leaves no gaps: three items in
    // an area of 100 start at offsets 0, 33 and 66 and are 33, 33 and 34 wide. The index check
    // above also rules out a division by zero, as an empty panel has no valid index.
    const int Left = Area.left() + Index * Area.width() / ItemCount();
    const int Right = Area.left() + (Index + 1) * Area.width() / ItemCount() - 1;
    return QRect(QPoint(Left, Area.top()), QPoint(Right, Area.bottom()));
}

QRect TPinPanel::ItemWindowRect(int Index) const {
    const QRect Whole = ItemRect(Index);
    const int Top = Whole.top() + TextAreaHeight;
    const int Height = std::clamp(Whole.bottom() - Top, 1, WindowHeight);
    // Three pixels stay free on each side until the window reaches its full width: a column of 20
    // gets a window of 14, a column of 40 one of 22, centred. The lower bound of 1 keeps the
    // rectangle from being empty in a tiny panel.
    const int Width = std::clamp(Whole.width() - 6, 1, WindowWidth);
    return QRect(Whole.left() + (Whole.width() - Width) / 2, Top, Width, Height);
}

int TPinPanel::ItemAt(const QPoint& Point) const {
    for (int Index = 0; Index < ItemCount(); ++Index)
        if (ItemRect(Index).contains(Point))
            return Index;
    return -1;
}

int TPinPanel::ItemTextRoom() const {
    // Rounding makes the first column as narrow as any other, so what fits there fits everywhere.
    // An empty panel is answered apart because ItemRect would throw.
    return ItemCount() > 0 ? ItemRect(0).width() - 2 : 0;
}

QFont TPinPanel::ItemFont() const {
    // The panel's font, made smaller only where even a pin number and state would not fit its
    // column: a caption too wide at the panel's size loses its words instead, and stays legible.
    QFont Font = font();
    // QFontInfo gives pixels even for a font set in points, where the font's own pixelSize is -1.
    int Size = QFontInfo(Font).pixelSize();
    const int Room = ItemTextRoom();
    // The smallest size is taken untested when no larger one fits, and a panel font already that
    // small is kept as it is.
    for (; Size > SmallestItemPixelSize; --Size) {
        Font.setPixelSize(Size);
        const QFontMetrics Metrics(Font);
        if (std::all_of(FItems.begin(), FItems.end(), [&](const TItem& Each) {
                return Metrics.horizontalAdvance(Each.Caption.mid(EssentialStart(Each.Caption))) <=
                       Room;
            }))
            break;
    }
    Font.setPixelSize(Size);
    return Font;
}

QString TPinPanel::ShownItemCaption(int Index) const {
    return FittingItemCaption(Item(Index).Caption, QFontMetrics(ItemFont()), ItemTextRoom());
}

void TPinPanel::PressItem(int Index) {
    // The focus moves first, so a Clicked handler finds both the focus and the selection on this
    // item. Pressing the selected item still brings the focus to it.
    MoveFocus(Index);
    if (Index != FItemIndex)
        SelectAndClick(Index);
}

void TPinPanel::SelectAndClick(int Index) {
    SetItemIndex(Index);
    emit Clicked();
}

void TPinPanel::MoveFocus(int Index) {
    CheckItemIndex(Index);
    if (Index == FFocusItem)
        return;
    FFocusItem = Index;
    update();
    // While the panel lacks the focus nothing is announced; focusInEvent does that when the focus
    // arrives.
    if (hasFocus())
        NotifyItem(FFocusItem, QAccessible::Focus);
}

void TPinPanel::NotifyItem(int Index, QAccessible::Event Kind) const {
    if (Index < 0 || !QAccessible::isActive())
        return;
    auto* Self = const_cast<TPinPanel*>(this);
    if (Kind == QAccessible::StateChanged) {
        QAccessible::State Changed;
        // This names the state that changed, not its new value, so the selection has to be updated
        // before the call.
        Changed.checked = true;
        QAccessibleStateChangeEvent Event(Self, Changed);
        Event.setChild(Index);
        QAccessible::updateAccessibility(&Event);
    } else {
        QAccessibleEvent Event(Self, Kind);
        Event.setChild(Index);
        QAccessible::updateAccessibility(&Event);
    }
}

bool TPinPanel::event(QEvent* Event) {
    if (Event->type() != QEvent::ToolTip)
        return QWidget::event(Event);
    // Each item's tooltip is its whole caption, which the item may show only in part.
    const auto* Help = static_cast<QHelpEvent*>(Event);
    const int Index = ItemAt(Help->pos());
    if (Index < 0) {
        QToolTip::hideText();
        Event->ignore();
    } else {
        // Given the item's area, the tooltip goes away once the pointer leaves that item.
        QToolTip::showText(Help->globalPos(), Item(Index).Caption, this, ItemRect(Index));
    }
    return true;
}

void TPinPanel::paintEvent(QPaintEvent* Event) {
    QPainter Painter(this);
    Painter.fillRect(rect(), palette().button());
    qDrawShadeRect(&Painter, rect(), palette(), true, 1, 0);

    Painter.setPen(palette().color(QPalette::WindowText));
    DrawControlText(Painter, CaptionRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    FCaption);

    const QFont Font = ItemFont();
    // ShowFrame compares against the size really painted, including one that a resize has changed.
    FShownItemPixelSize = Font.pixelSize();
    Painter.setFont(Font);
    for (int Index = 0; Index < ItemCount(); ++Index) {
        const QRect Whole = ItemRect(Index);
        // The event's rectangle encloses all changed areas, so items between two changed ones are
        // gone through as well.
        if (!Event->rect().intersects(Whole))
            continue;
        const QRect Text(Whole.left(), Whole.top(), Whole.width(), TextAreaHeight);
        Painter.setPen(palette().color(QPalette::WindowText));
        // ShownItemCaption would give the same text, but would search for the font size again for
        // every item.
        const QString Caption = FittingItemCaption(FItems[static_cast<size_t>(Index)].Caption,
                                                   Painter.fontMetrics(), ItemTextRoom());
        DrawControlText(Painter, Text, Qt::AlignCenter | Qt::TextSingleLine, Caption);

        const QRect Window = ItemWindowRect(Index);
        Painter.fillRect(Window, FItems[static_cast<size_t>(Index)].FillColor);
        if (Index == FItemIndex) {
            Painter.setPen(QPen(SelColor, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            Painter.setBrush(Qt::NoBrush);
            // The pen is two pixels wide and straddles its line, so the left and top edges are
            // moved in by one to keep the red inside the window there.
            Painter.drawRect(Window.adjusted(1, 1, 0, 0));
        } else {
            qDrawShadePanel(&Painter, Window, palette(), true, 1);
        }
    }

    if (hasFocus() && FFocusItem >= 0) {
        QStyleOptionFocusRect Focus;
        Focus.initFrom(this);
        // Shown whenever the panel has the focus, not only after a key has moved it.
        Focus.state |= QStyle::State_KeyboardFocusChange;
        Focus.rect = ItemRect(FFocusItem);
        Focus.backgroundColor = palette().color(QPalette::Button);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &Focus, &Painter, this);
    }
}

void TPinPanel::mousePressEvent(QMouseEvent* Event) {
    const int Index = ItemAt(Event->position().toPoint());
    if (Event->button() != Qt::LeftButton || Index < 0) {
        QWidget::mousePressEvent(Event);
        return;
    }
    PressItem(Index);
}

void TPinPanel::mouseDoubleClickEvent(QMouseEvent* Event) {
    const int Index = ItemAt(Event->position().toPoint());
    if (Event->button() != Qt::LeftButton || Index < 0) {
        QWidget::mouseDoubleClickEvent(Event);
        return;
    }
    // The first press selected the item, unless the pointer has moved onto another one since.
    PressItem(Index);
    emit DblClickItem();
}

void TPinPanel::keyPressEvent(QKeyEvent* Event) {
    int Step = 0;
    switch (Event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        Step = -1;
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        Step = 1;
        break;
    case Qt::Key_Space:
        // Space selects the item where the focus stands, which may be unselected, since taking the
        // focus selects nothing.
        if (FFocusItem >= 0)
            PressItem(FFocusItem);
        return;
    default:
        QWidget::keyPressEvent(Event);
        return;
    }
    // At either end the focus stays where it is, and nothing fires.
    const int Target = FFocusItem + Step;
    // Without the first test, a step right from -1 would give 0 and select the first item.
    if (FFocusItem >= 0 && Target >= 0 && Target < ItemCount())
        PressItem(Target);
}

void TPinPanel::focusInEvent(QFocusEvent* Event) {
    // Taking the focus only shows where it stands; only moving it between items selects one, so
    // tabbing through the window never switches a pin.
    if (ItemCount() > 0) {
        // Set directly, because MoveFocus returns early when the item is unchanged and the focus
        // would then go unannounced.
        FFocusItem = FItemIndex >= 0 ? FItemIndex : 0;
        NotifyItem(FFocusItem, QAccessible::Focus);
    }
    update();
    QWidget::focusInEvent(Event);
}

void TPinPanel::focusOutEvent(QFocusEvent* Event) {
    // Repaints the panel without the focus rectangle; FFocusItem keeps its value.
    update();
    QWidget::focusOutEvent(Event);
}

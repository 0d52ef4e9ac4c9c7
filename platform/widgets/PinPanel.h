// A pin panel: a captioned row of items, each a caption above a small window filled with its own
// colour, of which at most one is selected. It shows what it is given and reports clicks; it never
// touches the board.
#pragma once

#include "platform/widgets/FrameUpdate.h"
#include <QAccessible>

#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

class QFontMetrics;

// The longest form of Caption that fits Room pixels: the whole caption, the caption without one
// or more of its leading words, or the caption from its first digit on ("Pin No13=1" gives
// "13=1"), which is shown whole even where it does not fit.
QString FittingItemCaption(const QString& Caption, const QFontMetrics& Metrics, int Room);

// What the board last reported of an item's pin, told to accessibility tools; the fill colour
// shows it on the screen.
enum class TPinReading { Unreported, Off, On };

class TPinPanel : public QWidget {
    Q_OBJECT
public:
    TPinPanel(const QString& Caption, const QStringList& ItemCaptions, QWidget* Parent = nullptr);

    int ItemCount() const { return static_cast<int>(FItems.size()); }
    // The selected item, -1 while none is.
    int ItemIndex() const { return FItemIndex; }
    // Selects without emitting anything (-1 clears the selection).
    void SetItemIndex(int Index);
    // The item the keyboard works on, -1 while the panel has no items.
    int FocusItem() const { return FFocusItem; }

    // An index outside the items raises std::out_of_range, as the class library's lists do.
    QString ItemCaption(int Index) const;
    void SetItemCaption(int Index, const QString& Caption);
    QColor ItemFillColor(int Index) const;
    void SetItemFillColor(int Index, const QColor& Color);
    TPinReading ItemReading(int Index) const;
    void SetItemReading(int Index, TPinReading Reading);

    // The caption as item Index shows it (a caption too wide loses its leading words, see
    // FittingItemCaption), in the font it shows it in. The item's tooltip is its whole caption.
    QString ShownItemCaption(int Index) const;
    QFont ItemFont() const;

    const QString& Caption() const { return FCaption; }
    // Where the panel's caption is drawn.
    QRect CaptionRect() const;
    // The area of item Index in widget coordinates: its caption and its small window.
    QRect ItemRect(int Index) const;
    QRect ItemWindowRect(int Index) const;
    // The item under Point, -1 where there is none.
    int ItemAt(const QPoint& Point) const;
    // What a press on the item does: select it and emit Clicked, unless it is selected already.
    void PressItem(int Index);

    static constexpr int Margin = 1;
    static constexpr int TextAreaHeight = 15;
    // Marks the selected item.
    static constexpr QColor SelColor{255, 0, 0};

signals:
    // An item was pressed, or the focus moved onto it with the arrow keys, and is now selected.
    // Pressing the selected item, or outside the items, emits nothing.
    void Clicked();
    // Comes after the double click's first press has selected the item.
    void DblClickItem();

protected:
    bool event(QEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;

private:
    struct TItem {
        QString Caption;
        QColor FillColor;
        TPinReading Reading = TPinReading::Unreported;
        // Changed since the last frame.
        bool Changed = false;
    };
    void CheckItemIndex(int Index) const;
    const TItem& Item(int Index) const;
    TItem& Item(int Index);
    QRect ItemsArea() const;
    int ItemTextRoom() const;
    void SelectAndClick(int Index);
    void MoveFocus(int Index);
    // Each item is exposed to accessibility tools with its caption and state; this tells them of
    // a change.
    void NotifyItem(int Index, QAccessible::Event Kind) const;
    void ChangeItem(TItem& Target);
    void ShowFrame();

    QString FCaption;
    std::vector<TItem> FItems;
    int FItemIndex = -1;
    int FFocusItem = -1;
    // The captions' font size as last painted; 0 before the first paint. A frame repaints only the
    // changed items, unless this size changed with them.
    int FShownItemPixelSize = 0;
    TFrameUpdate FFrameUpdate{this, [this] { ShowFrame(); }};
};

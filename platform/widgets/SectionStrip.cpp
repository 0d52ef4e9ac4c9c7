/*
 * Lays text sections out from left to right and repaints as little of the strip as it can. No left
 * edge is stored: SectionRect adds up the widths before a section, and WidthOf measures a text
 * only when its width is needed. AddSection and SetSectionText change the data and request a
 * frame; ShowFrame then compares each rectangle with the one it placed last and hands the
 * differences to update(). paintEvent draws from the same SectionRect, so what is invalidated and
 * what is drawn agree.
 */
#include "platform/widgets/SectionStrip.h"

#include "platform/widgets/WidgetAccessibility.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionHeader>

#include <stdexcept>
#include <string>

namespace {

constexpr int TextPadding = 8; // added to a text's width when a section is sized to it
// A text 40 pixels wide gets a section of 48: paintEvent takes 3 on the left for this indent and 1
// on the right, which leaves 44 for the text.
constexpr int TextIndent = 3;

} // namespace

TSectionStrip::TSectionStrip(QWidget* Parent)
    : QWidget(Parent), FTextColor(palette().color(QPalette::WindowText)) {
    InstallWidgetAccessibility();
    // Every pixel is painted, so nothing behind the strip is painted with it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TSectionStrip::AddSection(const QString& Text, int Width) {
    FSections.push_back({Text, Width});
    FFrameUpdate.Request();
}

void TSectionStrip::CheckSectionIndex(int Index) const {
    if (Index < 0 || Index >= SectionCount())
        throw std::out_of_range("Section index out of bounds (" + std::to_string(Index) + ")");
}

QString TSectionStrip::SectionText(int Index) const {
    CheckSectionIndex(Index);
    return FSections[static_cast<size_t>(Index)].Text;
}

int TSectionStrip::SectionWidth(int Index) const {
    CheckSectionIndex(Index);
    return WidthOf(FSections[static_cast<size_t>(Index)]);
}

// With widths 50 and 70 in a strip 200 wide, index 1 starts at 50 and index 2, the empty cell,
// starts at 120 and is 80 wide. Sections wider than the strip leave that cell a width of 0, not a
// negative one.
QRect TSectionStrip::SectionRect(int Index) const {
    if (Index != SectionCount())
        CheckSectionIndex(Index);
    int Left = 0;
    for (int Before = 0; Before < Index; ++Before)
        Left += WidthOf(FSections[static_cast<size_t>(Before)]);
    if (Index == SectionCount())
        return {Left, 0, std::max(width() - Left, 0), height()};
    return {Left, 0, WidthOf(FSections[static_cast<size_t>(Index)]), height()};
}

int TSectionStrip::WidthOf(const TSection& Section) const {
    if (Section.Stale) {
        Section.Width = fontMetrics().horizontalAdvance(Section.Text) + TextPadding;
        Section.Stale = false;
    }
    return Section.Width;
}

void TSectionStrip::SetSectionText(int Index, const QString& Text) {
    CheckSectionIndex(Index);
    TSection& Target = FSections[static_cast<size_t>(Index)];
    // The same text is skipped only once the section follows its text: one still at the width
    // given to AddSection has to be resized even if the words are equal.
    if (Target.FollowsText && Target.Text == Text)
        return;
    Target.Text = Text;
    Target.FollowsText = true;
    Target.Stale = true;
    Target.Changed = true;
    FFrameUpdate.Request();
    AnnounceSectionText(this, Index);
}

void TSectionStrip::ShowFrame() {
    QRegion Dirty;
    const auto Place = [&](QRect& Shown, const QRect& Now, bool Changed) {
        if (Changed || Now != Shown) {
            // Both places are added, so the area a cell leaves is repainted as well as the one it
            // enters.
            Dirty += Shown;
            Dirty += Now;
        }
        Shown = Now;
    };
    for (int Index = 0; Index < SectionCount(); ++Index) {
        TSection& Each = FSections[static_cast<size_t>(Index)];
        Place(Each.Shown, SectionRect(Index), Each.Changed);
        Each.Changed = false;
    }
    Place(FShownRest, SectionRect(SectionCount()), false);
    if (!Dirty.isEmpty())
        update(Dirty);
}

void TSectionStrip::SetTextColor(const QColor& Color) {
    FTextColor = Color;
    update();
}

void TSectionStrip::paintEvent(QPaintEvent* Event) {
    QPainter Painter(this);
    Painter.fillRect(rect(), palette().button());
    QStyleOptionHeader Cell;
    Cell.initFrom(this);
    // initFrom copies the strip's focus state, which the style could otherwise draw on every cell.
    Cell.state &= ~QStyle::State_HasFocus;
    const auto PaintCell = [&](const QRect& Area) {
        Cell.rect = Area;
        style()->drawControl(QStyle::CE_HeaderSection, &Cell, &Painter, this);
    };

    for (int Index = 0; Index < SectionCount(); ++Index) {
        const QRect Area = SectionRect(Index);
        if (!Event->rect().intersects(Area))
            continue;
        PaintCell(Area);
        Painter.setPen(FTextColor);
        Painter.drawText(Area.adjusted(TextIndent, 0, -1, 0),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         FSections[static_cast<size_t>(Index)].Text);
    }
    // What lies beyond the last section is one empty cell, as on an empty strip.
    if (const QRect Rest = SectionRect(SectionCount()); !Rest.isEmpty())
        PaintCell(Rest);
}

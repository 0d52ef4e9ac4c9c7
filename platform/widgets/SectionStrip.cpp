/*
 * Draws a row of header cells whose texts and widths are worked out lazily. A changed text or font
 * only marks sections stale and asks for a frame; Measure does the shaping later, when a frame, a
 * paint or a caller first needs a width, a rectangle or a shown text. ShowFrame then compares each
 * section's new rectangle with the one it kept from the last frame and repaints just the
 * differences. Painting and tooltips go through SectionRect, which measures first, so the
 * ShownText they read next is current.
 */
#include "platform/widgets/SectionStrip.h"

#include "platform/widgets/WidgetAccessibility.h"

#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QToolTip>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

constexpr int TextPadding = 8; // added to a text's width when a section is sized to it
constexpr int TextIndent = 3;

} // namespace

QString ShortSectionText(const QString& Text) {
    qsizetype Start = 0;
    while (Start < Text.size() && Text[Start] == QLatin1Char(' '))
        ++Start;
    // Past the words of letters that lead the text, each followed by a blank.
    qsizetype Rest = Start;
    // Each pass steps over one word and its blanks, and Rest moves only once a blank has followed
    // the word. "Pin 5" leaves Rest at 4 and gives "P5"; in "Pin5 x" the digit directly after the
    // letters ends the loop with Rest still at Start.
    for (qsizetype End = Rest; End < Text.size() && Text[End].isLetter();) {
        while (End < Text.size() && Text[End].isLetter())
            ++End;
        if (End == Text.size() || Text[End] != QLatin1Char(' '))
            break;
        while (End < Text.size() && Text[End] == QLatin1Char(' '))
            ++End;
        Rest = End;
    }
    // No word was passed, or nothing but blanks follows the words, as in "Pin ": the text is
    // returned whole, leading blanks included.
    if (Rest == Start || Rest == Text.size())
        return Text;
    return Text[Start] + Text.mid(Rest);
}

TSectionStrip::TSectionStrip(QWidget* Parent)
    : QWidget(Parent), FTextColor(palette().color(QPalette::WindowText)) {
    InstallWidgetAccessibility();
    // Every pixel is painted, so nothing behind the strip is painted with it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The section keeps the given Width, whatever its text needs, until SetSectionText makes it follow
// its text.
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

QString TSectionStrip::ShownSectionText(int Index) const {
    CheckSectionIndex(Index);
    Measure();
    return FSections[static_cast<size_t>(Index)].ShownText;
}

int TSectionStrip::SectionWidth(int Index) const {
    CheckSectionIndex(Index);
    Measure();
    return FSections[static_cast<size_t>(Index)].Width;
}

QRect TSectionStrip::SectionRect(int Index) const {
    if (Index != SectionCount())
        CheckSectionIndex(Index);
    Measure();
    int Left = 0;
    for (int Before = 0; Before < Index; ++Before)
        Left += FSections[static_cast<size_t>(Before)].Width;
    // Sections that fill or overrun the strip leave a rest cell of width 0, never a negative one.
    if (Index == SectionCount())
        return {Left, 0, std::max(width() - Left, 0), height()};
    return {Left, 0, FSections[static_cast<size_t>(Index)].Width, height()};
}

// A section of fixed width takes a new ShownText but keeps its Width; both fields are mutable, so
// const getters can measure.
void TSectionStrip::MeasureSection(const TSection& Section) const {
    Section.ShownText = FShortCaptions ? ShortSectionText(Section.Text) : Section.Text;
    if (Section.FollowsText)
        Section.Width = fontMetrics().horizontalAdvance(Section.ShownText) + TextPadding;
    Section.Stale = false;
}

void TSectionStrip::Measure() const {
    // The width asked here, since a hidden widget has its resize event only when it shows.
    if (width() != FMeasuredWidth) {
        Remeasure();
        FMeasuredWidth = width();
    }
    if (std::none_of(FSections.begin(), FSections.end(),
                     [](const TSection& Each) { return Each.Stale; }))
        return;
    int Total = 0;
    for (const TSection& Each : FSections) {
        if (Each.Stale)
            MeasureSection(Each);
        Total += Each.Width;
    }
    // Sections of 120 and 90 pixels total 210 and turn a 200 pixel strip to short captions; a
    // total of exactly 200 still fits.
    if (FShortCaptions || Total <= width())
        return;
    // Set before the loop because MeasureSection reads it. All sections are measured again, not
    // just the stale ones, since the form is common to the whole strip.
    FShortCaptions = true;
    for (const TSection& Each : FSections) {
        MeasureSection(Each);
        Each.Changed = true;
    }
}

void TSectionStrip::SetSectionText(int Index, const QString& Text) {
    CheckSectionIndex(Index);
    TSection& Target = FSections[static_cast<size_t>(Index)];
    // An equal text is skipped only if the section already follows its text; otherwise the call
    // must still switch it from its fixed width.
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
    // First, since a turn to the short captions changes every section.
    Measure();
    QRegion Dirty;
    // Both the old and the new rectangle are added, so the area a shrinking or moving section
    // leaves is repainted too.
    const auto Place = [&](QRect& Shown, const QRect& Now, bool Changed) {
        if (Changed || Now != Shown) {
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
    // The rest cell has no text, so only a change of its place can make it dirty.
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
                         FSections[static_cast<size_t>(Index)].ShownText);
    }
    // What lies beyond the last section is one empty cell, as on an empty strip.
    if (const QRect Rest = SectionRect(SectionCount()); !Rest.isEmpty())
        PaintCell(Rest);
}

// The strip's form is chosen afresh for a new width or font.
void TSectionStrip::Remeasure() const {
    // The full texts are tried first again; the next Measure goes short only if they don't fit.
    FShortCaptions = false;
    for (const TSection& Each : FSections) {
        Each.Stale = true;
        Each.Changed = true;
    }
}

void TSectionStrip::changeEvent(QEvent* Event) {
    if (Event->type() == QEvent::FontChange) {
        // A new font changes text widths but not the strip's width, so Measure would not notice it
        // by itself.
        Remeasure();
        FFrameUpdate.Request();
    }
    QWidget::changeEvent(Event);
}

// A section that shows less than its text, its short caption or a part cut at the strip's edge,
// has the whole text as its tooltip.
bool TSectionStrip::event(QEvent* Event) {
    if (Event->type() != QEvent::ToolTip)
        return QWidget::event(Event);
    const auto* Help = static_cast<QHelpEvent*>(Event);
    for (int Index = 0; Index < SectionCount(); ++Index) {
        const QRect Area = SectionRect(Index);
        if (!Area.contains(Help->pos()))
            continue;
        const TSection& Section = FSections[static_cast<size_t>(Index)];
        // QRect's right() is the last pixel inside: in a strip 200 wide, a section ending at 199
        // is whole and one ending at 200 is cut.
        if (Section.ShownText != Section.Text || Area.right() >= width()) {
            QToolTip::showText(Help->globalPos(), Section.Text, this, Area);
            return true;
        }
        break;
    }
    QToolTip::hideText();
    // Left ignored, the event goes on to the parent widget, which may have a tooltip of its own.
    Event->ignore();
    return true;
}

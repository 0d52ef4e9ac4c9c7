// A sectioned header strip: a row of text sections, each as wide as it is told or as its text. It
// shows the texts it is given and knows nothing of reports or the board.
#pragma once

#include "platform/widgets/FrameUpdate.h"
#include <QColor>

#include <QString>
#include <QWidget>

#include <vector>

// The short caption of Text: its leading words of letters alone, blanks before them left out,
// become the first letter of the first one ("Analog Pin 5=1023" gives "A5=1023", " Analog Pin =
// 1023" gives "A= 1023"). A text that does not start with such a word, followed by more, stays as
// it is.
QString ShortSectionText(const QString& Text);

class TSectionStrip : public QWidget {
    Q_OBJECT
public:
    // Starts with no sections: an empty strip.
    explicit TSectionStrip(QWidget* Parent = nullptr);

    void AddSection(const QString& Text, int Width);
    int SectionCount() const { return static_cast<int>(FSections.size()); }
    QString SectionText(int Index) const;
    // The text section Index shows: its text; or, where the sections would reach past the strip's
    // right edge, its short caption, which every section then shows, with the whole text as its
    // tooltip and its accessible name. The strip keeps its place and size either way.
    QString ShownSectionText(int Index) const;
    int SectionWidth(int Index) const;
    // Where section Index lies in the strip; Index SectionCount() gives the empty cell beyond the
    // last section. Raises std::out_of_range for any other index.
    QRect SectionRect(int Index) const;
    // Sets the text and sizes the section to the width of the text it shows plus 8 pixels.
    void SetSectionText(int Index, const QString& Text);
    void SetTextColor(const QColor& Color);
    QColor TextColor() const { return FTextColor; }

protected:
    bool event(QEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;

private:
    struct TSection {
        QString Text;
        mutable int Width = 0;
        // Sized to its text, measured when first asked for or painted: shaping a text costs
        // more than the report that brought it.
        bool FollowsText = false;
        mutable QString ShownText{};
        mutable bool Stale = true;
        // Where the last frame put it, and whether what it shows has changed since.
        QRect Shown{};
        mutable bool Changed = true;
    };
    // Raises std::out_of_range for an index outside the sections, as the class library's lists do.
    void CheckSectionIndex(int Index) const;
    // Brings every section's shown text and width up to date, turning to the short captions
    // where the sections no longer fit. Once turned, they stay short until the strip's width or
    // font changes: readings that come and go around the edge do not make the strip flicker
    // between its two forms.
    void Measure() const;
    void MeasureSection(const TSection& Section) const;
    void Remeasure() const;
    // Repaints only the sections that changed, and those that a change of width moved.
    void ShowFrame();

    std::vector<TSection> FSections;
    mutable bool FShortCaptions = false;
    // The width that the form was chosen for.
    mutable int FMeasuredWidth = -1;
    // The empty cell beyond the last section, where the last frame put it.
    QRect FShownRest;
    QColor FTextColor;
    TFrameUpdate FFrameUpdate{this, [this] { ShowFrame(); }};
};

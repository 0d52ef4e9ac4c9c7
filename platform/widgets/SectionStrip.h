// A sectioned header strip: a row of text sections, each as wide as it is told. Setting a
// section's text sizes it to the text's width plus 8 pixels. With no sections it is an empty strip.
// A frame repaints only the sections that changed, and those that a change of width moved.
#pragma once

#include "platform/widgets/FrameUpdate.h"
#include <QColor>

#include <QString>
#include <QWidget>

#include <vector>

class TSectionStrip : public QWidget {
    Q_OBJECT
public:
    explicit TSectionStrip(QWidget* Parent = nullptr);

    void AddSection(const QString& Text, int Width);
    int SectionCount() const { return static_cast<int>(FSections.size()); }
    QString SectionText(int Index) const;
    int SectionWidth(int Index) const;
    // Where section Index lies in the strip; Index SectionCount() gives the empty cell beyond the
    // last section. Raises std::out_of_range for any other index.
    QRect SectionRect(int Index) const;
    // Sets the text and sizes the section to the text's width plus 8 pixels.
    void SetSectionText(int Index, const QString& Text);
    void SetTextColor(const QColor& Color);
    QColor TextColor() const { return FTextColor; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    struct TSection {
        QString Text;
        mutable int Width = 0;
        // Sized to its text, measured when first asked for or painted: shaping a text costs
        // more than the report that brought it.
        bool FollowsText = false;
        mutable bool Stale = false;
        // Where the last frame put it, and whether its text has changed since.
        QRect Shown{};
        bool Changed = true;
    };
    // Raises std::out_of_range for an index outside the sections, as the class library's lists do.
    void CheckSectionIndex(int Index) const;
    int WidthOf(const TSection& Section) const;
    void ShowFrame();

    std::vector<TSection> FSections;
    // The empty cell beyond the last section, where the last frame put it.
    QRect FShownRest;
    QColor FTextColor;
    TFrameUpdate FFrameUpdate{this, [this] { ShowFrame(); }};
};

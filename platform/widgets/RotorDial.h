// The rotor-position dial: a painted full-circle gauge with an arc, a threshold band, a selector
// needle and a text under the centre. It shows the value and the text it is given and knows
// nothing of reports or the board.
#pragma once

#include "platform/widgets/FrameUpdate.h"

#include <QFont>
#include <QPixmap>
#include <QRegion>
#include <QString>
#include <QWidget>

class TRotorDial : public QWidget {
    Q_OBJECT
public:
    static constexpr double MinimumValue = 0;
    static constexpr double MaximumValue = 360;
    // Major divisions of the scale, each of SubDivisionCount minor ones.
    static constexpr int DivisionCount = 24;
    static constexpr int SubDivisionCount = 4;

    explicit TRotorDial(QWidget* Parent = nullptr);

    // The needle moves towards Value held within the scale, animated in two frames; Value() is
    // kept as given.
    void SetValue(double Value);
    double Value() const { return FValue; }
    // Shown as given, whatever the needle does.
    void SetDialText(const QString& Text);
    const QString& DialText() const { return FDialText; }
    // Brings the picture up to date at the next frame, once, however often it is asked; a dial
    // that shows its value and text already asks for no frame at all.
    void RequestRepaint();
    // Where the needle stands now (moves towards the clamped Value while animating).
    double NeedlePosition() const { return FNeedle; }

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    void ShowFrame();
    double Radius() const;
    // Where the needle at Position and the text's box are drawn, in widget coordinates.
    QRect NeedleBounds(double Position) const;
    QRect DialTextBounds() const;

    double FValue = 0;
    // Where the needle is drawn.
    double FNeedle = 0;
    double FTarget = 0;
    // The travel under way: from where, and how many frames it has been shown. Once a frame has
    // shown it, a new value starts the next travel from where the needle stands.
    double FTravelFrom = 0;
    int FTravelFrame = 0;
    bool FTravelShown = true;
    QString FDialText;
    // The text a frame took up, shown from then on, in its box around the centre; measured
    // there, not as each text comes, as a flood brings many texts a frame.
    QString FShownDialText;
    QRectF FTextBox;
    QFont FTextFont;
    // What the next frame repaints: only the area the needle leaves and enters, and the text's
    // box.
    QRegion FDirty;
    QPixmap FFace;
    TFrameUpdate FFrameUpdate{this, [this] { ShowFrame(); }};
};

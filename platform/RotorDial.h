// The rotor-position dial: a painted full-circle gauge from 0 to 360 with 24 major divisions of
// 4 minor ones, an arc with a threshold band, a selector needle and a text under the centre.
// Value moves the needle, held within the scale and animated towards it; DialText is shown as
// given, whatever the needle does. It knows nothing of reports or the board.
#pragma once

#include "platform/FrameUpdate.h"

#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

class TRotorDial : public QWidget {
    Q_OBJECT
public:
    static constexpr double MinimumValue = 0;
    static constexpr double MaximumValue = 360;
    static constexpr int DivisionCount = 24;
    static constexpr int SubDivisionCount = 4;

    explicit TRotorDial(QWidget* Parent = nullptr);

    void SetValue(double Value);
    double Value() const { return FValue; }
    void SetDialText(const QString& Text);
    const QString& DialText() const { return FDialText; }
    // Repaints at the next frame, once, however often it is asked.
    void RequestRepaint() { FFrameUpdate.Request(); }
    // Where the needle stands now (moves towards the clamped Value while animating).
    double NeedlePosition() const { return FNeedle; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    void Retarget();

    double FValue = 0;
    double FNeedle = 0;
    double FTarget = 0;
    QTimer FRetargetTimer;
    TFrameUpdate FFrameUpdate{this};
    QString FDialText;
    QVariantAnimation FAnimation;
    QPixmap FFace;
};

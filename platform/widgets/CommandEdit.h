// The command edit: a one-line edit without a length limit of its own, so a long pasted command
// is sent whole. A line edit lays out its whole text at every paint, which for a command of a
// megabyte takes a large part of a second; its cursor blink would repaint it twice a second. So
// while the edit has the focus and holds more than SteadyCursorLength characters, its cursor
// stays lit instead of blinking, and an idle window paints nothing. Shorter commands blink as
// every edit does.
#pragma once

#include <QLineEdit>

class TCommandEdit : public QLineEdit {
    Q_OBJECT
public:
    // The longest text an ordinary edit takes; past it a paint costs more than a blink is worth.
    static constexpr qsizetype SteadyCursorLength = 32767;

    explicit TCommandEdit(const QString& Text, QWidget* Parent = nullptr);
    ~TCommandEdit() override;

    bool HoldsCursorSteady() const { return FHoldingCursor; }

protected:
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;

private:
    void UpdateCursorBlink();

    // Only the focused edit blinks, so the application's flash time is this edit's while it holds
    // the focus; the time it had is given back when the focus leaves.
    bool FHoldingCursor = false;
    int FApplicationFlashTime = 0;
};

// The command edit: a one-line edit that takes at most MaxCommandLength characters from the
// operator and refuses whole what would go past it. What a command means and how it is sent are
// the window's.
#pragma once

#include <QLineEdit>

class QMimeData;

class TCommandEdit : public QLineEdit {
    Q_OBJECT
public:
    // The longest text an ordinary edit takes; past it a paint costs more than a blink is worth,
    // so while the edit has the focus and holds more, its cursor stays lit instead of blinking and
    // an idle window paints nothing.
    static constexpr qsizetype SteadyCursorLength = 32767;
    // A line edit lays out its whole text at every key, paint and send: most of a second for a
    // command of a megabyte (and some 75 bytes a character), well under 50 ms at this limit
    // (bench_command_edit). Chosen by measurement: at 65,536 characters a key or a send took up
    // to 39 ms on a busy machine, at this length up to 33 ms.
    static constexpr qsizetype MaxCommandLength = 32767;

    // Text, like any text the program sets later, is not held to MaxCommandLength.
    explicit TCommandEdit(const QString& Text, QWidget* Parent = nullptr);
    ~TCommandEdit() override;

    bool HoldsCursorSteady() const { return FHoldingCursor; }

public slots:
    // Hides QLineEdit::paste, which is not virtual: the standard context menu reaches this one,
    // since it names the slot as text and Qt looks a slot up from the most derived class
    // (Qt 6.4; test_command_edit fails should that change).
    void paste();

protected:
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    void UpdateCursorBlink();
    // A refused character or paste is never cut to fit: the edit keeps its text, beeps the
    // standard beep and shows a tooltip saying why.
    void ShowRefusal();
    // False, with the refusal shown, when Data's text would take the command past the limit.
    // Judged by its length before the edit makes its own copy, which costs Qt's line edit some 20
    // bytes a character.
    bool TakesText(const QMimeData* Data);

    // Only the focused edit blinks, so the application's flash time is this edit's while it holds
    // the focus; the time it had is given back when the focus leaves.
    bool FHoldingCursor = false;
    int FApplicationFlashTime = 0;
};

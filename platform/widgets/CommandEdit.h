// The command edit: a one-line edit that takes at most MaxCommandLength characters from the
// operator. A line edit lays out its whole text at every key, paint and send, which for a command
// of a megabyte takes most of a second (and some 75 bytes a character); at the limit each stays
// well under 50 ms (bench_command_edit). A typed character or a paste that would go past it is
// refused whole, never cut, with the standard beep and a tooltip saying why; a paste is judged by
// its length before the edit makes its own copy of it (which costs Qt's line edit some 20 bytes a
// character). Text the program sets is not held to it. While the edit has the focus and holds more
// than SteadyCursorLength characters, its cursor stays lit instead of blinking, so that an idle
// window paints nothing.
#pragma once

#include <QLineEdit>

class QMimeData;

class TCommandEdit : public QLineEdit {
    Q_OBJECT
public:
    // The longest text an ordinary edit takes; past it a paint costs more than a blink is worth.
    static constexpr qsizetype SteadyCursorLength = 32767;
    // Chosen by measurement: at 65,536 characters a key or a send took up to 39 ms on a busy
    // machine, at this length up to 33 ms.
    static constexpr qsizetype MaxCommandLength = 32767;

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
    void ShowRefusal();
    // False, with the refusal shown, when Data's text would take the command past the limit.
    bool TakesText(const QMimeData* Data);

    // Only the focused edit blinks, so the application's flash time is this edit's while it holds
    // the focus; the time it had is given back when the focus leaves.
    bool FHoldingCursor = false;
    int FApplicationFlashTime = 0;
};

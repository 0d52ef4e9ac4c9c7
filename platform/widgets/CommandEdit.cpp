#include "platform/widgets/CommandEdit.h"

#include <QGuiApplication>
#include <QStyleHints>

#include <limits>

TCommandEdit::TCommandEdit(const QString& Text, QWidget* Parent) : QLineEdit(Text, Parent) {
    setMaxLength(std::numeric_limits<int>::max());
    connect(this, &QLineEdit::textChanged, this, &TCommandEdit::UpdateCursorBlink);
}

TCommandEdit::~TCommandEdit() {
    if (FHoldingCursor)
        QGuiApplication::styleHints()->setCursorFlashTime(FApplicationFlashTime);
}

void TCommandEdit::focusInEvent(QFocusEvent* Event) {
    // Before the edit starts its blink, which reads the flash time.
    UpdateCursorBlink();
    QLineEdit::focusInEvent(Event);
}

void TCommandEdit::focusOutEvent(QFocusEvent* Event) {
    QLineEdit::focusOutEvent(Event);
    UpdateCursorBlink();
}

void TCommandEdit::UpdateCursorBlink() {
    const bool Hold = hasFocus() && text().size() > SteadyCursorLength;
    if (Hold == FHoldingCursor)
        return;
    FHoldingCursor = Hold;
    QStyleHints* Hints = QGuiApplication::styleHints();
    if (Hold) {
        FApplicationFlashTime = Hints->cursorFlashTime();
        // A flash time of 0 shows the cursor lit without a blink timer. In Qt 6.4 the flash time
        // is the application's (QStyleHints), read by a line edit as it takes the focus;
        // test_command_edit fails should a Qt read it otherwise.
        Hints->setCursorFlashTime(0);
    } else {
        Hints->setCursorFlashTime(FApplicationFlashTime);
    }
}

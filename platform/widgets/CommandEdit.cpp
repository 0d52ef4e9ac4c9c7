#include "platform/widgets/CommandEdit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QStyleHints>
#include <QToolTip>
#include <QValidator>

#include <limits>

namespace {

// Refuses an edit whose text would be longer than the limit: the edit then keeps the text it had,
// where its own length limit would keep the part of a paste that fits.
class TLengthValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& Input, int& /*Position*/) const override {
        return Input.size() > TCommandEdit::MaxCommandLength ? Invalid : Acceptable;
    }
};

} // namespace

TCommandEdit::TCommandEdit(const QString& Text, QWidget* Parent) : QLineEdit(Text, Parent) {
    setMaxLength(std::numeric_limits<int>::max());
    setValidator(new TLengthValidator(this));
    connect(this, &QLineEdit::textChanged, this, &TCommandEdit::UpdateCursorBlink);
    connect(this, &QLineEdit::inputRejected, this, &TCommandEdit::ShowRefusal);
}

void TCommandEdit::ShowRefusal() {
    QApplication::beep();
    QToolTip::showText(mapToGlobal(QPoint(0, height())),
                       QStringLiteral("A command holds at most %1 characters: this one would be "
                                      "longer, so nothing was added.")
                           .arg(MaxCommandLength),
                       this);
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

#include "platform/widgets/CommandEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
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

// The UTF-16 length of the text that UTF-8 Bytes decode to, or less where they are not valid
// UTF-8 (each byte that cannot be read becomes a character of its own): every character begins
// with a byte that does not continue one, and one past U+FFFF takes two UTF-16 units.
qsizetype LeastUtf16LengthOfUtf8(const QByteArray& Bytes) {
    qsizetype Length = 0;
    for (const char Byte : Bytes) {
        const auto Unit = static_cast<unsigned char>(Byte);
        Length += (Unit & 0xC0) != 0x80 ? 1 : 0;
        Length += Unit >= 0xF0 ? 1 : 0;
    }
    return Length;
}

// The fewest characters Data's text can hold. Data that another program offers is read as its
// bytes: the text made from them would take twice as much again, for a paste that is refused.
// Data of this program's own holds its text already, and gives it without a copy.
qsizetype LeastTextLength(const QMimeData& Data) {
    // QInternalMimeData is Qt's base of the data a window system offers (Qt 6.4).
    const QString Utf8Text = QStringLiteral("text/plain;charset=utf-8");
    if (Data.inherits("QInternalMimeData") && Data.hasFormat(Utf8Text))
        return LeastUtf16LengthOfUtf8(Data.data(Utf8Text));
    return Data.text().size();
}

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

bool TCommandEdit::TakesText(const QMimeData* Data) {
    if (Data == nullptr || isReadOnly())
        return true;
    // What the edit keeps: a paste or a drop replaces the selection.
    const qsizetype Kept = text().size() - selectionLength();
    // Only a text that surely does not fit is refused here; the validator judges the rest exactly.
    if (LeastTextLength(*Data) <= MaxCommandLength - Kept)
        return true;
    ShowRefusal();
    return false;
}

void TCommandEdit::paste() {
    if (TakesText(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard)))
        QLineEdit::paste();
}

void TCommandEdit::keyPressEvent(QKeyEvent* Event) {
    if (Event == QKeySequence::Paste && !TakesText(QGuiApplication::clipboard()->mimeData())) {
        Event->accept();
        return;
    }
    QLineEdit::keyPressEvent(Event);
}

void TCommandEdit::mouseReleaseEvent(QMouseEvent* Event) {
    // The middle button pastes the selection where the system has one (X11).
    const QClipboard* Clipboard = QGuiApplication::clipboard();
    if (Event->button() == Qt::MiddleButton && Clipboard->supportsSelection() &&
        !TakesText(Clipboard->mimeData(QClipboard::Selection))) {
        Event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(Event);
}

void TCommandEdit::dropEvent(QDropEvent* Event) {
    if (!TakesText(Event->mimeData())) {
        Event->ignore();
        return;
    }
    QLineEdit::dropEvent(Event);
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

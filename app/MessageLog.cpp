#include "app/MessageLog.h"

#include "platform/text/Latin1.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <iterator>

namespace {

// Latin-1, but for the two bytes that would break the line in the box.
QChar ShownCharacter(char Byte) {
    switch (Byte) {
    case '\r':
        return TMessageLog::ShownCarriageReturn;
    case '\n':
        return TMessageLog::ShownLineFeed;
    default:
        return QChar(static_cast<unsigned char>(Byte));
    }
}

enum class TLeadingBreak { No, Yes };

// The box's text for the lines from First to Last, one block a line; with a break in front where
// it follows the lines the box holds already.
template <typename TLineIterator>
QString ShownText(TLineIterator First, TLineIterator Last, TLeadingBreak Leading) {
    const auto Count = static_cast<size_t>(std::distance(First, Last));
    size_t Length = Count == 0 || Leading == TLeadingBreak::Yes ? Count : Count - 1;
    for (TLineIterator Line = First; Line != Last; ++Line)
        Length += Line->size();
    QString Text(static_cast<qsizetype>(Length), Qt::Uninitialized);
    QChar* Next = Text.data();
    for (TLineIterator Line = First; Line != Last; ++Line) {
        if (Line != First || Leading == TLeadingBreak::Yes)
            *Next++ = u'\n';
        for (const char Byte : *Line)
            *Next++ = ShownCharacter(Byte);
    }
    return Text;
}

} // namespace

TMessageLog::TMessageLog(QPlainTextEdit* Box)
    : QObject(Box), FBox(Box), FFrameUpdate(Box, [this] {
          if (FRefreshDue)
              Refresh();
      }) {
    connect(FBox, &QPlainTextEdit::textChanged, this, &TMessageLog::TakeOperatorEdit);
    // Whatever the operator is about to do to the box must act on the lines as they stand.
    FBox->installEventFilter(this);
    FBox->viewport()->installEventFilter(this);
}

void TMessageLog::ShowLogLine(std::string_view Message) {
    if (FLines.size() > TrimAbove) {
        const size_t TrimmedFromBox = std::min(TrimCount, FBoxLinesKept);
        FBoxLinesKept -= TrimmedFromBox;
        FBoxLinesTrimmed += TrimmedFromBox;
        // The trimmed lines' buffers hold the lines to come: a steady stream allocates nothing.
        std::move(FLines.begin(), FLines.begin() + TrimCount, std::back_inserter(FSpare));
        FLines.erase(FLines.begin(), FLines.begin() + TrimCount);
    }
    constexpr std::string_view LineBreak = "\r\n";
    for (size_t Start = 0;;) {
        const size_t Break = Message.find(LineBreak, Start);
        AppendLine(Message.substr(Start, Break - Start));
        if (Break == std::string_view::npos)
            break;
        Start = Break + LineBreak.size();
    }
    FRefreshDue = true;
    FFrameUpdate.Request();
}

void TMessageLog::AppendLine(std::string_view Line) {
    if (FSpare.empty()) {
        FLines.emplace_back(Line);
        return;
    }
    FLines.push_back(std::move(FSpare.back()));
    FSpare.pop_back();
    FLines.back().assign(Line);
}

void TMessageLog::Clear() {
    FLines.clear();
    FBoxLinesKept = 0;
    Refresh();
}

void TMessageLog::Refresh() {
    FRefreshDue = false;
    FWritingBox = true;
    if (FBoxLinesKept == 0)
        RewriteBox();
    else
        UpdateBox();
    FWritingBox = false;
    FBoxLinesTrimmed = 0;
    FBoxLinesKept = FLines.size();
    FBox->moveCursor(QTextCursor::End);
    FBox->ensureCursorVisible();
    QScrollBar* Bar = FBox->verticalScrollBar();
    Bar->setValue(Bar->maximum());
}

void TMessageLog::RewriteBox() {
    FBox->setPlainText(ShownText(FLines.begin(), FLines.end(), TLeadingBreak::No));
}

// The lines the box lacks go in at its end and the trimmed ones go from its top, in one edit, so
// the box is laid out and painted once, with every line in place.
void TMessageLog::UpdateBox() {
    QTextDocument* Document = FBox->document();
    // As after a rewrite, the operator has nothing to undo: undoing the log's own writing would
    // take lines out of it.
    Document->setUndoRedoEnabled(false);
    QTextCursor Cursor(Document);
    Cursor.beginEditBlock();
    // Placed by position: moving block by block would lay out every block it passes.
    if (FBoxLinesTrimmed > 0) {
        const QTextBlock FirstKept =
            Document->findBlockByNumber(static_cast<int>(FBoxLinesTrimmed));
        Cursor.setPosition(FirstKept.position(), QTextCursor::KeepAnchor);
        Cursor.removeSelectedText();
    }
    if (FBoxLinesKept < FLines.size()) {
        const auto FirstNew = FLines.begin() + static_cast<std::ptrdiff_t>(FBoxLinesKept);
        Cursor.setPosition(Document->characterCount() - 1);
        Cursor.insertText(ShownText(FirstNew, FLines.end(), TLeadingBreak::Yes));
    }
    Cursor.endEditBlock();
    Document->setUndoRedoEnabled(true);
}

void TMessageLog::TakeOperatorEdit() {
    if (FWritingBox)
        return;
    FLines.clear();
    FBoxLinesKept = 0;
    if (FBox->document()->isEmpty())
        return;
    for (QTextBlock Block = FBox->document()->begin(); Block.isValid(); Block = Block.next()) {
        QString Line = Block.text();
        Line.replace(QChar(ShownCarriageReturn), u'\r').replace(QChar(ShownLineFeed), u'\n');
        FLines.push_back(QStringToLatin1(Line));
    }
}

bool TMessageLog::eventFilter(QObject* /*Watched*/, QEvent* Event) {
    switch (Event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::Drop:
    case QEvent::MouseButtonPress:
    case QEvent::ContextMenu:
        if (FRefreshDue)
            Refresh();
        break;
    default:
        break;
    }
    return false;
}

#include "app/MessageLog.h"

#include "platform/Latin1.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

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

} // namespace

TMessageLog::TMessageLog(QPlainTextEdit* Box) : QObject(Box), FBox(Box) {
    FRefreshTimer.setSingleShot(true);
    FRefreshTimer.setInterval(RefreshInterval);
    connect(&FRefreshTimer, &QTimer::timeout, this, &TMessageLog::Refresh);
    connect(FBox, &QPlainTextEdit::textChanged, this, &TMessageLog::TakeOperatorEdit);
    // Whatever the operator is about to do to the box must act on the lines as they stand.
    FBox->installEventFilter(this);
    FBox->viewport()->installEventFilter(this);
}

void TMessageLog::ShowLogLine(std::string_view Message) {
    if (FLines.size() > TrimAbove) {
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
    if (!FRefreshTimer.isActive())
        FRefreshTimer.start();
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
    Refresh();
}

void TMessageLog::Refresh() {
    FRefreshTimer.stop();
    size_t Length = FLines.empty() ? 0 : FLines.size() - 1;
    for (const std::string& Line : FLines)
        Length += Line.size();
    QString Text(static_cast<qsizetype>(Length), Qt::Uninitialized);
    QChar* Next = Text.data();
    for (const std::string& Line : FLines) {
        if (&Line != &FLines.front())
            *Next++ = u'\n';
        for (const char Byte : Line)
            *Next++ = ShownCharacter(Byte);
    }
    FWritingBox = true;
    FBox->setPlainText(Text);
    FWritingBox = false;
    FBox->moveCursor(QTextCursor::End);
    FBox->ensureCursorVisible();
    QScrollBar* Bar = FBox->verticalScrollBar();
    Bar->setValue(Bar->maximum());
}

void TMessageLog::TakeOperatorEdit() {
    if (FWritingBox)
        return;
    FLines.clear();
    if (FBox->document()->isEmpty())
        return;
    for (QTextBlock Block = FBox->document()->begin(); Block.isValid(); Block = Block.next()) {
        QString Line = Block.text();
        Line.replace(QChar(ShownCarriageReturn), u'\r').replace(QChar(ShownLineFeed), u'\n');
        FLines.push_back(FromQString(Line));
    }
}

bool TMessageLog::eventFilter(QObject* /*Watched*/, QEvent* Event) {
    switch (Event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::Drop:
    case QEvent::MouseButtonPress:
    case QEvent::ContextMenu:
        if (FRefreshTimer.isActive())
            Refresh();
        break;
    default:
        break;
    }
    return false;
}

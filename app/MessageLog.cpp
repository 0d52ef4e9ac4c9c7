#include "app/MessageLog.h"

#include "platform/Latin1.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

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
    if (FLines.size() > TrimAbove)
        FLines.erase(FLines.begin(), FLines.begin() + TrimCount);
    // The box breaks lines at CR LF, CR and LF alike; so does the count.
    size_t Start = 0;
    for (size_t Index = 0; Index < Message.size(); ++Index) {
        if (Message[Index] != '\r' && Message[Index] != '\n')
            continue;
        FLines.emplace_back(Message.substr(Start, Index - Start));
        if (Message[Index] == '\r' && Index + 1 < Message.size() && Message[Index + 1] == '\n')
            ++Index;
        Start = Index + 1;
    }
    FLines.emplace_back(Message.substr(Start));
    if (!FRefreshTimer.isActive())
        FRefreshTimer.start();
}

void TMessageLog::Clear() {
    FLines.clear();
    Refresh();
}

void TMessageLog::Refresh() {
    FRefreshTimer.stop();
    std::string Text;
    for (const std::string& Line : FLines) {
        if (&Line != &FLines.front())
            Text += '\n';
        Text += Line;
    }
    FWritingBox = true;
    FBox->setPlainText(ToQString(Text));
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
    for (QTextBlock Block = FBox->document()->begin(); Block.isValid(); Block = Block.next())
        FLines.push_back(FromQString(Block.text()));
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

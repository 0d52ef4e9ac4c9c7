// The message log: the one way text reaches the log box. Its lines live here, and the box shows
// them, brought up to date at most once per frame, so a flood of lines costs a list operation
// each, not a text layout.
#pragma once

#include "platform/widgets/FrameUpdate.h"

#include <QObject>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

class QPlainTextEdit;

class TMessageLog : public QObject {
    Q_OBJECT
public:
    // A log that holds more than TrimAbove lines first loses its TrimCount oldest. Lines are
    // counted as the text holds them, not as the rows they wrap into, so a trim removes whole
    // lines.
    static constexpr size_t TrimAbove = 200;
    static constexpr size_t TrimCount = 50;
    // Only CR LF ends a line: a lone CR or LF stays inside its line, held as the byte it is, and
    // the box, which would break the line there, shows it as these: the return to the line's
    // start and the step down, arrows that the window's font (Tahoma) and the fallback (DejaVu
    // Sans) both draw; the control pictures U+240D and U+240A are in neither.
    static constexpr char16_t ShownCarriageReturn = u'\u2190';
    static constexpr char16_t ShownLineFeed = u'\u2193';

    // Lives as long as Box, as its child.
    explicit TMessageLog(QPlainTextEdit* Box);

    // Appends Message as the new last line (a CR LF inside it starts another), and has the box
    // show the newest line.
    void ShowLogLine(std::string_view Message);
    void Clear();
    size_t LineCount() const { return FLines.size(); }
    const std::deque<std::string>& Lines() const { return FLines; }
    // Brings the box up to date now instead of at the next frame.
    void Refresh();

protected:
    // The box stays editable: what the operator types is taken back into the lines and counts
    // like any other.
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void TakeOperatorEdit();
    void AppendLine(std::string_view Line);
    // Writes the box whole, where adding at its end and removing from its top would not show the
    // lines exactly.
    void RewriteBox();
    void UpdateBox();

    QPlainTextEdit* FBox;
    std::deque<std::string> FLines;
    std::vector<std::string> FSpare;
    // The box is refreshed at the window's frames, in the same pass as the widgets beside it.
    TFrameUpdate FFrameUpdate;
    bool FRefreshDue = false;
    bool FWritingBox = false;
    // The box's blocks: the FBoxLinesTrimmed lines trimmed since the last refresh, then the first
    // FBoxLinesKept lines, one block each. None kept where the box holds what the lines cannot
    // say block for block (the operator's edit) or nothing at all: it is then written whole.
    size_t FBoxLinesTrimmed = 0;
    size_t FBoxLinesKept = 0;
};

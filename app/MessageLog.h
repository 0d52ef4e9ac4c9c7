// The message log: the one way text reaches the log box. Its lines live here, and the box shows
// them, refreshed at most once per frame, so a flood of lines costs a list operation each, not a
// text layout; a refresh adds the new lines at the end of the box and removes the trimmed ones
// from its top, and writes the box whole only where that would not show the lines exactly. Each
// call appends one line (a CR LF inside the message starts another); a log that holds more than
// 200 lines first loses its 50 oldest. Only CR LF ends a line: a lone CR or LF stays inside its
// line, held as the byte it is and shown as the picture of that control character. Lines are
// counted as the text holds them, not as the rows they wrap into, so a trim always removes whole
// lines. The box stays editable: what the operator types is taken back into the lines and counts
// like any other.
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
    static constexpr size_t TrimAbove = 200;
    static constexpr size_t TrimCount = 50;
    // How the box shows a lone CR and a lone LF: the box itself would break the line there. The
    // return to the line's start and the step down, as arrows that the window's font (Tahoma)
    // and the fallback (DejaVu Sans) both draw; the control pictures U+240D and U+240A are in
    // neither, and drew as one missing-glyph box.
    static constexpr char16_t ShownCarriageReturn = u'\u2190';
    static constexpr char16_t ShownLineFeed = u'\u2193';

    // Lives as long as Box, as its child.
    explicit TMessageLog(QPlainTextEdit* Box);

    // Appends Message as the new last line, and has the box show the newest line.
    void ShowLogLine(std::string_view Message);
    void Clear();
    size_t LineCount() const { return FLines.size(); }
    const std::deque<std::string>& Lines() const { return FLines; }
    // Brings the box up to date now instead of at the next frame.
    void Refresh();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void TakeOperatorEdit();
    void AppendLine(std::string_view Line);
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

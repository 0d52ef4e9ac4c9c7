// The message log: the one way text reaches the log box. Each call appends one line; a box that
// holds more than 200 lines first loses its 50 oldest. The box counts the lines it holds, not the
// rows they wrap into, so a trim always removes whole lines. Text the operator typed counts too.
#pragma once

#include <string_view>

class QPlainTextEdit;

class TMessageLog {
public:
    static constexpr int TrimAbove = 200;
    static constexpr int TrimCount = 50;

    explicit TMessageLog(QPlainTextEdit* Box) : FBox(Box) {}

    // Appends Message as the new last line (a CR LF inside it starts another line), redraws once
    // and scrolls to the newest line.
    void ShowLogLine(std::string_view Message);
    void Clear();
    int LineCount() const;

private:
    QPlainTextEdit* FBox;
};

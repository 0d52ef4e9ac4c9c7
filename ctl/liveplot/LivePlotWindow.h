// The window of boardctl plot --live: the live plot's picture drawn by boardctl plot's painter,
// a status line under it, the title with the source and its state, and the keys. A QWindow on
// QtGui alone, so that boardctl loads nothing of QtWidgets.
#pragma once

#include "ctl/liveplot/LivePlot.h"
#include "ctl/liveplot/LiveSources.h"
#include "ctl/plot/RecordingPlot.h"

#include <QBackingStore>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QStaticText>
#include <QString>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <utility>

// The plot's size when none is asked for.
inline constexpr QSize DefaultLivePlotSize{1000, 560};

// It paints only when what it shows changed, at most 15 frames a second, and only what changed: a
// picture moved on by whole columns is scrolled where it lies, and only the new columns, the time
// axis and the title are drawn. Where the events come from is the source's; the columns are the
// live plot's.
class TLivePlotWindow : public QWindow {
    Q_OBJECT
public:
    // Pictures saved with Ctrl+S go to SaveFolder.
    TLivePlotWindow(TLiveSource& Source, std::chrono::milliseconds Span, QSize PlotSize,
                    std::filesystem::path SaveFolder);
    ~TLivePlotWindow() override;

    const TLivePlot& Plot() const { return FPlot; }
    QSize PlotSize() const { return FPainter.Size(); }
    // The status line's text, left and right.
    QString StatusText() const;
    // The picture as the window's backing store holds it, its status line left out.
    QImage ShownPicture() const;
    // The picture that Ctrl+S saves and Ctrl+C copies: boardctl plot's picture of the columns
    // shown, at the plot's size.
    QImage Picture() const;
    // Frames painted so far.
    uint64_t Frames() const { return FFrames; }

signals:
    // The person asked for the end (q, or the window's close).
    void Ended();
    void Saved(const QString& File);

protected:
    bool event(QEvent* Event) override;
    void exposeEvent(QExposeEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void OnEvent(const TRecordedEvent& Event);
    void OnTimePassed(double UtcMs);
    void OnRestarted();
    void ShowTitle();
    void ChangeSpan(std::optional<std::chrono::milliseconds> Span);
    void TogglePause();
    void Save();
    void Copy();
    void Notify(const QString& Text);

    void ScheduleFrame();
    void PaintFrame();
    // Draws the whole window anew.
    void PaintAll();
    void DrawStatus(QPainter& P, const QString& Left, const QString& Right) const;
    std::pair<QString, QString> Status() const;
    QRect StatusArea() const;
    double LinesPerSecond() const;
    QString StatusLeft() const;
    QString StatusRight() const;

    TLiveSource& FSource;
    TLivePlot FPlot;
    TPlotPainter FPainter;
    std::filesystem::path FSaveFolder;
    QBackingStore FBackingStore;
    QFont FStatusFont;
    int FStatusHeight = 0;
    mutable QStaticText FStatusRight;

    QTimer FFrameTimer;
    QElapsedTimer FSinceFrame;
    bool FBusy = false;
    // What the backing store shows: it holds the columns' picture from FDrawnFirstColumn on, of
    // that width and value axis, with that title and status line.
    bool FDrawnWhole = false;
    bool FDrawnAny = false;
    TColumnAxis FDrawnAxis;
    TValueAxis FDrawnValues;
    QString FDrawnTitle;
    std::pair<QString, QString> FDrawnStatus;
    uint64_t FFrames = 0;

    uint64_t FLines = 0;
    QString FLastLine;
    // Lines counted at moments of the last two seconds, for the rate; a status tick while lines
    // come brings the rate down when they stop.
    std::deque<std::pair<std::chrono::steady_clock::time_point, uint64_t>> FRateSamples;
    QTimer FStatusTimer;
    QString FNotice;
    QTimer FNoticeTimer;
};

/*
 * Shows the live plot in a raster window and repaints as little as it can. The source's signals
 * feed FPlot and call ScheduleFrame, whose timer gathers a burst of events into one PaintFrame.
 * That compares the plot with the FDrawn fields, which describe what the backing store holds,
 * scrolls the old picture and draws only the columns that changed. Where the old picture cannot be
 * used it calls PaintAll; code that changes the whole picture clears FDrawnWhole to get this. Save
 * and Copy draw their picture anew.
 */
#include "ctl/liveplot/LivePlotWindow.h"

#include "ctl/ConsoleOutput.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QScreen>

#include <algorithm>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// At most 15 frames a second; 10 while frames follow one another (lines that keep coming), as
// a picture that moves on by a column or two a frame looks the same at either pace, and each
// move costs as much to show as the rest of a frame.
constexpr std::chrono::milliseconds FrameInterval{67};
constexpr std::chrono::milliseconds BusyFrameInterval{100};
constexpr std::chrono::milliseconds NoticeTime{4s};
constexpr QRgb Ground = 0xFFFFFFFF;
constexpr QRgb StatusGround = 0xFFECECEC;
constexpr QRgb StatusInk = 0xFF202020;

// Takes the largest unit that divides the span evenly: 48 h reads "2 d", 120 s reads "2 min", but
// 90 s stays "90 s" and 1500 ms stays "1500 ms".
QString DescribeSpan(std::chrono::milliseconds Span) {
    const auto Count = Span.count();
    const std::pair<int64_t, const char*> Units[] = {
        {86400000, "d"}, {3600000, "h"}, {60000, "min"}, {1000, "s"}};
    for (const auto& [Size, Unit] : Units)
        if (Count % Size == 0)
            return QStringLiteral("%1 %2").arg(Count / Size).arg(QLatin1String(Unit));
    return QStringLiteral("%1 ms").arg(Count);
}

// How far from the left edge a picture moved on must be drawn again: the lines that came into
// the first columns from columns now dropped, and the caption of a time away that began
// before the first column.
int LeftEdgeToDraw(const TPlotColumns& Columns, int Reach) {
    // The least that is drawn: the first column and what reaches over from it.
    int Edge = Reach + 1;
    for (std::size_t Reading = 0; Reading < 6; ++Reading)
        for (int Column = 0; Column < Columns.Count() && Column < Edge + Columns.Count(); ++Column)
            if (Columns[Column].Readings[Reading].Known) {
                // A line from a dropped column runs to the reading's first known column. With that
                // in column 10 and a Reach of 3, columns 0 to 13 are drawn and Edge is 14.
                Edge = std::max(Edge, Column + Reach + 1);
                break;
            }
    if (Columns[0].Disconnected) {
        // Looks for the end of the time away, as its caption depends on the whole stretch: 20
        // columns with a Reach of 3 give an Edge of 24.
        int End = 1;
        while (End < Columns.Count() && Columns[End].Disconnected)
            ++End;
        Edge = std::max(Edge, End + Reach + 1);
    }
    return std::min(Edge, Columns.Count());
}

// Column ranges, sorted and joined where they meet.
std::vector<std::pair<int, int>> JoinRanges(std::vector<std::pair<int, int>> Ranges, int Count) {
    // Ranges widened by Reach can run over either end: with 600 columns, (-3, 2) becomes (0, 2)
    // and (597, 603) becomes (597, 600).
    for (auto& [From, To] : Ranges) {
        From = std::clamp(From, 0, Count);
        To = std::clamp(To, 0, Count);
    }
    // A range wholly outside the picture has become empty by the clamping.
    std::erase_if(Ranges, [](const auto& Range) { return Range.first >= Range.second; });
    std::sort(Ranges.begin(), Ranges.end());
    std::vector<std::pair<int, int>> Joined;
    for (const auto& Range : Ranges) {
        // Ends are exclusive, so (0, 5) and (5, 9) meet and become (0, 9). The larger end is kept
        // because a range can lie inside the one before: (0, 9) and (2, 4) stay (0, 9).
        if (!Joined.empty() && Range.first <= Joined.back().second)
            Joined.back().second = std::max(Joined.back().second, Range.second);
        else
            Joined.push_back(Range);
    }
    return Joined;
}

} // namespace

// The plot's column count and the painter both come from PlotSize and must keep matching;
// resizeEvent changes them together. Source is held by reference and must outlive the window.
TLivePlotWindow::TLivePlotWindow(TLiveSource& Source, std::chrono::milliseconds Span,
                                 QSize PlotSize, std::filesystem::path SaveFolder)
    : FSource(Source), FPlot(Span, PlotColumnsFor(PlotSize)), FPainter(PlotSize),
      FSaveFolder(std::move(SaveFolder)), FBackingStore(this),
      FStatusFont(QStringLiteral("DejaVu Sans")) {
    setSurfaceType(QSurface::RasterSurface);
    FStatusFont.setStyleHint(QFont::SansSerif);
    FStatusFont.setPixelSize(13);
    // The strip's height follows the font, with 8 pixels to spare; the window is taller than the
    // plot by this much.
    FStatusHeight = QFontMetrics(FStatusFont).height() + 8;
    setMinimumSize(QSize(MinimumPlotSize.width(), MinimumPlotSize.height() + FStatusHeight));
    resize(PlotSize.width(), PlotSize.height() + FStatusHeight);

    FFrameTimer.setSingleShot(true);
    connect(&FFrameTimer, &QTimer::timeout, this, &TLivePlotWindow::PaintFrame);
    FStatusTimer.setInterval(1s);
    connect(&FStatusTimer, &QTimer::timeout, this, &TLivePlotWindow::ScheduleFrame);
    FNoticeTimer.setSingleShot(true);
    // The frame is needed to take the old notice off the screen, since no event may come to cause
    // one.
    connect(&FNoticeTimer, &QTimer::timeout, this, [this] {
        FNotice.clear();
        ScheduleFrame();
    });

    connect(&FSource, &TLiveSource::EventTaken, this, &TLivePlotWindow::OnEvent);
    connect(&FSource, &TLiveSource::TimePassed, this, &TLivePlotWindow::OnTimePassed);
    connect(&FSource, &TLiveSource::Restarted, this, &TLivePlotWindow::OnRestarted);
    connect(&FSource, &TLiveSource::StateChanged, this, [this] {
        ShowTitle();
        ScheduleFrame();
    });
    ShowTitle();
}

TLivePlotWindow::~TLivePlotWindow() = default;

void TLivePlotWindow::ShowTitle() {
    setTitle(QStringLiteral("boardctl plot %1: %2")
                 .arg(FSource.Name(), DescribeSourceState(FSource.State())));
}

void TLivePlotWindow::OnEvent(const TRecordedEvent& Event) {
    FPlot.Take(Event);
    // The plot takes every event, but only received lines, good or bad, count towards the rate and
    // the "last:" text.
    if (Event.Event == TRecordingEvent::Line || Event.Event == TRecordingEvent::BadReport) {
        ++FLines;
        FLastLine =
            QString::fromLatin1(Event.Line.data(), static_cast<qsizetype>(Event.Line.size()));
    }
    ScheduleFrame();
}

void TLivePlotWindow::OnTimePassed(double UtcMs) {
    FPlot.AdvanceTo(UtcMs);
    ScheduleFrame();
}

// Only the plot starts over; the line count goes on, so that the rate never sees it fall.
void TLivePlotWindow::OnRestarted() {
    FPlot.Restart();
    FDrawnWhole = false;
    Notify(QStringLiteral("the file was replaced or cut: read again from its start"));
}

bool TLivePlotWindow::event(QEvent* Event) {
    // Emitted for the window's own close, which does not pass through keyPressEvent.
    if (Event->type() == QEvent::Close)
        emit Ended();
    return QWindow::event(Event);
}

// Paints everything at once, past the frame timer: PaintFrame draws just what changed and would
// not fill a newly exposed window.
void TLivePlotWindow::exposeEvent(QExposeEvent*) {
    if (isExposed())
        PaintAll();
}

void TLivePlotWindow::resizeEvent(QResizeEvent*) {
    // The plot does not shrink below its minimum, even if the window system makes the window
    // smaller; what does not fit is cut off.
    const QSize Plot(std::max(width(), MinimumPlotSize.width()),
                     std::max(height() - FStatusHeight, MinimumPlotSize.height()));
    // Columns are rebinned only when the plot's size really changed, not when a resize leaves it
    // at the minimum.
    if (Plot != FPainter.Size()) {
        FPainter = TPlotPainter(Plot);
        FPlot.SetColumns(FPainter.Columns());
    }
    // The store follows the window's size in any case, and its old content is not relied on
    // afterwards.
    FBackingStore.resize(size());
    FDrawnWhole = false;
    ScheduleFrame();
}

void TLivePlotWindow::keyPressEvent(QKeyEvent* Event) {
    if (Event->matches(QKeySequence::Save)) {
        Save();
        return;
    }
    if (Event->matches(QKeySequence::Copy)) {
        Copy();
        return;
    }
    // Q quits alone, with Shift or with the keypad flag set; with Ctrl, Alt or Meta it does so
    // only where that is the platform's Quit shortcut.
    if (Event->matches(QKeySequence::Quit) ||
        (Event->key() == Qt::Key_Q &&
         (Event->modifiers() & ~Qt::KeypadModifier & ~Qt::ShiftModifier) == Qt::NoModifier)) {
        emit Ended();
        return;
    }
    switch (Event->key()) {
    case Qt::Key_Space:
        TogglePause();
        return;
    // Equal and Underscore are taken along because on many keyboards they share a key with Plus
    // and Minus, so Shift does not matter. Plus zooms in, to a shorter span.
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        ChangeSpan(ShorterSpan(FPlot.Span()));
        return;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        ChangeSpan(LongerSpan(FPlot.Span()));
        return;
    default:
        QWindow::keyPressEvent(Event);
    }
}

void TLivePlotWindow::ChangeSpan(std::optional<std::chrono::milliseconds> Span) {
    // No value means that the steps ended. At 1 s the notice reads "no span shorter than 1 s", at
    // a week "no span longer than 7 d".
    if (!Span) {
        Notify(QStringLiteral("no span %1 than %2")
                   .arg(FPlot.Span() <= ShortestSpan ? QStringLiteral("shorter")
                                                     : QStringLiteral("longer"),
                        DescribeSpan(FPlot.Span())));
        return;
    }
    FPlot.SetSpan(*Span);
    FDrawnWhole = false;
    ScheduleFrame();
}

void TLivePlotWindow::TogglePause() {
    FPlot.SetPlayState(FPlot.PlayState() == TPlayState::Running ? TPlayState::Paused
                                                                : TPlayState::Running);
    // Whole in both directions: on resuming, the live columns may have moved far past the frozen
    // ones.
    FDrawnWhole = false;
    ScheduleFrame();
}

// Draws what Shown gives, so a paused window yields the frozen picture; the status strip is not
// part of it. Before the first placed event it is an empty plot that ends now.
QImage TLivePlotWindow::Picture() const {
    if (const TPlotColumns* Columns = FPlot.Shown())
        return DrawRecordingPlot(*Columns, PlotSize());
    const TSteadyWallClock Now;
    const TPlotColumns Empty(SpanEndingAt(TTimeAxis::Clock,
                                          static_cast<double>(FPlot.Span().count()),
                                          FPainter.Columns(), Now.NowUtcMs()),
                             TColumnKeeping::Fixed);
    return DrawRecordingPlot(Empty, PlotSize());
}

void TLivePlotWindow::Save() {
    // Drawn once, before names are tried, so the search for a free one does not change the
    // picture.
    const QImage Image = Picture();
    const QString Stem = QStringLiteral("boardctl-plot-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QDir Folder(QString::fromStdU16String(FSaveFolder.u16string()));
    // A new file alone: never one that is there, whatever it is (a file, a link, a device).
    for (int Number = 1; Number <= 100; ++Number) {
        // The first name has no number; the next ones end in -2, -3 and so on to -100.
        const QString Path = Folder.absoluteFilePath(
            Number == 1 ? Stem + QStringLiteral(".png")
                        : QStringLiteral("%1-%2.png").arg(Stem).arg(Number));
        QFile File(Path);
        // NewOnly makes the test and the creation one step, so a file that appears in between is
        // not overwritten.
        if (!File.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // A name that is taken leads to the next number; any other failure, such as a folder
            // without write permission, would meet each name alike and ends the attempt.
            if (File.exists())
                continue;
            const QString Why = QStringLiteral("cannot save %1: %2").arg(Path, File.errorString());
            PrintError("plot", Why.toStdString());
            Notify(Why);
            return;
        }
        // Flushed before success is reported, so that a full disk shows up here and not after
        // "saved".
        if (!Image.save(&File, "PNG") || !File.flush()) {
            // The text is made before remove, which resets the file's error; the remove then
            // leaves no half-written picture behind.
            const QString Why = QStringLiteral("cannot save %1: %2").arg(Path, File.errorString());
            File.remove();
            PrintError("plot", Why.toStdString());
            Notify(Why);
            return;
        }
        File.close();
        // The path goes to stdout on a line of its own, where a script can read it; the notice is
        // for the window.
        WriteOutput(Path.toStdString() + "\n");
        Notify(QStringLiteral("saved %1").arg(QDir::toNativeSeparators(Path)));
        emit Saved(Path);
        return;
    }
    Notify(QStringLiteral("cannot save: 100 pictures of this second are there already"));
}

void TLivePlotWindow::Copy() {
    QGuiApplication::clipboard()->setImage(Picture());
    Notify(QStringLiteral("copied to the clipboard"));
}

void TLivePlotWindow::Notify(const QString& Text) {
    FNotice = Text;
    // Starting a running timer begins it anew, so a later notice gets its full time.
    FNoticeTimer.start(NoticeTime);
    ScheduleFrame();
}

// Rate over about the last second, from the samples that the paints leave. With 100 lines at 0 s,
// 118 at 0.9 s and 140 at 2 s, the base is the sample at 0.9 s: 22 lines in 1.1 s, so 20 lines/s.
double TLivePlotWindow::LinesPerSecond() const {
    if (FRateSamples.size() < 2)
        return 0;
    const auto& [Now, Lines] = FRateSamples.back();
    // The newest sample at least a second old, else the oldest.
    auto Since = FRateSamples.front();
    // Samples are in order of time, so the last one that passes the test is the newest.
    for (const auto& Sample : FRateSamples)
        if (Now - Sample.first >= 1s)
            Since = Sample;
    const double Seconds = std::chrono::duration<double>(Now - Since.first).count();
    // Under 0.2 s a line or two would look like a high rate, so it counts as none yet.
    return Seconds >= 0.2 ? static_cast<double>(Lines - Since.second) / Seconds : 0;
}

QString TLivePlotWindow::StatusLeft() const {
    const double Rate = LinesPerSecond();
    // One decimal below 10, none above: 9.4 stays 9.4, 12.3 reads 12.
    QString Text = QStringLiteral("%1 lines/s").arg(Rate, 0, 'f', Rate < 10 ? 1 : 0);
    if (FLines > 0)
        Text += QStringLiteral("   last: ") + FLastLine;
    return Text;
}

QString TLivePlotWindow::StatusRight() const {
    // A notice hides the source's problem while it lasts; the problem is back when FNoticeTimer
    // clears it.
    QString Text = FNotice.isEmpty() ? QString::fromStdString(FSource.Problem()) : FNotice;
    if (!Text.isEmpty())
        Text += QStringLiteral("   ");
    Text += QStringLiteral("span ") + DescribeSpan(FPlot.Span());
    if (FPlot.PlayState() == TPlayState::Paused)
        Text += QStringLiteral("   paused");
    return Text;
}

QString TLivePlotWindow::StatusText() const {
    return StatusLeft() + QStringLiteral("   ") + StatusRight();
}

std::pair<QString, QString> TLivePlotWindow::Status() const {
    return {StatusLeft(), StatusRight()};
}

// Takes all that the window has below the plot, at least FStatusHeight, so no strip at the edge is
// left unpainted.
QRect TLivePlotWindow::StatusArea() const {
    return QRect(0, PlotSize().height(), std::max(width(), PlotSize().width()),
                 std::max(height() - PlotSize().height(), FStatusHeight));
}

void TLivePlotWindow::DrawStatus(QPainter& P, const QString& Left, const QString& Right) const {
    const QRect Area = StatusArea();
    P.fillRect(Area, QColor(StatusGround));
    P.setFont(FStatusFont);
    P.setPen(QColor(StatusInk));
    const QRect Text = Area.adjusted(8, 0, -8, 0);
    // The right part changes seldom: laid out once for the frames that show it.
    if (FStatusRight.text() != Right) {
        FStatusRight.setText(Right);
        FStatusRight.setTextFormat(Qt::PlainText);
        FStatusRight.prepare(QTransform(), FStatusFont);
    }
    const QSizeF RightSize = FStatusRight.size();
    // Held to the strip's width, so that a long problem text starts at its left end and not
    // outside it.
    const int RightWidth = std::min(static_cast<int>(std::ceil(RightSize.width())), Text.width());
    // right() is the last pixel inside, hence the + 1: in an area from 8 that is 784 wide it is
    // 791, and a text 200 wide starts at 592.
    P.drawStaticText(Text.right() + 1 - RightWidth,
                     Text.top() +
                         static_cast<int>(std::lround((Text.height() - RightSize.height()) / 2)),
                     FStatusRight);
    // The left part is cut where the right one begins.
    P.drawText(Text.adjusted(0, 0, -RightWidth - 24, 0), Qt::AlignLeft | Qt::AlignVCenter, Left);
}

// Reads the pixels back from the screen, and so shows what the piecewise painting left there,
// unlike Picture, which draws afresh.
QImage TLivePlotWindow::ShownPicture() const {
    return screen()
        ->grabWindow(winId(), 0, 0, PlotSize().width(), PlotSize().height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

void TLivePlotWindow::ScheduleFrame() {
    // The frame that is due reads the plot when it fires, so it will show this change as well.
    if (FFrameTimer.isActive())
        return;
    // 30 ms after a frame this counts as busy and waits 100 - 30 = 70 ms. After 500 ms it is not
    // busy, 67 - 500 is below zero, and the frame comes on the next pass of the loop.
    const auto Since = std::chrono::milliseconds{FSinceFrame.isValid() ? FSinceFrame.elapsed()
                                                                       : FrameInterval.count()};
    // Busy: the change comes within the pace of the frame before.
    FBusy = Since < 2 * FrameInterval;
    const std::chrono::milliseconds Interval = FBusy ? BusyFrameInterval : FrameInterval;
    // Never at once: the lines that came with this one are taken first.
    FFrameTimer.start(std::max(Interval - Since, std::chrono::milliseconds{0}));
}

// Draws plot and status whole and records in the FDrawn fields what was drawn, as the ground on
// which PaintFrame can build.
void TLivePlotWindow::PaintAll() {
    if (!isExposed())
        return;
    FSinceFrame.restart();
    // Added before Status is asked for, so that the rate shown takes in the newest lines.
    FRateSamples.emplace_back(TClock::now(), FLines);
    const QRect All(QPoint(0, 0), size());
    const TPlotColumns* Columns = FPlot.Shown();
    const TSteadyWallClock Now;
    // Stands in until an event has a place: an empty plot of the same span that ends now.
    const TPlotColumns Empty(SpanEndingAt(TTimeAxis::Clock,
                                          static_cast<double>(FPlot.Span().count()),
                                          FPainter.Columns(), Now.NowUtcMs()),
                             TColumnKeeping::Fixed);
    const TPlotColumns& Drawn = Columns ? *Columns : Empty;
    FBackingStore.beginPaint(All);
    QPainter P(FBackingStore.paintDevice());
    P.fillRect(All, QColor(Ground));
    FPainter.DrawAll(P, Drawn);
    const std::pair<QString, QString> Status = this->Status();
    DrawStatus(P, Status.first, Status.second);
    P.end();
    FBackingStore.endPaint();
    FBackingStore.flush(All);
    // All changes are on the screen now, and taking them keeps the next PaintFrame from drawing
    // them again. While paused they are left to gather, as the picture is the frozen one; resuming
    // comes through here and takes them.
    if (FPlot.PlayState() == TPlayState::Running)
        FPlot.TakeChanges();
    // From here to FDrawnStatus, each field must describe exactly what was just painted; a stale
    // one would make PaintFrame scroll or skip wrongly.
    FDrawnWhole = true;
    FDrawnAny = Columns != nullptr;
    FDrawnAxis = Drawn.Axis();
    FDrawnValues = ChooseValueAxis(Drawn);
    FDrawnTitle = PlotTitle(Drawn);
    FDrawnStatus = Status;
    ++FFrames;
}

void TLivePlotWindow::PaintFrame() {
    // Nothing can be shown, and changes stay in the plot untaken; the next paint must then be a
    // whole one.
    if (!isExposed()) {
        FDrawnWhole = false;
        return;
    }
    const auto Now = TClock::now();
    FRateSamples.emplace_back(Now, FLines);
    // Drops the oldest sample only while the one after it is also older than 2 s. Of ages 5, 3 and
    // 1 s the first goes and 3 s stays, so a base at least a second old is kept.
    while (FRateSamples.size() > 2 && Now - FRateSamples[1].first > 2s)
        FRateSamples.pop_front();
    // Each start begins the second anew, so the timer fires only when no frame came for that long.
    // That frame lets the rate fall to 0 after the last line, and the timer then stops.
    if (LinesPerSecond() > 0)
        FStatusTimer.start();
    else
        FStatusTimer.stop();

    const TPlotColumns* Columns = FPlot.Shown();
    // The second test catches the change between the empty plot and one with columns, which share
    // no picture.
    if (!FDrawnWhole || (Columns != nullptr) != FDrawnAny) {
        PaintAll();
        return;
    }
    QRegion Region;
    QRegion Flushed;
    std::vector<std::pair<int, int>> Ranges;
    bool Moved = false;
    bool TitleChanged = false;
    QString Title;
    TPlotScale Scale;
    if (Columns) {
        const TColumnAxis& Axis = Columns->Axis();
        Scale = FPainter.ScaleOf(*Columns);
        const TValueAxis& Values = Scale.Values;
        // Columns are numbered along the whole axis, not from the window's edge: if the first one
        // drawn was 5000 and is now 5003, the picture has moved left by 3.
        const int64_t Shift = Axis.FirstColumn - FDrawnAxis.FirstColumn;
        // A new value scale or column width alters every line, and after a step back or a shift by
        // the full width no old column can be kept.
        if (Values != FDrawnValues || Axis.Axis != FDrawnAxis.Axis ||
            Axis.Width != FDrawnAxis.Width || Axis.Count != FDrawnAxis.Count || Shift < 0 ||
            Shift >= Axis.Count) {
            PaintAll();
            return;
        }
        const int Reach = FPainter.Reach();
        // Taken only after the checks above, as PaintAll takes the changes itself; a frozen
        // picture has none.
        if (FPlot.PlayState() == TPlayState::Running) {
            const TColumnChanges Changes = FPlot.TakeChanges();
            // From axis numbers to places in the picture, widened by Reach for what is drawn over
            // into neighbours: with first column 5000 and a Reach of 3, changes from 5590 to 5592
            // give 587 to 595.
            if (Changes.Any())
                Ranges.emplace_back(
                    static_cast<int>(Changes.FirstChanged - Axis.FirstColumn) - Reach,
                    static_cast<int>(Changes.EndChanged - Axis.FirstColumn) + Reach);
        }
        if (Shift > 0) {
            // What stays of the panels moves left within them; the backing store moves the
            // area given to where the shift puts it, whatever lies there.
            const QRect Panels = FPainter.PanelsArea();
            // The area starts Shift columns in, as the first ones drop out. A store that cannot
            // scroll leaves the whole paint as the way out.
            if (!FBackingStore.scroll(Panels.adjusted(static_cast<int>(Shift), 0, 0, 0),
                                      -static_cast<int>(Shift), 0)) {
                PaintAll();
                return;
            }
            Moved = true;
            // Scrolled pixels are not painted, so they are kept apart from Region and only added
            // to the flush; otherwise the screen would keep the old picture.
            Flushed += Panels;
            Ranges.emplace_back(0, LeftEdgeToDraw(*Columns, Reach));
            // The columns that came in at the right, and Reach more before them: of 600, with a
            // shift and a Reach of 3, those from 594 on.
            Ranges.emplace_back(Axis.Count - static_cast<int>(Shift) - Reach, Axis.Count);
            Region += FPainter.TimeAxisArea();
        }
        Title = PlotTitle(*Columns);
        TitleChanged = Title != FDrawnTitle;
        if (TitleChanged)
            Region += FPainter.TitleArea();
        // Joined so that no column is drawn twice in a frame, as the left edge, the right edge and
        // the changes often overlap.
        Ranges = JoinRanges(std::move(Ranges), Axis.Count);
        for (const auto& [From, To] : Ranges)
            Region += FPainter.ColumnsArea(From, To);
    }
    const std::pair<QString, QString> Status = this->Status();
    const bool StatusChanged = Status != FDrawnStatus;
    if (StatusChanged)
        Region += StatusArea();
    // Nothing differs from the screen, so no frame is counted and the clock for the pace is left
    // alone.
    if (Region.isEmpty() && !Moved)
        return;
    FSinceFrame.restart();
    FBackingStore.beginPaint(Region);
    QPainter P(FBackingStore.paintDevice());
    if (Columns) {
        for (const auto& [From, To] : Ranges)
            FPainter.DrawColumns(P, *Columns, Scale, From, To);
        if (Moved)
            FPainter.DrawTimeAxis(P, *Columns, Scale);
        if (TitleChanged)
            FPainter.DrawTitle(P, Title);
        // FDrawnValues needs no update: a differing value axis has already led to PaintAll.
        FDrawnAxis = Columns->Axis();
        FDrawnTitle = Title;
    }
    if (StatusChanged)
        DrawStatus(P, Status.first, Status.second);
    P.end();
    FBackingStore.endPaint();
    FBackingStore.flush(Region + Flushed);
    FDrawnStatus = Status;
    ++FFrames;
}

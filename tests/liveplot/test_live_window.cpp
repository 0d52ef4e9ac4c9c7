// The live plot's window on Qt's offscreen platform, driven by a source the test scripts: what it
// has painted part by part, frame after frame (scrolled, only what changed drawn), is boardctl
// plot's whole picture of the same columns, pixel for pixel but for the shade or two of lines
// cut where a part ends (PlotRegions.h), through fast and slow lines, times
// away, a reading beyond the board's range, a gap longer than the span and a new size; it paints
// nothing when nothing comes, and at most 15 frames a second when lines flood; and its keys,
// one row each: Space pauses and resumes, + and - step the span, Ctrl+S saves the picture as a
// new file beside none it replaces, Ctrl+C copies it, q and the window's close end it.
#include "ctl/liveplot/LivePlotWindow.h"
#include "tests/liveplot/LiveEvents.h"
#include "tests/liveplot/PlotRegions.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <functional>

using namespace std::chrono_literals;

namespace {

class TLiveWindow : public testing::Test {
protected:
    TLiveWindow() : FWindow(FSource, 10s, QSize(640, 400), FSaveFolder.path().toStdU16String()) {
        FWindow.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&FWindow));
    }

    // Waits for the window's next frame after Step.
    void AfterAFrame(const std::function<void()>& Step) {
        const uint64_t Before = FWindow.Frames();
        Step();
        ASSERT_TRUE(QTest::qWaitFor([&] { return FWindow.Frames() > Before; }, 5000));
    }

    // The picture on the screen is the whole picture of the columns shown.
    void ExpectTheWholePicture(const char* When) {
        const QImage Shown = FWindow.ShownPicture();
        const QImage Whole = FWindow.Picture().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(Shown.size(), Whole.size()) << When;
        const int Difference = LargestShadeDifference(Shown, Whole);
        if (Difference <= CutLineShades)
            return;
        if (const char* Keep = std::getenv("BOARDTERM_LIVE_PNG")) {
            Shown.save(QString::fromLocal8Bit(Keep) + QStringLiteral("-shown.png"));
            Whole.save(QString::fromLocal8Bit(Keep) + QStringLiteral("-whole.png"));
        }
        for (int Y = 0; Y < Shown.height(); ++Y)
            for (int X = 0; X < Shown.width(); ++X)
                if (Shown.pixel(X, Y) != Whole.pixel(X, Y)) {
                    FAIL() << When << ": a colour differs by " << Difference
                           << "; the first pixel that differs is at " << X << ", " << Y << " ("
                           << std::hex << Shown.pixel(X, Y) << " shown, " << Whole.pixel(X, Y)
                           << " drawn whole)";
                }
    }

    QTemporaryDir FSaveFolder;
    TScriptedSource FSource;
    TLivePlotWindow FWindow;
};

TEST_F(TLiveWindow, PaintsPartByPartWhatItWouldPaintWhole) {
    FSource.Start();
    int64_t At = LiveT0;
    struct TStep {
        const char* Name;
        int Frames;
        // Lines a frame, and the milliseconds between them.
        int Lines;
        int64_t Apart;
        std::function<void()> Before;
    };
    const TStep Steps[] = {
        {"lines 5 ms apart", 12, 14, 5, {}},
        {"a line a frame", 10, 1, 70, {}},
        {"a line every 400 ms", 6, 1, 400, {}},
        {"the board away", 6, 0, 0,
         [&] { FSource.Give(LiveSessionEvent(At, TRecordingEvent::Disconnected)); }},
        {"time passing while away", 8, 0, 0, [&] { FSource.Pass(static_cast<double>(At += 300)); }},
        {"back, lines 20 ms apart", 14, 4, 20,
         [&] { FSource.Give(LiveSessionEvent(At += 20, TRecordingEvent::Connected)); }},
        {"a reading beyond the board's range", 1, 1, 30,
         [&] {
             TRecordedEvent High = LiveLine(At += 30, 3000);
             FSource.Give(High);
         }},
        {"lines of the wide range", 6, 3, 40, {}},
        {"the wide reading gone from the span", 4, 1, 4000, {}},
        {"a gap longer than the span", 1, 1, 15000, {}},
        {"lines after the gap", 10, 6, 11, {}},
    };
    for (const TStep& Step : Steps) {
        SCOPED_TRACE(Step.Name);
        for (int Frame = 0; Frame < Step.Frames; ++Frame) {
            AfterAFrame([&] {
                if (Step.Before)
                    Step.Before();
                for (int Line = 0; Line < Step.Lines; ++Line)
                    FSource.Give(LiveLine(At += Step.Apart));
            });
            ExpectTheWholePicture(Step.Name);
            if (HasFatalFailure())
                return;
        }
    }
    AfterAFrame([&] { FWindow.resize(800, 500); });
    ExpectTheWholePicture("after a resize");
    EXPECT_EQ(FWindow.PlotSize(),
              QSize(800, 500 - (FWindow.height() - FWindow.PlotSize().height())));
}

TEST_F(TLiveWindow, PaintsNothingWhenNothingComesAndAtMost15FramesASecond) {
    FSource.Start();
    FSource.Give(LiveLine(LiveT0));
    QTest::qWait(300);
    const uint64_t Idle = FWindow.Frames();
    QTest::qWait(1500);
    // The status line's rate drops to none once, and nothing else is painted.
    EXPECT_LE(FWindow.Frames() - Idle, 2u);

    const uint64_t Before = FWindow.Frames();
    const auto Start = std::chrono::steady_clock::now();
    int64_t At = LiveT0;
    while (std::chrono::steady_clock::now() - Start < 2s) {
        for (int Line = 0; Line < 20; ++Line)
            FSource.Give(LiveLine(At += 1));
        QTest::qWait(1);
    }
    const double Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    EXPECT_LE(static_cast<double>(FWindow.Frames() - Before), 15 * Seconds + 1);
    EXPECT_GE(FWindow.Frames() - Before, 10u);
}

TEST_F(TLiveWindow, AnswersItsKeys) {
    FSource.Start();
    int64_t At = LiveT0;
    const auto Lines = [&](int Count) {
        AfterAFrame([&] {
            for (int Line = 0; Line < Count; ++Line)
                FSource.Give(LiveLine(At += 25));
        });
    };
    Lines(100);
    struct TCase {
        const char* Name;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        std::function<void()> Check;
    };
    const QDir Saved(FSaveFolder.path());
    const auto Pictures = [&] { return Saved.entryList({QStringLiteral("*.png")}, QDir::Files); };
    // The files of the names a picture of now would take are there already: none is replaced.
    const auto NameOf = [](const QDateTime& Time) {
        return QStringLiteral("boardctl-plot-%1.png")
            .arg(Time.toString(QStringLiteral("yyyyMMdd-HHmmss")));
    };
    const QDateTime Now = QDateTime::currentDateTime();
    for (const QDateTime& Time : {Now, Now.addSecs(1), Now.addSecs(2)}) {
        QFile Taken(Saved.filePath(NameOf(Time)));
        ASSERT_TRUE(Taken.open(QIODevice::WriteOnly));
        Taken.write("someone else's");
    }
    QSignalSpy SavedSpy(&FWindow, &TLivePlotWindow::Saved);
    QSignalSpy Ended(&FWindow, &TLivePlotWindow::Ended);
    const TCase Cases[] = {
        {"Space pauses: the picture stands while the lines go on", Qt::Key_Space, Qt::NoModifier,
         [&] {
             EXPECT_TRUE(FWindow.StatusText().endsWith(QStringLiteral("paused")))
                 << FWindow.StatusText().toStdString();
             const QImage Held = FWindow.ShownPicture();
             Lines(80);
             EXPECT_EQ(FWindow.ShownPicture(), Held);
             EXPECT_EQ(FWindow.Plot().Live()->Lines(), 180u);
         }},
        {"Ctrl+S while paused saves what is shown", Qt::Key_S, Qt::ControlModifier,
         [&] {
             ASSERT_EQ(SavedSpy.count(), 1);
             const QString File = SavedSpy.takeFirst().at(0).toString();
             EXPECT_EQ(QImage(File).convertToFormat(QImage::Format_RGB32), FWindow.ShownPicture());
             EXPECT_EQ(Pictures().size(), 4);
             for (const QDateTime& Time : {Now, Now.addSecs(1), Now.addSecs(2)}) {
                 QFile Taken(Saved.filePath(NameOf(Time)));
                 ASSERT_TRUE(Taken.open(QIODevice::ReadOnly));
                 EXPECT_EQ(Taken.readAll(), "someone else's") << Taken.fileName().toStdString();
             }
         }},
        {"Space again resumes: the newest lines show", Qt::Key_Space, Qt::NoModifier,
         [&] {
             EXPECT_FALSE(FWindow.StatusText().contains(QStringLiteral("paused")));
             EXPECT_EQ(FWindow.Plot().Shown(), FWindow.Plot().Live());
             EXPECT_EQ(FWindow.ShownPicture(),
                       FWindow.Picture().convertToFormat(QImage::Format_RGB32));
         }},
        {"+ shortens the span", Qt::Key_Plus, Qt::NoModifier,
         [&] {
             EXPECT_EQ(FWindow.Plot().Span(), 5s);
             EXPECT_TRUE(FWindow.StatusText().contains(QStringLiteral("span 5 s")));
         }},
        {"= too, for a keyboard with + above it", Qt::Key_Equal, Qt::NoModifier,
         [&] { EXPECT_EQ(FWindow.Plot().Span(), 2s); }},
        {"- lengthens it", Qt::Key_Minus, Qt::NoModifier,
         [&] { EXPECT_EQ(FWindow.Plot().Span(), 5s); }},
        {"- and on", Qt::Key_Minus, Qt::NoModifier, [&] { EXPECT_EQ(FWindow.Plot().Span(), 10s); }},
        {"Ctrl+C copies the picture", Qt::Key_C, Qt::ControlModifier,
         [&] {
             EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
                       FWindow.Picture().convertToFormat(QImage::Format_RGB32));
         }},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        AfterAFrame([&] { QTest::keyClick(&FWindow, Case.Key, Case.Modifiers); });
        Case.Check();
    }
    QTest::keyClick(&FWindow, Qt::Key_Q);
    EXPECT_EQ(Ended.count(), 1) << "q ends it";
    FWindow.close();
    EXPECT_EQ(Ended.count(), 2) << "the window's close ends it too";
}

TEST_F(TLiveWindow, SaysItsSourceAndItsStateInTheTitle) {
    FSource.GoTo(TSourceState::Connected);
    EXPECT_EQ(FWindow.title(), QStringLiteral("boardctl plot scripted: connected"));
    FSource.GoTo(TSourceState::Reconnecting);
    EXPECT_EQ(FWindow.title(), QStringLiteral("boardctl plot scripted: reconnecting"));
    FSource.GoTo(TSourceState::Lost);
    EXPECT_EQ(FWindow.title(), QStringLiteral("boardctl plot scripted: lost"));
}

} // namespace

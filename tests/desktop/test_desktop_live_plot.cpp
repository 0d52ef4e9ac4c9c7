// The real boardctl plot --live on a desktop of its own (Xvfb with openbox), its window read back
// from the X server as it shows, driven with X keys: after a scripted run of lines from a board,
// the picture is, region by region, boardctl plot's picture of the same lines recorded by
// boardctl record beside it; Space holds the picture while the lines go on and gives it back,
// Ctrl+S saves what is shown, q and the window's close end it with status 0; a followed file is
// drawn as it grows and again when it is replaced; a board lost and found again is shaded between,
// and the title says so meanwhile; without a display it says so and ends with 1; and its memory
// stays flat over a long run of lines.
#include "ctl/plot/RecordingPlot.h"
#include "recording/RecordingReader.h"
#include "tests/ctl/BoardctlProcess.h"
#include "tests/desktop/XDesktop.h"
#include "tests/liveplot/PlotRegions.h"
#include "tests/recording/RecordingFiles.h"
#include "tests/sim/SimProcess.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr QSize PlotSize{800, 450};

// A board that any number of clients can be connected to at once: every line goes to each.
class TBroadcastBoard : public QObject {
public:
    TBroadcastBoard() {
        connect(&FServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* Client = FServer.nextPendingConnection()) {
                // Whatever they send (nothing, here) is read and dropped.
                connect(Client, &QTcpSocket::readyRead, Client, [Client] { Client->readAll(); });
                FClients.append(Client);
            }
        });
        FServer.listen(QHostAddress::LocalHost, 0);
        FPort = FServer.serverPort();
    }
    QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(FPort); }
    int Clients() const {
        int Count = 0;
        for (const QPointer<QTcpSocket>& Client : FClients)
            Count += Client && Client->state() == QAbstractSocket::ConnectedState;
        return Count;
    }
    bool WaitForClients(int Count) {
        return QTest::qWaitFor([&] { return Clients() >= Count; }, 20000);
    }
    void Send(const QByteArray& Line) {
        for (const QPointer<QTcpSocket>& Client : FClients)
            if (Client)
                Client->write(Line + "\r\n");
    }
    // The board goes: every session is closed and no connect is taken.
    void Go() {
        FServer.close();
        for (const QPointer<QTcpSocket>& Client : FClients)
            if (Client)
                Client->close();
        FClients.clear();
    }
    bool ComeBack() { return FServer.listen(QHostAddress::LocalHost, FPort); }

private:
    QTcpServer FServer;
    uint16_t FPort = 0;
    QList<QPointer<QTcpSocket>> FClients;
};

// A line of the six readings, moving with Step, and D3 on every other 25 steps.
QByteArray ReportLine(int Step) {
    QByteArray Line;
    for (int Input = 0; Input < 6; ++Input)
        Line += QByteArray(Input == 0 ? "" : " ") + "A " + QByteArray::number(Input) + " " +
                QByteArray::number(
                    static_cast<int>(512 + 400 * std::sin(Step * (0.02 + 0.007 * Input) + Input)));
    return Line + " D 3 " + QByteArray::number(Step / 25 % 2);
}

// An image's pixels alone, whatever colour space its file named.
QImage Pixels(const QImage& Image) {
    QImage Plain = Image.convertToFormat(QImage::Format_RGB32);
    Plain.setColorSpace(QColorSpace());
    return Plain;
}

class TDesktopLivePlot : public testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
            GTEST_SKIP() << "ImageMagick's import, which reads the window back, is not installed";
        QString Failure;
        ASSERT_TRUE(Desktop.Start(Failure)) << Failure.toStdString();
    }

    // boardctl with the desktop's display, in the test's own folder.
    std::unique_ptr<TBoardctl> Start(const QStringList& Arguments) {
        auto Program = std::make_unique<TBoardctl>(Arguments, Folder.path());
        Program->Process().setProcessEnvironment(Desktop.Environment());
        EXPECT_TRUE(Program->Start());
        return Program;
    }
    std::unique_ptr<TBoardctl> StartLive(const QString& Source, const QString& Span) {
        return Start({"plot", "--live", Source, "--span", Span, "--size",
                      QStringLiteral("%1x%2").arg(PlotSize.width()).arg(PlotSize.height())});
    }

    QString LiveWindow() {
        QString Window;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QStringList Windows = Desktop.VisibleWindows(QStringLiteral("boardctl"));
                Window = Windows.isEmpty() ? QString() : Windows.first();
                return !Window.isEmpty();
            },
            20000))
            << "no window of boardctl showed";
        return Window;
    }

    QString Title(const QString& Window) const {
        return QString::fromUtf8(
                   Desktop.RunTool(QStringLiteral("xdotool"), {"getwindowname", Window}))
            .trimmed();
    }

    // The plot as the X server shows it, once it has stood still for a moment.
    QImage Picture(const QString& Window) {
        QImage Last;
        for (int Attempt = 0; Attempt < 50; ++Attempt) {
            QImage Now = Pixels(QImage::fromData(Desktop.RunTool(QStringLiteral("import"),
                                                                 {"-window", Window, "png:-"}))
                                    .copy(QRect(QPoint(0, 0), PlotSize)));
            if (!Now.isNull() && Now == Last)
                return Now;
            Last = Now;
            QTest::qWait(150);
        }
        ADD_FAILURE() << "the picture did not stand still";
        return Last;
    }

    void Press(const QString& Window, const char* Keys) {
        Desktop.RunTool(QStringLiteral("xdotool"), {"windowactivate", "--sync", Window});
        Desktop.RunTool(QStringLiteral("xdotool"), {"key", "--clearmodifiers", Keys});
    }

    // A line every 20 ms for Duration.
    void Lines(TBroadcastBoard& Board, std::chrono::milliseconds Duration) {
        const auto End = std::chrono::steady_clock::now() + Duration;
        while (std::chrono::steady_clock::now() < End) {
            Board.Send(ReportLine(FStep++));
            QTest::qWait(20);
        }
    }

    // boardctl plot's picture of the recording's last Span.
    QImage PlotOfTheLast(const QString& File, std::chrono::milliseconds Span) {
        TRecording Recording = ReadRecording(File.toStdString());
        const int64_t End = *Recording.Events.back().UtcMs;
        std::erase_if(Recording.Events, [&](const TRecordedEvent& Event) {
            return *Event.UtcMs < End - Span.count();
        });
        return Pixels(DrawRecordingPlot(Recording, PlotSize));
    }

    TXDesktop Desktop;
    QTemporaryDir Folder;
    int FStep = 0;
};

TEST_F(TDesktopLivePlot, DrawsABoardsLinesAsPlotDrawsTheirRecording) {
    TBroadcastBoard Board;
    const QString Csv = Folder.filePath(QStringLiteral("run.csv"));
    const auto Record = Start({"record", Board.Address(), "-o", Csv});
    const auto Live = StartLive(Board.Address(), QStringLiteral("5s"));
    const QString Window = LiveWindow();
    ASSERT_TRUE(Board.WaitForClients(2));
    Lines(Board, 7s);
    const QImage Shown = Picture(Window);
    Record->SendSignal(SIGINT);
    ASSERT_TRUE(Record->WaitForExit());
    ExpectSamePlotRegions(Shown, PlotOfTheLast(Csv, 5s));
    EXPECT_EQ(Title(Window), QStringLiteral("boardctl plot %1: connected").arg(Board.Address()));
    Press(Window, "q");
    ASSERT_TRUE(Live->WaitForExit());
    EXPECT_EQ(Live->ExitCode(), 0) << Live->Error().toStdString();
}

TEST_F(TDesktopLivePlot, PausesResumesAndSavesWhatItShows) {
    TBroadcastBoard Board;
    const auto Live = StartLive(Board.Address(), QStringLiteral("5s"));
    const QString Window = LiveWindow();
    ASSERT_TRUE(Board.WaitForClients(1));
    Lines(Board, 2s);
    Press(Window, "space");
    const QImage Held = Picture(Window);
    Lines(Board, 2s);
    EXPECT_EQ(Picture(Window), Held) << "the picture moved while paused";

    Press(Window, "ctrl+s");
    ASSERT_TRUE(Live->WaitForOutputLines(1));
    const QString Saved = QString::fromLocal8Bit(Live->Output()).trimmed();
    EXPECT_TRUE(QFileInfo(Saved).fileName().startsWith(QStringLiteral("boardctl-plot-")))
        << Saved.toStdString();
    EXPECT_EQ(QFileInfo(Saved).absolutePath(), QDir(Folder.path()).absolutePath());
    EXPECT_EQ(Pixels(QImage(Saved)), Held);

    Press(Window, "space");
    const QImage Resumed = Picture(Window);
    EXPECT_NE(Resumed, Held) << "the lines that came while paused did not show";
    Lines(Board, 500ms);
    EXPECT_NE(Picture(Window), Resumed) << "the picture stands after the resume";

    // The window's close, as a person asks for it.
    Press(Window, "alt+F4");
    ASSERT_TRUE(Live->WaitForExit());
    EXPECT_EQ(Live->ExitCode(), 0) << Live->Error().toStdString();
}

TEST_F(TDesktopLivePlot, FollowsAFileAsItGrowsAndWhenItIsReplaced) {
    const QString Csv = Folder.filePath(QStringLiteral("run.csv"));
    // Rows 50 ms apart from 14:03:05 on, each line's readings as the board's ReportLine gives
    // them, A0 lifted by Lift.
    std::string Rows;
    const auto AddRows = [&](int From, int To, int Lift) {
        for (int Step = From; Step < To; ++Step) {
            const int64_t Ms = 5000 + 50 * Step;
            char Time[32];
            std::snprintf(Time, sizeof Time, "2026-12-21T14:03:%02lld.%03lldZ",
                          static_cast<long long>(Ms / 1000 % 60),
                          static_cast<long long>(Ms % 1000));
            std::string State;
            for (int Input = 0; Input < 6; ++Input)
                State += std::to_string(
                             static_cast<int>(
                                 512 + 400 * std::sin(Step * (0.02 + 0.007 * Input) + Input)) +
                             (Input == 0 ? Lift : 0)) +
                         ",";
            for (int Pin = 0; Pin < 24; ++Pin)
                State += std::string(Pin == 3 ? (Step / 25 % 2 ? "1" : "0") : "0") +
                         (Pin < 23 ? "," : "");
            char Elapsed[32];
            std::snprintf(Elapsed, sizeof Elapsed, "%lld.%03lld", static_cast<long long>(Ms / 1000),
                          static_cast<long long>(Ms % 1000));
            Rows += RecordingRow(Time, Elapsed, "line", State, "A 0 1");
        }
    };
    // 15 s: more than the span, which a recording shorter than it would not fill.
    AddRows(0, 300, 0);
    TTestEnvironment::WriteFile(Csv.toStdString(), RecordingHeaderRow() + Rows);
    const auto Live = StartLive(Csv, QStringLiteral("10s"));
    const QString Window = LiveWindow();
    ExpectSamePlotRegions(Picture(Window), PlotOfTheLast(Csv, 10s));
    EXPECT_EQ(Title(Window), QStringLiteral("boardctl plot %1: following").arg(Csv));

    // Grows, by pieces that end in the middle of a row.
    Rows.clear();
    AddRows(300, 500, 0);
    for (std::size_t Done = 0; Done < Rows.size();) {
        const std::size_t Piece = std::min<std::size_t>(Rows.size() - Done, 7777);
        std::ofstream(Csv.toStdString(), std::ios::binary | std::ios::app)
            << Rows.substr(Done, Piece);
        Done += Piece;
        QTest::qWait(60);
    }
    const QImage Grown = Picture(Window);
    ExpectSamePlotRegions(Grown, PlotOfTheLast(Csv, 10s));
    // What it painted frame by frame as the file grew, scrolled by the X server, is the picture
    // drawn whole that Ctrl+S saves, pixel for pixel but for a shade of lines cut at a part.
    Press(Window, "ctrl+s");
    ASSERT_TRUE(Live->WaitForOutputLines(1));
    EXPECT_LE(LargestShadeDifference(
                  Pixels(QImage(QString::fromLocal8Bit(Live->Output()).trimmed())), Grown),
              CutLineShades);

    // Replaced: another recording of the same times, A0 lifted by 300.
    Rows.clear();
    AddRows(0, 300, 300);
    const QString Other = Folder.filePath(QStringLiteral("other.csv"));
    TTestEnvironment::WriteFile(Other.toStdString(), RecordingHeaderRow() + Rows);
    ASSERT_TRUE(std::rename(Other.toLocal8Bit().constData(), Csv.toLocal8Bit().constData()) == 0);
    QTest::qWait(1000);
    ExpectSamePlotRegions(Picture(Window), PlotOfTheLast(Csv, 10s));

    Live->SendSignal(SIGTERM);
    ASSERT_TRUE(Live->WaitForExit());
    EXPECT_EQ(Live->ExitCode(), 0) << Live->Error().toStdString();
}

TEST_F(TDesktopLivePlot, ShadesABoardLostAndFoundAgainAndSaysSoMeanwhile) {
    TBroadcastBoard Board;
    const auto Live = StartLive(Board.Address(), QStringLiteral("10s"));
    const QString Window = LiveWindow();
    ASSERT_TRUE(Board.WaitForClients(1));
    Lines(Board, 2s);
    Board.Go();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Title(Window).endsWith(QStringLiteral(": reconnecting")); }, 10000))
        << Title(Window).toStdString();
    QTest::qWait(2000);
    ASSERT_TRUE(Board.ComeBack());
    ASSERT_TRUE(Board.WaitForClients(1));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Title(Window).endsWith(QStringLiteral(": connected")); }, 10000));
    Lines(Board, 2s);
    const QImage Shown = Picture(Window);
    const TRecordingPlotLayout Layout = LayOutRecordingPlot(PlotSize);
    // The time away: shaded columns in both panels, between lines on either side.
    const auto ShadedColumns = [&](const QRect& Panel) {
        std::vector<int> Columns;
        for (int X = Panel.left(); X <= Panel.right(); ++X)
            if (Shown.pixel(X, Panel.top() + Panel.height() / 2) == PlotDisconnectedColour)
                Columns.push_back(X - Panel.left());
        return Columns;
    };
    const std::vector<int> Analog = ShadedColumns(Layout.Analog);
    // About 2 s of 10 s: a fifth of the width, and more than the second of the first retry.
    ASSERT_FALSE(Analog.empty()) << "no time away shaded";
    EXPECT_GT(Analog.size(), static_cast<std::size_t>(Layout.Analog.width() / 10));
    EXPECT_LT(Analog.size(), static_cast<std::size_t>(Layout.Analog.width() / 2));
    EXPECT_EQ(Analog, ShadedColumns(Layout.Pins));
    EXPECT_EQ(Analog.back() - Analog.front() + 1, static_cast<int>(Analog.size()))
        << "the shading is not one run";
    EXPECT_GT(Analog.front(), Layout.Analog.width() / 10);
    EXPECT_LT(Analog.back(), Layout.Analog.width() * 9 / 10);
    EXPECT_TRUE(Live->Error().contains(" lost") || Live->Error().contains("closed by the board"))
        << Live->Error().toStdString();
    Press(Window, "q");
    ASSERT_TRUE(Live->WaitForExit());
    EXPECT_EQ(Live->ExitCode(), 0);
}

// Fault it would show: columns, lines or painted frames kept beyond the span make the memory
// grow with the lines.
TEST_F(TDesktopLivePlot, KeepsItsMemoryFlatOverALongRunOfLines) {
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer's allocator holds freed memory back for its own checks: the resident
    // figure would be its, not the live plot's.
    GTEST_SKIP() << "memory is not the program's own under AddressSanitizer";
#endif
    TBroadcastBoard Board;
    const auto Live = StartLive(Board.Address(), QStringLiteral("10s"));
    LiveWindow();
    ASSERT_TRUE(Board.WaitForClients(1));
    const auto Resident = [&] {
        std::ifstream Status("/proc/" + std::to_string(Live->Process().processId()) + "/status");
        std::string Name;
        while (Status >> Name) {
            if (Name == "VmRSS:") {
                double Kilobytes = 0;
                Status >> Kilobytes;
                return Kilobytes / 1024;
            }
            Status.ignore(4096, '\n');
        }
        return 0.0;
    };
    // Bursts of 200 lines every 10 ms: more lines than the span holds columns, many times over.
    const auto Feed = [&](int Bursts) {
        for (int Burst = 0; Burst < Bursts; ++Burst) {
            QByteArray Lines;
            for (int Line = 0; Line < 200; ++Line)
                Lines += ReportLine(FStep++) + (Line < 199 ? "\r\n" : "");
            Board.Send(Lines);
            QTest::qWait(10);
        }
        QTest::qWait(500);
    };
    Feed(300);
    const double AfterSomeLines = Resident();
    Feed(1500);
    const double AfterManyMore = Resident();
    EXPECT_LT(AfterManyMore - AfterSomeLines, 1.0)
        << AfterSomeLines << " MB after 60,000 lines, " << AfterManyMore << " MB after 360,000";
    Live->SendSignal(SIGTERM);
    ASSERT_TRUE(Live->WaitForExit());
    EXPECT_EQ(Live->ExitCode(), 0);
}

TEST(DesktopLivePlotWithout, ADisplaySaysSoAndEndsWith1) {
    TBoardctl Live({"plot", "--live", "127.0.0.1:1"});
    QProcessEnvironment Environment = GuardedEnvironment();
    Environment.remove(QStringLiteral("DISPLAY"));
    Environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    Environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    Live.Process().setProcessEnvironment(Environment);
    ASSERT_TRUE(Live.Start());
    ASSERT_TRUE(Live.WaitForExit());
    EXPECT_EQ(Live.ExitCode(), 1);
    EXPECT_EQ(Live.Error(),
              "boardctl: plot: --live opens a window and needs a display: DISPLAY is not set\n");
}

} // namespace

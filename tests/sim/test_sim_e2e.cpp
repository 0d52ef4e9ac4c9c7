// Both real programs in a real X server (Xvfb): the terminal connects to the simulator, its dial
// and digital panel show the simulator's state, a real X click on a pin item reaches the
// simulator as the single-pin command and comes back as a report, and the CloseProgram button
// sends CLOSE_SESSION, after which both programs end with code 0. Pixels are read from X
// screenshots; the window's coordinates are those of its design. Skipped where no X server can
// be had.
#include "tests/desktop/XDesktop.h"
#include "tests/sim/SimProcess.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <numbers>
#include <optional>

namespace {

// Window-relative positions from the window's design.
constexpr QPoint SinglePinModeItem{230, 300};  // second column of ChoiceTrybeWork (8,267 385x54)
constexpr QPoint CloseProgramButton{515, 296}; // CloseProgram (461,284 109x25)
constexpr QPointF DialCentre{8 + 275 / 2.0, 6 + 268 / 2.0}; // AdvSmoothGauge2 (8,6 275x268)
constexpr int ClickedPin = 5;

// The middle of the small window of digital item Pin: the panel (8,380 548x50) holds 14 items in
// columns, each a 15-pixel caption above its small window.
QPoint DigitalItemWindow(int Pin) {
    return {8 + static_cast<int>((Pin + 0.5) * 548 / 14), 380 + 15 + (50 - 15) / 2};
}

class TEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        for (const char* Tool : {"Xvfb", "xdotool", "import"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(Tool)).isEmpty())
                GTEST_SKIP() << Tool << " is not installed, so no X server can be had here";
        // A display of the test's own, claimed and checked (tests/desktop/XDesktop.h); no
        // window manager, so the window stands where its placement says.
        QString Failure;
        if (!FDesktop.StartServer(Failure))
            GTEST_SKIP() << "no X server can be had here: " << Failure.toStdString();
    }

    QProcessEnvironment XEnvironment() const { return FDesktop.Environment(); }

    // Runs an X tool to its end and returns what it printed.
    QByteArray RunTool(const QString& Program, const QStringList& Arguments) const {
        return FDesktop.RunTool(Program, Arguments);
    }

    QStringList VisibleTerminalWindows() const {
        return FDesktop.VisibleWindows(QStringLiteral("boardterm"));
    }

    QImage Screenshot() const {
        return QImage::fromData(RunTool(QStringLiteral("import"), {"-window", "root", "png:-"}),
                                "PNG");
    }

    void Click(QPoint WindowPoint) const {
        const QPoint Screen = FWindowOrigin + WindowPoint;
        RunTool(QStringLiteral("xdotool"), {"mousemove", "--sync", QString::number(Screen.x()),
                                            QString::number(Screen.y()), "click", "1"});
    }

    // Grey level 0 (black) to 255 (white) at a window-relative point.
    int GreyAt(const QImage& Shot, QPointF WindowPoint) const {
        const QPointF Screen = QPointF(FWindowOrigin) + WindowPoint;
        return qGray(Shot.pixel(qRound(Screen.x()), qRound(Screen.y())));
    }

    // The needle stands where Degrees says when the face is dark along that ray and light along
    // the rays a quarter turn to either side. The radii stay inside the dial text's box.
    bool NeedleAt(const QImage& Shot, double Degrees) const {
        const auto DarkPoints = [&](double Angle) {
            const double Radians = Angle * std::numbers::pi / 180.0;
            int Dark = 0;
            for (int Radius = 18; Radius <= 36; Radius += 3) {
                const QPointF Point =
                    DialCentre + QPointF(Radius * std::sin(Radians), -Radius * std::cos(Radians));
                if (GreyAt(Shot, Point) < 110)
                    ++Dark;
            }
            return Dark;
        };
        return DarkPoints(Degrees) >= 5 && DarkPoints(Degrees + 90) <= 1 &&
               DarkPoints(Degrees - 90) <= 1;
    }

    // The item's small window in the colour of a pin reported 0 (the menu highlight, a dark
    // colour) or of any other value (the window colour, white).
    static bool IsLight(int Grey) { return Grey > 225; }
    static bool IsDark(int Grey) { return Grey < 200; }

    TXDesktop FDesktop;
    QPoint FWindowOrigin;
};

TEST_F(TEndToEnd, TerminalAndSimulatorTalkInARealXServer) {
    TSimProcess Sim({"--interval", "0", "--once"});
    ASSERT_TRUE(Sim.Start());
    TTestEnvironment Environment;
    Environment.WriteMainSettings(std::to_string(Sim.Port()), "[Window]\r\nTop=40\r\nLeft=30\r\n");

    TChildProcess Terminal;
    QProcessEnvironment TerminalEnvironment = XEnvironment();
    TerminalEnvironment.insert(QStringLiteral("XDG_DATA_HOME"),
                               QString::fromStdString(Environment.DataHome().string()));
    Terminal->setProcessEnvironment(TerminalEnvironment);
    Terminal->setWorkingDirectory(QString::fromStdString(Environment.WorkingDirectory().string()));
    Terminal->setProcessChannelMode(QProcess::ForwardedChannels);
    Terminal->start(BuiltProgram(QStringLiteral("app/boardterm")), {});
    ASSERT_TRUE(Terminal->waitForStarted(10000));

    QString Window;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList Windows = VisibleTerminalWindows();
            Window = Windows.isEmpty() ? QString() : Windows.first();
            return !Window.isEmpty();
        },
        20000))
        << "the terminal's window did not show";
    const QString Geometry = QString::fromLatin1(
        RunTool(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", Window}));
    const auto Field = [&](const char* Name) {
        return QRegularExpression(QStringLiteral("^%1=(-?\\d+)$").arg(QLatin1String(Name)),
                                  QRegularExpression::MultilineOption)
            .match(Geometry)
            .captured(1)
            .toInt();
    };
    FWindowOrigin = {Field("X"), Field("Y")};
    EXPECT_EQ(FWindowOrigin, QPoint(30, 40)) << "the placement of the settings file";

    // The session opens and the simulator reports its state; the dial follows analog input 0.
    ASSERT_TRUE(Sim.WaitForLine(QStringLiteral("-> R 0 0 R 1 0"), 20000));
    const QStringList AnalogLines = Sim.Lines().filter(QRegularExpression("^-> A 0 \\d+ "));
    ASSERT_FALSE(AnalogLines.isEmpty());
    const int Rotor = AnalogLines.first().section(QLatin1Char(' '), 3, 3).toInt();
    // The dial's position is in whole degrees, cut toward zero.
    const int DialDegrees = Rotor * 360 / 1023;
    QImage Shot;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            Shot = Screenshot();
            return !Shot.isNull() && NeedleAt(Shot, DialDegrees) &&
                   IsDark(GreyAt(Shot, DigitalItemWindow(ClickedPin))) &&
                   IsDark(GreyAt(Shot, DigitalItemWindow(ClickedPin - 1)));
        },
        20000))
        << "the dial at " << DialDegrees << " degrees and the digital pins reported 0";

    Click(SinglePinModeItem);
    Click(DigitalItemWindow(ClickedPin));
    EXPECT_TRUE(Sim.WaitForLine(QStringLiteral("<- S D %1 1").arg(ClickedPin), 20000));
    EXPECT_TRUE(Sim.WaitForLine(QStringLiteral("-> D %1 1").arg(ClickedPin), 20000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            Shot = Screenshot();
            return !Shot.isNull() && IsLight(GreyAt(Shot, DigitalItemWindow(ClickedPin))) &&
                   IsDark(GreyAt(Shot, DigitalItemWindow(ClickedPin - 1)));
        },
        20000))
        << "the clicked pin shown as reported 1, its neighbour still 0";

    Click(CloseProgramButton);
    EXPECT_TRUE(Sim.WaitForLine(QStringLiteral("<- CLOSE_SESSION"), 20000));
    // The closing message box is a second window of the terminal; Return dismisses it.
    QString Box;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QString& Id : VisibleTerminalWindows())
                if (Id != Window)
                    Box = Id;
            return !Box.isEmpty();
        },
        20000))
        << "the closing message box did not show";
    RunTool(QStringLiteral("xdotool"), {"windowfocus", "--sync", Box});
    RunTool(QStringLiteral("xdotool"), {"key", "Return"});

    ASSERT_TRUE(QTest::qWaitFor([&] { return Terminal->state() == QProcess::NotRunning; }, 20000))
        << "the terminal did not end after its closing message box";
    EXPECT_EQ(Terminal->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Terminal->exitCode(), 0);
    EXPECT_TRUE(Sim.WaitForCleanExit());
}

} // namespace

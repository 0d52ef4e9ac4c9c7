// What the fault tests share on top of the window fixture: the log as a list of lines, a probe
// that watches the event loop keep turning, the window's send path loaded with megabytes, and the
// closing proof of every case: the window still opens a session, sends a line and reads a report.
#pragma once

#include "tests/window/WindowFixture.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

// Counts the ticks of a 10 ms timer and the longest wait between two: an event loop held up by a
// blocking call shows a wait of seconds.
class TResponsivenessProbe {
public:
    TResponsivenessProbe() {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, &FTimer, [this] {
            FLongestGap = std::max(FLongestGap, FClock.restart());
            ++FTicks;
        });
        FClock.start();
        FTimer.start();
    }
    int Ticks() const { return FTicks; }
    std::chrono::milliseconds LongestGap() const {
        return std::chrono::milliseconds(std::max(FLongestGap, FClock.elapsed()));
    }

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLongestGap = 0;
    int FTicks = 0;
};

class TFaultTest : public TWindowTest {
protected:
    std::vector<std::string> LogLines() {
        const auto& Lines = TForm1TestAccess::Log(*Form).Lines();
        return {Lines.begin(), Lines.end()};
    }
    void ClearLog() { TForm1TestAccess::Log(*Form).Clear(); }

    // Sends long lines through "&Send" until at least Size bytes went to the socket; returns the
    // bytes the board is to receive. Each line starts with its number, so a lost, doubled or
    // reordered line shows.
    std::string SendThroughTheWindow(size_t Size) {
        constexpr int Width = 32767;
        std::string Wire;
        for (int Number = 0; Wire.size() < Size; ++Number) {
            std::string Line = "L" + std::to_string(100000 + Number) + " ";
            Line.resize(static_cast<size_t>(Width), static_cast<char>('a' + Number % 26));
            TypeCommand(QString::fromLatin1(Line.data(), Width));
            QTest::mouseClick(Form->SendButtonForClientSocket, Qt::LeftButton);
            Wire += Line + "\r\n";
        }
        return Wire;
    }

    // The window opens a session if it has none, sends a line, and reads a report line.
    void ExpectTheWindowStillWorks() { ExpectTheWindowStillWorks(Peer); }
    void ExpectTheWindowStillWorks(TLoopbackPeer& Board) {
        SCOPED_TRACE("the window still works");
        Board.ResumeReading();
        if (Form->CliSocket->State() != TSocketState::wsConnected) {
            TypeCommand("reconnect");
            QTest::mouseClick(Form->SendButtonForClientSocket, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return Board.HasClient() && Board.Received().endsWith("reconnect\r\n"); },
                5000));
        }
        Board.ClearReceived();
        TypeCommand("still here");
        QTest::mouseClick(Form->SendButtonForClientSocket, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Board.Received() == "still here\r\n"; }, 5000));
        const std::string Report = "A 5 " + std::to_string(++FReportValue);
        Board.Send(QByteArray::fromStdString(Report + "\r\n"));
        EXPECT_TRUE(WaitForLastLogLine(Report));
        EXPECT_EQ(TForm1TestAccess::Board(*Form).Analog[5], FReportValue);
        EXPECT_EQ(Form->CliSocket->State(), TSocketState::wsConnected);
    }

    // A liveness bound, a hundred times the probe's period: not a measure of speed.
    static void ExpectResponsive(const TResponsivenessProbe& Probe) {
        EXPECT_GT(Probe.Ticks(), 5);
        EXPECT_LT(Probe.LongestGap(), std::chrono::milliseconds(1000));
    }

    // Where two byte strings first differ, for a readable failure on megabytes.
    static size_t FirstDifference(const std::string& Left, const std::string& Right) {
        const auto Mismatch =
            std::mismatch(Left.begin(), Left.end(), Right.begin(), Right.end()).first;
        return static_cast<size_t>(Mismatch - Left.begin());
    }

private:
    int32_t FReportValue = 0;
};

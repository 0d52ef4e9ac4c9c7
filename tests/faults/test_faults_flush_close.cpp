// Closing the window while megabytes wait for the board: before the window goes, what is queued
// and the closing command go out, with Disconnect's bound. A board that reads late gets every line
// and CLOSE_SESSION, whichever way the window is closed, and the closing box says the session
// closed normally once the board's system has taken everything; a board that never reads holds
// the close for the bound, no longer, and the box says what was lost.
#include "tests/faults/FaultFixture.h"
#include "tests/support/EventLoopWatchdog.h"

#include "platform/widgets/Wine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <functional>

namespace {

constexpr size_t EightMegabytes = size_t{8} << 20;

struct TCloseWayRow {
    const char* Name;
    std::function<void(TForm1&)> Close;
};

// Guards the close that dropped what was queued (the board got 3.8 of 200 one-megabyte lines and
// no CLOSE_SESSION) while the box said the session had closed normally.
TEST_F(TFaultTest, ABoardThatReadsLateGetsEveryQueuedLineAndTheClosingCommand) {
    const TCloseWayRow Rows[] = {
        {"the window system's close, as from the close box or Alt+F4",
         [](TForm1& Window) { Window.windowHandle()->close(); }},
        {"CloseProgram",
         [](TForm1& Window) { QTest::mouseClick(Window.CloseProgram, Qt::LeftButton); }},
    };
    for (const TCloseWayRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        if (Form) {
            Form.reset();
            ASSERT_TRUE(Peer.WaitForClientGone());
            Peer.ClearReceived();
        }
        TForm1& Window = ShowConnectedForm();
        Peer.StopReading();
        const std::string Wire = SendThroughTheWindow(EightMegabytes) + "CLOSE_SESSION\r\n";
        ASSERT_GT(Window.CliSocket->QueuedBytes(), 0u);

        // The board starts reading a second after the close began, well inside the bound.
        bool Closing = false;
        bool ReadLateInsideTheClose = false;
        QTimer::singleShot(1000, &Window, [&] {
            ReadLateInsideTheClose = Closing && Window.CliSocket->QueuedBytes() > 0;
            Peer.ResumeReading();
        });
        size_t QueuedUnderTheBox = 1;
        bool AllArrivedUnderTheBox = false;
        Boxes.WhileShown = [&](QMessageBox&) {
            QueuedUnderTheBox = Window.CliSocket->QueuedBytes();
            AllArrivedUnderTheBox =
                Peer.WaitForReceived(static_cast<qsizetype>(Wire.size()), 30000);
        };
        const size_t BoxesBefore = Boxes.Boxes().size();
        Closing = true;
        Row.Close(Window);
        Closing = false;
        Boxes.WhileShown = nullptr;

        EXPECT_TRUE(ReadLateInsideTheClose);
        ASSERT_EQ(Boxes.Boxes().size(), BoxesBefore + 1);
        EXPECT_EQ(Boxes.Boxes().back().Text, CloseSessionNotice);
        EXPECT_EQ(Boxes.Boxes().back().Icon, QMessageBox::Information);
        EXPECT_EQ(QueuedUnderTheBox, 0u) << "the box comes once everything went out";
        EXPECT_TRUE(AllArrivedUnderTheBox);
        ASSERT_EQ(Received().size(), Wire.size());
        EXPECT_TRUE(Received() == Wire)
            << "first difference at byte " << FirstDifference(Received(), Wire);
        EXPECT_FALSE(Window.isVisible());
        // Everything went out: the window's end is an orderly one.
        Peer.StopReading();
        Form.reset();
        EXPECT_EQ(Peer.ReadToTheEnd(), TLoopbackPeer::TStreamEnd::Orderly);
        Peer.ResumeReading();
        Peer.ClearReceived();
    }
}

// Guards the close whose box came while the system still held megabytes to send: the window then
// went over report lines it had not read, and the system answered with a reset that dropped what
// it held, CLOSE_SESSION with it.
TEST_F(TFaultTest, ABoardThatReadsSlowlyAndKeepsReportingGetsEverythingWhenTheWindowGoesAtOnce) {
    TForm1& Window = ShowConnectedForm();
    Peer.StopReading();
    const std::string Wire = SendThroughTheWindow(EightMegabytes) + "CLOSE_SESSION\r\n";
    ASSERT_GT(Window.CliSocket->QueuedBytes(), 0u);

    // The board reports all along, and reads slowly from half a second after the close began.
    QTimer Reports;
    QObject::connect(&Reports, &QTimer::timeout, &Peer, [&] { Peer.Send("A 5 7\r\n"); });
    Reports.start(50);
    QTimer SlowReading;
    QObject::connect(&SlowReading, &QTimer::timeout, &Peer, [&] { Peer.ReadAtMost(64 * 1024); });
    QTimer::singleShot(500, &Peer, [&] { SlowReading.start(10); });
    size_t QueuedUnderTheBox = 1;
    Boxes.WhileShown = [&](QMessageBox&) { QueuedUnderTheBox = Window.CliSocket->QueuedBytes(); };
    Window.windowHandle()->close();
    Boxes.WhileShown = nullptr;
    EXPECT_TRUE(SlowReading.isActive()) << "the board read inside the close";
    ASSERT_EQ(Boxes.Boxes().size(), 1u);
    EXPECT_EQ(Boxes.Boxes()[0].Text, CloseSessionNotice);
    EXPECT_EQ(QueuedUnderTheBox, 0u);

    // The window and its socket go at once, as at program end, over a report not yet read.
    Reports.stop();
    Peer.Send("A 5 8\r\n");
    Form.reset();
    SlowReading.stop();
    Peer.ResumeReading();
    ASSERT_TRUE(Peer.WaitForClientGone(10000));
    ASSERT_EQ(Received().size(), Wire.size());
    EXPECT_TRUE(Received() == Wire)
        << "first difference at byte " << FirstDifference(Received(), Wire);
}

TEST_F(TFaultTest, ABoardThatNeverReadsHoldsTheCloseForTheBoundAndTheBoxSaysSo) {
    // Under Wine the event loop stood still for 2 s at a time while the close waited on a board
    // that reads nothing; why is not known yet, and real Windows has not been measured.
    if (RunningUnderWine())
        GTEST_SKIP() << "the event loop stalls under Wine while the close waits";
    TForm1& Window = ShowConnectedForm();
    Peer.StopReading();
    const std::string Wire = SendThroughTheWindow(EightMegabytes);
    ASSERT_GT(Window.CliSocket->QueuedBytes(), 0u);

    TResponsivenessProbe Probe;
    QElapsedTimer Clock;
    // The window handles events while the close waits: a second close request adds nothing.
    QTimer::singleShot(500, &Window, [&] { Window.windowHandle()->close(); });
    Clock.start();
    Window.close();
    const auto Took = std::chrono::milliseconds(Clock.elapsed());

    ExpectResponsive(Probe);
    EXPECT_GE(Took, TLineSocket::FlushStallLimit) << "it gave up only after the bound";
    ASSERT_EQ(Boxes.Boxes().size(), 1u);
    EXPECT_EQ(Boxes.Boxes()[0].Text, CloseSessionFailedNotice);
    EXPECT_EQ(Boxes.Boxes()[0].Icon, QMessageBox::Warning);
    EXPECT_FALSE(Window.isVisible()) << "the close goes on";
    EXPECT_GT(Window.CliSocket->QueuedBytes(), 0u);
    // At program end the window and its socket go; what the board's buffers had taken by then is
    // the front of what was sent, unchanged, and the stream ends with a reset: the bytes thrown
    // away leave a line cut part way, which an orderly end would pass for a whole last line.
    Form.reset();
    EXPECT_EQ(Peer.ReadToTheEnd(), TLoopbackPeer::TStreamEnd::Reset);
    EXPECT_LT(Received().size(), Wire.size());
    EXPECT_TRUE(Wire.starts_with(Received()))
        << "first difference at byte " << FirstDifference(Received(), Wire);
}

// Guards the second close request during the close's wait: Qt took a window system's close
// (Alt+F4) that came while the window was closing as accepted, destroyed the window and quit the
// application; the first close's wait then spun at a full core for good, with no box and no
// CLOSE_SESSION. The second request is ignored, the first close ends as it would, and the
// application's loop ends.
TEST_F(TFaultTest, ASecondCloseRequestDuringTheWaitIsIgnoredAndTheProgramEnds) {
    // What the window system does on Alt+F4: a close request to the window, from its event queue.
    const auto AltF4 = [](TForm1& Window) {
        QWindowSystemInterface::handleCloseEvent(Window.windowHandle());
    };
    const auto CloseProgram = [](TForm1& Window) {
        QTest::mouseClick(Window.CloseProgram, Qt::LeftButton);
    };
    const struct {
        const char* Name;
        std::function<void(TForm1&)> First;
        std::function<void(TForm1&)> Second;
    } Rows[] = {
        {"Alt+F4, then Alt+F4 again", AltF4, AltF4},
        {"Alt+F4, then CloseProgram", AltF4, CloseProgram},
        {"CloseProgram, then Alt+F4", CloseProgram, AltF4},
    };
    for (const auto& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        if (Form) {
            Form.reset();
            ASSERT_NE(Peer.ReadToTheEnd(10000), TLoopbackPeer::TStreamEnd::NotEnded);
            Peer.ResumeReading();
            Peer.ClearReceived();
        }
        TForm1& Window = ShowConnectedForm();
        Peer.StopReading();
        SendThroughTheWindow(EightMegabytes);
        ASSERT_GT(Window.CliSocket->QueuedBytes(), 0u);
        const size_t BoxesBefore = Boxes.Boxes().size();

        QTimer::singleShot(0, &Window, [&] { Row.First(Window); });
        QTimer::singleShot(1000, &Window, [&] { Row.Second(Window); });
        QElapsedTimer Clock;
        Clock.start();
        {
            const TEventLoopWatchdog Watchdog(std::chrono::seconds(90));
            EXPECT_EQ(QApplication::exec(), 0);
        }
        const auto Took = std::chrono::milliseconds(Clock.elapsed());

        ASSERT_EQ(Boxes.Boxes().size(), BoxesBefore + 1) << "one box";
        EXPECT_EQ(Boxes.Boxes().back().Text, CloseSessionFailedNotice);
        EXPECT_GE(Took, TLineSocket::FlushStallLimit);
        // The queue's wait and then the closing command's, each ending on the bound.
        EXPECT_LT(Took, 3 * TLineSocket::FlushStallLimit);
        EXPECT_FALSE(Window.isVisible());
    }
}

TEST_F(TFaultTest, ABoardThatResetsWhileTheCloseWaitsEndsItAndTheBoxSaysWhatWasLost) {
    TForm1& Window = ShowConnectedForm();
    Peer.StopReading();
    SendThroughTheWindow(EightMegabytes);
    ASSERT_GT(Window.CliSocket->QueuedBytes(), 0u);
    QTimer::singleShot(200, &Window, [&] { Peer.Reset(); });
    Window.close();
    ASSERT_EQ(Boxes.Boxes().size(), 1u);
    EXPECT_EQ(Boxes.Boxes()[0].Text, CloseSessionFailedNotice);
    EXPECT_EQ(LogLines().front(), "Disconnected, error #10054");
    EXPECT_FALSE(Window.isVisible());
}

} // namespace

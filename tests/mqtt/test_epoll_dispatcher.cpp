// The bridge's event loop on epoll as Qt's objects use it: timers in order and again at their
// interval, stopped from inside their own or another's handler, socket notifiers for reading and
// writing, one ended from another's handler, posted events and deferred deletes, a loop inside a
// handler, and a quit from another thread.
#include "ctl/mqtt/EpollDispatcher.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A connected pair of local stream sockets, closed at the end.
struct TSocketPair {
    TSocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, Ends), 0); }
    ~TSocketPair() {
        for (const int End : Ends)
            if (End >= 0)
                close(End);
    }
    int Ends[2] = {-1, -1};
};

TEST(EpollDispatcher, IsTheLoopOfThisThread) {
    EXPECT_NE(dynamic_cast<TEpollDispatcher*>(QAbstractEventDispatcher::instance()), nullptr);
}

TEST(EpollDispatcher, TimersFireInDeadlineOrderAndAgainAtTheirInterval) {
    std::vector<std::string> Fired;
    QTimer::singleShot(60ms, [&] { Fired.push_back("60"); });
    QTimer::singleShot(20ms, [&] { Fired.push_back("20"); });
    QTimer::singleShot(40ms, [&] { Fired.push_back("40"); });
    QTimer Repeating;
    int Count = 0;
    Repeating.setInterval(10ms);
    QObject::connect(&Repeating, &QTimer::timeout, [&] {
        if (++Count == 5)
            Repeating.stop();
    });
    QElapsedTimer Clock;
    Clock.start();
    Repeating.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Fired.size() == 3 && Count == 5; }, 5000));
    EXPECT_EQ(Fired, (std::vector<std::string>{"20", "40", "60"}));
    EXPECT_GE(Clock.elapsed(), 50);
    // Stopped from its own handler: it fires no more.
    QTest::qWait(50);
    EXPECT_EQ(Count, 5);
}

TEST(EpollDispatcher, ATimerStoppedByAnotherDueAtTheSameTurnDoesNotFire) {
    QTimer First;
    QTimer Second;
    bool SecondFired = false;
    First.setSingleShot(true);
    Second.setSingleShot(true);
    QObject::connect(&First, &QTimer::timeout, [&] { Second.stop(); });
    QObject::connect(&Second, &QTimer::timeout, [&] { SecondFired = true; });
    First.start(5ms);
    Second.start(6ms);
    // Both are due once the loop looks again.
    QThread::msleep(20);
    QTest::qWait(30);
    EXPECT_FALSE(SecondFired);
}

TEST(EpollDispatcher, RemainingTimeCountsDown) {
    QTimer Timer;
    Timer.setSingleShot(true);
    Timer.start(500ms);
    const int Left = Timer.remainingTime();
    EXPECT_GT(Left, 400);
    EXPECT_LE(Left, 500);
    Timer.stop();
    EXPECT_EQ(Timer.remainingTime(), -1);
}

TEST(EpollDispatcher, ANotifierFiresWhileItsSocketIsReadyAndNotOnceDisabled) {
    TSocketPair Pair;
    QSocketNotifier Readable(Pair.Ends[0], QSocketNotifier::Read);
    int Reads = 0;
    QObject::connect(&Readable, &QSocketNotifier::activated, [&] {
        char Byte = 0;
        while (read(Pair.Ends[0], &Byte, 1) == 1)
            ++Reads;
    });
    ASSERT_EQ(write(Pair.Ends[1], "abc", 3), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Reads == 3; }, 5000));
    Readable.setEnabled(false);
    ASSERT_EQ(write(Pair.Ends[1], "d", 1), 1);
    QTest::qWait(30);
    EXPECT_EQ(Reads, 3);
    Readable.setEnabled(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Reads == 4; }, 5000));

    // Read and write on one socket, each its own notifier.
    QSocketNotifier Writable(Pair.Ends[0], QSocketNotifier::Write);
    int Writes = 0;
    QObject::connect(&Writable, &QSocketNotifier::activated, [&] {
        ++Writes;
        Writable.setEnabled(false);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return Writes == 1; }, 5000));
    ASSERT_EQ(write(Pair.Ends[1], "e", 1), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Reads == 5; }, 5000));
    EXPECT_EQ(Writes, 1);
}

TEST(EpollDispatcher, ANotifierDeletedByAnothersHandlerInTheSameTurnIsNotActivated) {
    TSocketPair First;
    TSocketPair Second;
    auto A = std::make_unique<QSocketNotifier>(First.Ends[0], QSocketNotifier::Read);
    auto B = std::make_unique<QSocketNotifier>(Second.Ends[0], QSocketNotifier::Read);
    int Activations = 0;
    // Whichever comes first deletes the other.
    QObject::connect(A.get(), &QSocketNotifier::activated, [&] {
        ++Activations;
        B.reset();
        A->setEnabled(false);
    });
    QObject::connect(B.get(), &QSocketNotifier::activated, [&] {
        ++Activations;
        A.reset();
        B->setEnabled(false);
    });
    ASSERT_EQ(write(First.Ends[1], "x", 1), 1);
    ASSERT_EQ(write(Second.Ends[1], "x", 1), 1);
    QThread::msleep(10);
    QTest::qWait(30);
    EXPECT_EQ(Activations, 1);
}

TEST(EpollDispatcher, ASocketClosedAndItsNumberTakenAgainIsWatchedAnew) {
    int Reads = 0;
    for (int Round = 0; Round < 3; ++Round) {
        SCOPED_TRACE(Round);
        TSocketPair Pair;
        QSocketNotifier Readable(Pair.Ends[0], QSocketNotifier::Read);
        QObject::connect(&Readable, &QSocketNotifier::activated, [&] {
            char Byte = 0;
            while (read(Pair.Ends[0], &Byte, 1) == 1)
                ++Reads;
        });
        ASSERT_EQ(write(Pair.Ends[1], "x", 1), 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Reads == Round + 1; }, 5000));
        // Closed before its notifier goes, as a socket layer may do.
        close(Pair.Ends[0]);
        Pair.Ends[0] = -1;
    }
}

TEST(EpollDispatcher, PostedEventsAndDeferredDeletesAreDelivered) {
    bool Called = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { Called = true; }, Qt::QueuedConnection);
    QPointer<QObject> Doomed = new QObject;
    Doomed->deleteLater();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Called && Doomed.isNull(); }, 5000));
}

TEST(EpollDispatcher, ALoopInsideAHandlerRunsAndTheOuterGoesOn) {
    QTimer Outer;
    Outer.setInterval(5ms);
    int OuterCount = 0;
    bool InnerDone = false;
    QObject::connect(&Outer, &QTimer::timeout, [&] {
        // The timer running this handler does not fire again inside the inner loop.
        if (++OuterCount != 1)
            return;
        QEventLoop Inner;
        QTimer::singleShot(30ms, &Inner, &QEventLoop::quit);
        Inner.exec();
        InnerDone = true;
        EXPECT_EQ(OuterCount, 1);
    });
    Outer.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return InnerDone && OuterCount > 3; }, 5000));
}

TEST(EpollDispatcher, AnotherThreadWakesAndEndsAWaitingLoop) {
    QEventLoop Loop;
    QElapsedTimer Clock;
    Clock.start();
    std::unique_ptr<QThread> Quitter(QThread::create([&Loop] {
        QThread::msleep(50);
        QMetaObject::invokeMethod(&Loop, &QEventLoop::quit, Qt::QueuedConnection);
    }));
    Quitter->start();
    // Nothing else to wake it: no timer, no socket.
    Loop.exec();
    Quitter->wait();
    EXPECT_GE(Clock.elapsed(), 45);
    EXPECT_LT(Clock.elapsed(), 5000);
}

} // namespace

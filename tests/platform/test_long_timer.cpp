// The long timer of the console programs: a wait made of many short steps fires once, at its
// deadline and not before; waits past the 24.8 days of a QTimer's int of milliseconds are held
// (they once wrapped around to a short wait, or to a negative one refused with a warning); a
// restart replaces the wait, a stop ends it.
#include "platform/console/LongTimer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Qt's warnings while it lives, such as "Timers cannot have negative intervals".
class TQtWarnings {
public:
    TQtWarnings() {
        Current = this;
        FPrevious = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& Message) {
                Current->FMessages.push_back(Message.toStdString());
            });
    }
    ~TQtWarnings() { qInstallMessageHandler(FPrevious); }
    const std::vector<std::string>& Messages() const { return FMessages; }

private:
    static inline TQtWarnings* Current = nullptr;
    QtMessageHandler FPrevious = nullptr;
    std::vector<std::string> FMessages;
};

TEST(LongTimer, AWaitOfManyStepsFiresOnceAtItsDeadline) {
    // Steps of 20 ms: 130 ms takes seven of them.
    TLongTimer Timer(nullptr, 20ms);
    int Fired = 0;
    qint64 FiredAfter = 0;
    QElapsedTimer Since;
    QObject::connect(&Timer, &TLongTimer::Timeout, [&] {
        ++Fired;
        FiredAfter = Since.elapsed();
    });
    Since.start();
    Timer.Start(130ms);
    EXPECT_TRUE(Timer.IsActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Fired > 0; }, 5000));
    EXPECT_GE(FiredAfter, 130);
    EXPECT_FALSE(Timer.IsActive());
    QTest::qWait(100);
    EXPECT_EQ(Fired, 1);
}

TEST(LongTimer, AWaitPastWhatAQTimerHoldsIsHeld) {
    struct TCase {
        const char* Name;
        std::chrono::milliseconds Wait;
    };
    const TCase Cases[] = {
        // 2^32 ms + 704 ms: the int of a QTimer would have made it 704 ms.
        {"4294968 s", 4294968s},
        // 2,592,000,000 ms: negative as an int.
        {"720 hours", 720h},
        {"a year", 8784h},
        {"beyond what the clock holds", std::chrono::milliseconds::max()},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TQtWarnings Warnings;
        TLongTimer Timer;
        bool Fired = false;
        QObject::connect(&Timer, &TLongTimer::Timeout, [&] { Fired = true; });
        Timer.Start(Case.Wait);
        QTest::qWait(1000);
        EXPECT_FALSE(Fired);
        EXPECT_TRUE(Timer.IsActive());
        EXPECT_EQ(Warnings.Messages(), std::vector<std::string>{});
    }
}

TEST(LongTimer, AStartReplacesTheWaitAndAStopEndsIt) {
    TLongTimer Timer(nullptr, 10ms);
    int Fired = 0;
    QObject::connect(&Timer, &TLongTimer::Timeout, [&] { ++Fired; });
    Timer.Start(10000h);
    Timer.Start(30ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Fired == 1; }, 5000));
    Timer.Start(30ms);
    Timer.Stop();
    QTest::qWait(100);
    EXPECT_EQ(Fired, 1);
    EXPECT_FALSE(Timer.IsActive());
    // No wait, or a wait gone by: at once, from the event loop.
    Timer.Start(-5s);
    EXPECT_EQ(Fired, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Fired == 2; }, 1000));
}

} // namespace

// The frame clock's pace: changes that come in every frame slow it to the busy pace, where each
// frame shows several of them; a frame with none, as a needle's last step, brings the usual pace
// back; an animation stepping on its own never slows it.
#include "platform/widgets/FrameUpdate.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

class TFrameUpdateTest : public testing::Test {
protected:
    QWidget Widget;
    int Frames = 0;
    // Frames the frame itself asks for, as an animation's steps do.
    int StepsLeft = 0;
    std::chrono::milliseconds SlowestSeen{0};
    TFrameUpdate Update{&Widget, [this] {
                            ++Frames;
                            SlowestSeen = std::max(SlowestSeen, TFrameUpdate::CurrentInterval());
                            if (StepsLeft > 0) {
                                --StepsLeft;
                                Update.Request();
                            }
                        }};
};

TEST_F(TFrameUpdateTest, ChangesInEveryFrameSlowTheClockAndAFrameWithoutOneRestoresIt) {
    // A board reporting every 5 ms.
    QTimer Reports;
    QObject::connect(&Reports, &QTimer::timeout, [this] { Update.Request(); });
    Reports.start(5ms);
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return TFrameUpdate::CurrentInterval() == TFrameUpdate::BusyFrameInterval; }));
    const int Before = Frames;
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frames >= Before + 3; }));
    EXPECT_EQ(TFrameUpdate::CurrentInterval(), TFrameUpdate::BusyFrameInterval);

    // The reports stop; the frames ask for three steps more, which change nothing from outside.
    Reports.stop();
    StepsLeft = 3;
    Update.Request();
    ASSERT_TRUE(QTest::qWaitFor([&] { return StepsLeft == 0; }));
    EXPECT_EQ(TFrameUpdate::CurrentInterval(), TFrameUpdate::FrameInterval);
}

TEST_F(TFrameUpdateTest, AnAnimationSteppingOnItsOwnKeepsTheUsualPace) {
    StepsLeft = 6;
    Update.Request();
    ASSERT_TRUE(QTest::qWaitFor([&] { return StepsLeft == 0 && Frames == 7; }));
    EXPECT_EQ(SlowestSeen, TFrameUpdate::FrameInterval);
    EXPECT_EQ(TFrameUpdate::CurrentInterval(), TFrameUpdate::FrameInterval);
}

} // namespace

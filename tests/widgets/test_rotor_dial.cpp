// The rotor dial: the value kept as given, the needle held within the scale and brought there by
// the dial's own animation in two drawn frames, a new value taking the needle on from where it
// stands, the text shown unchanged, and the needle drawn where it points.
#include "platform/widgets/RotorDial.h"
#include "tests/support/PaintedArea.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Runs the event loop until the needle stands at Target, noting every position on the way.
struct TTravel {
    bool Arrived = false;
    double Lowest = 1e9;
    double Highest = -1e9;
};

TTravel WaitForNeedle(const TRotorDial& Dial, double Target) {
    TTravel Travel;
    Travel.Arrived = QTest::qWaitFor([&] {
        Travel.Lowest = std::min(Travel.Lowest, Dial.NeedlePosition());
        Travel.Highest = std::max(Travel.Highest, Dial.NeedlePosition());
        return Dial.NeedlePosition() == Target;
    });
    return Travel;
}

TEST(RotorDial, HoldsTheNeedleWithinTheScaleAndShowsTheTextUnchanged) {
    struct TCase {
        const char* Name;
        double Value;
        double Needle;
    };
    const TCase Cases[] = {
        {"a position within the scale", 180, 180},
        {"the end of the scale", 360, 360},
        {"two full turns stop at the end", 720, 360},
        {"just past the end", 361, 360},
        {"below the start", -1, 0},
        {"further below the start", -3, 0},
        {"one degree", 1, 1},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TRotorDial Dial;
        Dial.resize(275, 268);
        Dial.SetValue(90);
        ASSERT_TRUE(WaitForNeedle(Dial, 90).Arrived);

        const QString Text = QString::number(Case.Value);
        Dial.SetValue(Case.Value);
        Dial.SetDialText(Text);
        EXPECT_EQ(Dial.Value(), Case.Value);
        const TTravel Travel = WaitForNeedle(Dial, Case.Needle);
        EXPECT_TRUE(Travel.Arrived) << "needle at " << Dial.NeedlePosition();
        EXPECT_GE(Travel.Lowest, std::min(90.0, Case.Needle));
        EXPECT_LE(Travel.Highest, std::max(90.0, Case.Needle));
        EXPECT_EQ(Dial.Value(), Case.Value);
        EXPECT_EQ(Dial.DialText(), Text);
    }
}

TEST(RotorDial, StartsAtZeroWithNoText) {
    TRotorDial Dial;
    EXPECT_EQ(Dial.Value(), 0);
    EXPECT_EQ(Dial.NeedlePosition(), 0);
    EXPECT_EQ(Dial.DialText(), "");
}

TEST(RotorDial, ANewValueTakesTheNeedleOnFromWhereItStands) {
    struct TCase {
        const char* Name;
        double Second;
    };
    const TCase Cases[] = {
        {"onwards in the same direction", 300},
        {"back the way it came", 20},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TRotorDial Dial;
        Dial.SetValue(360);
        // Caught in the middle of its travel.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Dial.NeedlePosition() > 60; }));
        const double Midway = Dial.NeedlePosition();
        ASSERT_LT(Midway, Case.Second > Midway ? Case.Second : 360);

        Dial.SetValue(Case.Second);
        EXPECT_EQ(Dial.NeedlePosition(), Midway);
        const TTravel Travel = WaitForNeedle(Dial, Case.Second);
        EXPECT_TRUE(Travel.Arrived) << "needle at " << Dial.NeedlePosition();
        // Never back at the first travel's start, nor on to its end.
        EXPECT_GE(Travel.Lowest, std::min(Midway, Case.Second));
        EXPECT_LE(Travel.Highest, std::max(Midway, Case.Second));
    }
}

TEST(RotorDial, ARepeatedValueLeavesTheNeedleAlone) {
    TRotorDial Dial;
    Dial.SetValue(200);
    ASSERT_TRUE(WaitForNeedle(Dial, 200).Arrived);
    Dial.SetValue(200);
    Dial.SetValue(900);
    Dial.SetValue(360);
    ASSERT_TRUE(WaitForNeedle(Dial, 360).Arrived);
    Dial.SetValue(720);
    QTest::qWait(50);
    EXPECT_EQ(Dial.NeedlePosition(), 360);
    EXPECT_EQ(Dial.Value(), 720);
}

// The needle moving a little past twelve o'clock and a new text repaint where the needle goes and
// the text's box, not the whole dial.
TEST(RotorDial, RepaintsWhatTheNeedleSweepsAndTheTextAlone) {
    TRotorDial Dial;
    Dial.resize(275, 268);
    Dial.SetValue(20);
    Dial.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dial));
    ASSERT_TRUE(WaitForNeedle(Dial, 20).Arrived);
    ASSERT_TRUE(WaitUntilStill(Dial));
    const int Quarter = Dial.height() / 4;
    const QRect Top(0, 0, Dial.width(), Quarter);
    const QRect Bottom(0, Dial.height() - Quarter, Dial.width(), Quarter);

    TPaintedArea Needle(Dial);
    Dial.SetValue(40);
    ASSERT_TRUE(WaitForNeedle(Dial, 40).Arrived);
    QTest::qWait(100);
    EXPECT_TRUE(Needle.Painted.intersects(Top));
    EXPECT_FALSE(Needle.Painted.intersects(Bottom));
    EXPECT_FALSE(Needle.Painted.intersects(QRect(0, 0, Dial.width() / 4, Dial.height())));

    TPaintedArea Text(Dial);
    Dial.SetDialText("42");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Text.Painted.isEmpty(); }));
    QTest::qWait(100);
    const QRect Box = Text.Painted.boundingRect();
    EXPECT_GT(Box.top(), Dial.height() / 2);
    EXPECT_LT(Box.width(), Dial.width() / 2);
}

// Where the dial drew its needle, paint by paint: each position it was painted at that differs
// from the one before, starting from where it stood when watching began.
class TDrawnNeedle : public QObject {
public:
    explicit TDrawnNeedle(TRotorDial& Dial) : FDial(Dial), FLast(Dial.NeedlePosition()) {
        Dial.installEventFilter(this);
    }
    std::vector<double> Moves;
    int Paints = 0;
    double Last() const { return FLast; }

protected:
    bool eventFilter(QObject* /*Watched*/, QEvent* Event) override {
        if (Event->type() == QEvent::Paint) {
            ++Paints;
            if (FDial.NeedlePosition() != FLast)
                Moves.push_back(FDial.NeedlePosition());
            FLast = FDial.NeedlePosition();
        }
        return false;
    }

private:
    TRotorDial& FDial;
    double FLast;
};

// A new reading is seen on its way: two frames, three quarters of the way in the first, for a
// move of more than a few degrees; one for a small move; none for a reading that does not move
// the needle (the new text alone is painted).
TEST(RotorDial, TheNeedleTravelsToANewReadingInTwoDrawnFrames) {
    struct TCase {
        const char* Name;
        double From;
        double To;
        std::vector<double> Drawn;
    };
    const TCase Cases[] = {
        {"a quarter turn", 90, 180, {157.5, 180}},
        {"back across most of the scale", 300, 20, {90, 20}},
        {"four degrees", 90, 94, {93, 94}},
        {"two degrees", 90, 92, {92}},
        {"the same reading", 90, 90, {}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TRotorDial Dial;
        Dial.resize(275, 268);
        Dial.SetValue(Case.From);
        Dial.SetDialText("before");
        Dial.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dial));
        ASSERT_TRUE(WaitForNeedle(Dial, Case.From).Arrived);
        TDrawnNeedle Drawn(Dial);
        // The text changes too, so that every case has a frame to wait for.
        Dial.SetValue(Case.To);
        Dial.SetDialText("after");
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return Drawn.Paints > 0 && Drawn.Last() == Case.To && Dial.NeedlePosition() == Case.To;
        }));
        EXPECT_EQ(Drawn.Moves, Case.Drawn);
    }
}

// A stream of readings, faster than the frames, moves the needle at every frame; once it stops,
// the last reading is on the screen within two frames, however slow the busy frames made the
// clock.
TEST(RotorDial, TheLastReadingOfAStreamIsDrawnWithinTwoFramesOfItsEnd) {
    TRotorDial Dial;
    Dial.resize(275, 268);
    Dial.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dial));
    constexpr int Readings = 60;
    constexpr double Last = 7 * Readings % 360;
    int Sent = 0;
    std::unique_ptr<TDrawnNeedle> AfterTheStream;
    QTimer Board;
    QObject::connect(&Board, &QTimer::timeout, [&] {
        Dial.SetValue(7 * ++Sent % 360);
        if (Sent == Readings) {
            Board.stop();
            AfterTheStream = std::make_unique<TDrawnNeedle>(Dial);
        }
    });
    Board.start(std::chrono::milliseconds(5));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return AfterTheStream && AfterTheStream->Last() == Last && Dial.NeedlePosition() == Last;
    }));
    EXPECT_LE(AfterTheStream->Moves.size(), 2u);
}

bool IsNeedleBlack(QRgb Pixel) {
    return qRed(Pixel) < 40 && qGreen(Pixel) < 40 && qBlue(Pixel) < 40;
}

TEST(RotorDial, DrawsTheNeedleWhereItPoints) {
    TRotorDial Dial;
    Dial.resize(275, 268);
    Dial.SetDialText("90");
    const QPointF Centre(Dial.width() / 2.0, Dial.height() / 2.0);
    const double Reach = 0.45 * (std::min(Dial.width(), Dial.height()) / 2.0);
    const QPoint Up = (Centre + QPointF(0, -Reach)).toPoint();
    const QPoint Right = (Centre + QPointF(Reach, 0)).toPoint();

    const QImage AtZero = Dial.grab().toImage();
    Dial.SetValue(90);
    ASSERT_TRUE(WaitForNeedle(Dial, 90).Arrived);
    const QImage AtNinety = Dial.grab().toImage();
    AtNinety.save(QString::fromStdString(testing::TempDir()) + "rotor-dial.png");

    EXPECT_TRUE(IsNeedleBlack(AtZero.pixel(Up)));
    EXPECT_FALSE(IsNeedleBlack(AtZero.pixel(Right)));
    EXPECT_FALSE(IsNeedleBlack(AtNinety.pixel(Up)));
    EXPECT_TRUE(IsNeedleBlack(AtNinety.pixel(Right)));
}

} // namespace

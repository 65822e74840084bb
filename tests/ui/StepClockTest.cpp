#include "ui/StepClock.h"
#include "ViewTestSupport.h"

#include <QSignalSpy>

using namespace daloro;
using namespace daloro::test;

// Clocks started at different moments step together, so a window with several loading animations
// draws one frame per step; the shared timer runs only while a clock does.
TEST(StepClockTest, RunningClocksStepTogetherAndTheTimerStopsWithTheLast)
{
    ASSERT_FALSE(StepClock::ticking());
    StepClock first;
    StepClock second;
    first.setRunning(true);
    EXPECT_TRUE(StepClock::ticking());
    QSignalSpy firstSteps(&first, &StepClock::timeChanged);
    ASSERT_TRUE(firstSteps.wait(5000));
    second.setRunning(true);
    QSignalSpy secondSteps(&second, &StepClock::timeChanged);
    ASSERT_TRUE(firstSteps.wait(5000));
    // The second clock steps in the same turns as the first, from its own start.
    EXPECT_EQ(secondSteps.count(), firstSteps.count() - 1);
    EXPECT_GT(first.time(), second.time());
    EXPECT_GT(second.time(), 0);

    first.setRunning(false);
    EXPECT_EQ(first.time(), 0);
    EXPECT_TRUE(StepClock::ticking());
    {
        StepClock third;
        third.setRunning(true);
        second.setRunning(false);
        EXPECT_TRUE(StepClock::ticking());
    } // a running clock destroyed leaves the timer
    EXPECT_FALSE(StepClock::ticking());
}

// A step's handler may stop or destroy other clocks, and start new ones.
TEST(StepClockTest, HandlersMayStopDestroyOrStartClocksDuringAStep)
{
    StepClock stopper;
    auto doomed = std::make_unique<StepClock>();
    StepClock latecomer;
    stopper.setRunning(true);
    doomed->setRunning(true);
    int steps = 0;
    QObject::connect(&stopper, &StepClock::timeChanged, [&] {
        if (stopper.time() == 0)
            return; // the reset when it stops
        if (++steps == 1) {
            doomed.reset();
            latecomer.setRunning(true);
        } else {
            stopper.setRunning(false);
            latecomer.setRunning(false);
        }
    });
    EXPECT_TRUE(waitUntil([&] { return !StepClock::ticking(); }));
    EXPECT_EQ(steps, 2);
}

// The loading animations run their clocks only while they are visible.
TEST(StepClockTest, LoadingAnimationsTickOnlyWhileVisible)
{
    ViewHarness views;
    auto window = views.host(R"(
import QtQuick
import Daloro.Kit
Window {
    width: 300; height: 100
    property bool loading: true
    Row {
        TypingDots { visible: loading }
        SkeletonBar { visible: loading; width: 64; height: 22 }
        Spinner { visible: loading }
    }
})",
                             {});
    ASSERT_TRUE(window);
    EXPECT_FALSE(StepClock::ticking());
    window->show();
    EXPECT_TRUE(waitUntil([] { return StepClock::ticking(); }));
    window->setProperty("loading", false);
    EXPECT_FALSE(StepClock::ticking());
    window->setProperty("loading", true);
    EXPECT_TRUE(StepClock::ticking());
    window->hide();
    EXPECT_TRUE(waitUntil([] { return !StepClock::ticking(); }));
}

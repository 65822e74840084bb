#include "core/Clock.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <time.h>

using namespace std::chrono_literals;

namespace daloro {
namespace {

TEST(ClockTest, SystemClockFollowsBootTimeAndSleepsAtLeastTheDuration)
{
    SystemClock clock;
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    const auto boot = std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    EXPECT_LT(std::chrono::abs(clock.now() - boot), 1s);

    const auto before = clock.now();
    ASSERT_TRUE(test::runTask(clock.sleep(30ms)));
    EXPECT_GE(clock.now() - before, 30ms);
    // Zero and negative sleeps end without waiting for a timer.
    ASSERT_TRUE(test::runTask(clock.sleep(0ms)));
    ASSERT_TRUE(test::runTask(clock.sleep(-5ms)));
}

TEST(ClockTest, FakeClockSleepEndsOnlyWhenAdvancedToTheDeadline)
{
    FakeClock clock;
    bool done = false;
    auto task = clock.sleep(10s).then([&] { done = true; });
    clock.advance(9s);
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    clock.advance(1s);
    EXPECT_TRUE(test::waitUntil([&] { return done; }, 1s));
    EXPECT_EQ(clock.now(), 10s);
}

TEST(ClockTest, FakeClockAutoAdvanceJumpsToEachDeadlineAndRecordsTheSleeps)
{
    FakeClock clock;
    clock.setAutoAdvance(true);
    ASSERT_TRUE(test::runTask(clock.sleep(2s)));
    ASSERT_TRUE(test::runTask(clock.sleep(30s)));
    EXPECT_EQ(clock.now(), 32s);
    EXPECT_EQ(clock.sleeps(), (std::vector<Clock::Duration>{2s, 30s}));
}

} // namespace
} // namespace daloro

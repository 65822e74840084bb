#include "core/TaskSet.h"

#include "core/Clock.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace daloro {
namespace {

// What a task did after its wait: whether it got to the work past the wait, and whether it ended.
struct Trace
{
    int worked = 0;
    bool ended = false;
};

// Waits an hour unless `ending` fires first; works only when the hour passed.
QCoro::Task<> waitAnHour(const Clock &clock, std::shared_ptr<Cancellation> ending,
                         std::shared_ptr<Trace> trace)
{
    auto waiting = sleepUnlessCancelled(clock, 1h, std::move(ending));
    if (co_await std::move(waiting))
        ++trace->worked;
    trace->ended = true;
}

QCoro::Task<int> answerAfter(const Clock &clock, Clock::Duration after, std::shared_ptr<Trace> trace)
{
    co_await clock.sleep(after);
    trace->ended = true;
    co_return 42;
}

TEST(TaskSetTest, AGoingSetCancelsItsTasksSoThatNoneResumesIntoItsOwner)
{
    FakeClock clock;
    auto trace = std::make_shared<Trace>();
    auto set = std::make_unique<TaskSet>();
    set->add(waitAnHour(clock, set->cancellation(), trace));
    ASSERT_TRUE(set->running());
    ASSERT_TRUE(clock.nextDeadline());

    set.reset();
    // The wait ends at once, without its hour: the frame is gone and so is its wait on the clock.
    ASSERT_TRUE(test::waitUntil([&] { return trace->ended; }));
    EXPECT_EQ(trace->worked, 0);
    EXPECT_FALSE(clock.nextDeadline());
    clock.advance(2h);
    QCoreApplication::processEvents();
    EXPECT_EQ(trace->worked, 0);
}

TEST(TaskSetTest, KeepsTasksOfAnyResultUntilTheyEndAndSettlesAfterTheLast)
{
    FakeClock clock;
    TaskSet set;
    auto first = std::make_shared<Trace>();
    auto second = std::make_shared<Trace>();
    set.add(answerAfter(clock, 1s, first));
    set.add(answerAfter(clock, 2s, second));
    clock.advance(1s);
    ASSERT_TRUE(test::waitUntil([&] { return first->ended; }));
    EXPECT_TRUE(set.running());
    bool settled = false;
    auto settling = set.settled().then([&] { settled = true; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(settled);
    clock.advance(1s);
    ASSERT_TRUE(test::waitUntil([&] { return settled; }));
    EXPECT_TRUE(second->ended);
    EXPECT_FALSE(set.running());
    // A task that ended before it was handed over is not kept.
    set.add(answerAfter(clock, 0s, std::make_shared<Trace>()));
    ASSERT_TRUE(test::waitUntil([&] { return !set.running(); }));
}

} // namespace
} // namespace daloro

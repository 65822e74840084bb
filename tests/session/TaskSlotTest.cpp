#include "session/TaskSlot.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>

using namespace daloro;
using namespace daloro::test;
using namespace std::chrono_literals;

namespace {

// A hide timer of an hour: writes whether the hour ran out (true) or the ticket was cancelled.
QCoro::Task<> hideAfterAnHour(std::shared_ptr<Clock> clock, TaskSlot::Ticket ticket,
                              std::optional<bool> *outcome)
{
    auto waiting = TaskSlot::waitOut(std::move(clock), 1h, std::move(ticket));
    *outcome = co_await std::move(waiting);
}

} // namespace

TEST(TaskSlotTest, ANewerStartCancelsTheOlderTaskAndAGoingSlotItsOwn)
{
    auto clock = std::make_shared<FakeClock>();
    auto slot = std::make_unique<TaskSlot>();
    std::array<std::optional<bool>, 2> outcomes;

    const TaskSlot::Ticket first = slot->start();
    slot->keep(hideAfterAnHour(clock, first, &outcomes[0]));
    const TaskSlot::Ticket second = slot->start();
    EXPECT_FALSE(slot->holds(first));
    EXPECT_TRUE(slot->holds(second));
    slot->keep(hideAfterAnHour(clock, second, &outcomes[1]));
    ASSERT_TRUE(waitUntil([&] { return outcomes[0].has_value(); }));
    EXPECT_EQ(outcomes[0], false);
    EXPECT_FALSE(outcomes[1].has_value());

    // The owner goes mid-wait: its task ends at once, cancelled, and nothing is left on the clock.
    slot.reset();
    ASSERT_TRUE(waitUntil([&] { return outcomes[1].has_value(); }));
    EXPECT_EQ(outcomes[1], false);
    EXPECT_FALSE(clock->nextDeadline());
}

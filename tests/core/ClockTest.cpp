/*
 * Checks the real and the fake clock: telling time, sleeping, ringing callbacks at a deadline, and
 * waiting for a signal with a deadline. A sleep or wait is a task whose continuation records that
 * it ended; the test moves the fake clock by hand and gives the event loop a turn before it looks,
 * as an ending may show only on a later turn. Deadlines are points on the clock's monotonic time,
 * not durations. Poker is a QObject declared in this source, so its moc output is included at the
 * end.
 */
#include "core/Clock.h"

#include "support/Wait.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <memory>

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
    // The two clocks are read one after the other, so they can't be equal; a second of tolerance
    // covers the gap.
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
    // Gives a sleep that ended too early, at 9 of its 10 seconds, the chance to run its
    // continuation and be caught.
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    clock.advance(1s);
    EXPECT_TRUE(test::waitUntil([&] { return done; }, 1s));
    EXPECT_EQ(clock.now(), 10s);
}

TEST(ClockTest, WallTimeIsTheSystemsOnTheSystemClockAndMovesWithTheFakeClock)
{
    SystemClock system;
    // Reading the system time on both sides brackets the clock's answer. The bounds are inclusive
    // because all three readings can fall in the same millisecond.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QDateTime wall = system.wallTime();
    const QDateTime after = QDateTime::currentDateTimeUtc();
    EXPECT_LE(before, wall);
    EXPECT_LE(wall, after);
    // QDateTime compares instants whatever their time zone, so the comparisons above would also
    // pass for local time.
    EXPECT_EQ(wall.timeSpec(), Qt::UTC);

    FakeClock clock;
    clock.advance(3s);
    // Set while the monotonic time is not zero: the monotonic time stays where it is.
    const QDateTime t0(QDate(2026, 12, 31), QTime(23, 59, 59, 500), QTimeZone::utc());
    clock.setWallTime(t0);
    EXPECT_EQ(clock.now(), 3s);
    EXPECT_EQ(clock.wallTime(), t0);
    EXPECT_EQ(clock.wallTime().timeSpec(), Qt::UTC);
    // Moved by hand, and by a wait's deadline, both together.
    clock.advance(1500ms);
    // 23:59:59.500 plus 1.5 s is 00:00:01, across the end of the year.
    EXPECT_EQ(clock.wallTime(), QDateTime(QDate(2027, 1, 1), QTime(0, 0, 1), QTimeZone::utc()));
    QObject context;
    // callAt() takes a point in time: the clock stands at 4.5 s, so this is 1 h 4.5 s. It is the
    // only wait, so advanceToNext() must land exactly there.
    clock.callAt(clock.now() + 1h, &context, [] {});
    ASSERT_TRUE(clock.advanceToNext());
    EXPECT_EQ(clock.now(), 3s + 1500ms + 1h);
    EXPECT_EQ(clock.wallTime(), t0.addMSecs(1500).addSecs(3600));
}

TEST(ClockTest, FakeClockAutoAdvanceJumpsToEachDeadlineAndRecordsTheSleeps)
{
    FakeClock clock;
    clock.setAutoAdvance(true);
    ASSERT_TRUE(test::runTask(clock.sleep(2s)));
    ASSERT_TRUE(test::runTask(clock.sleep(30s)));
    EXPECT_EQ(clock.now(), 32s);
    // Nobody calls advance() here; the durations asked for are kept in the order of the calls,
    // while now() is their sum.
    EXPECT_EQ(clock.sleeps(), (std::vector<Clock::Duration>{2s, 30s}));
}

// Something to wait on: emits poked() when told.
class Poker final : public QObject
{
    Q_OBJECT
public:
    void poke() { Q_EMIT poked(); }

Q_SIGNALS:
    void poked();
};

TEST(ClockTest, AWaitForASignalEndsByWhicheverComesFirst)
{
    enum class Ending { signal, deadline, senderGone, deadlineAlreadyPassed, noSender };
    const std::pair<Ending, WaitEnd> cases[] = {
        {Ending::signal, WaitEnd::signalled},      {Ending::deadline, WaitEnd::deadline},
        {Ending::senderGone, WaitEnd::senderGone}, {Ending::deadlineAlreadyPassed, WaitEnd::deadline},
        {Ending::noSender, WaitEnd::senderGone},
    };
    for (const auto &[ending, expected] : cases) {
        SCOPED_TRACE(int(ending));
        FakeClock clock;
        // Starting at 5 s tells a deadline from a duration: 15 s is ten seconds away, and 5 s has
        // already come.
        clock.advance(5s);
        auto poker = std::make_unique<Poker>();
        Poker *sender = ending == Ending::noSender ? nullptr : poker.get();
        const auto deadline = ending == Ending::deadlineAlreadyPassed ? 5s : 15s;
        // The continuation shares ownership of the result, so it has somewhere valid to write even
        // if a failed assertion leaves the loop body first. An empty optional means the wait has
        // not ended.
        auto result = std::make_shared<std::optional<WaitEnd>>();
        auto task = waitForSignal(clock, deadline, sender, &Poker::poked).then([result](WaitEnd how) {
            *result = how;
        });
        QCoreApplication::processEvents();
        // The other two endings are due from the start, so for them the wait may already be over.
        // Here the clock goes from 5 s to 14 s, one second short of the deadline.
        if (ending == Ending::signal || ending == Ending::deadline || ending == Ending::senderGone) {
            // Nothing ends it on its own, nor does time short of the deadline.
            clock.advance(9s);
            QCoreApplication::processEvents();
            EXPECT_FALSE(result->has_value());
        }
        switch (ending) {
        case Ending::signal:
            poker->poke();
            // A second signal, the deadline and the sender's end change nothing any more.
            poker->poke();
            clock.advance(1h);
            poker.reset();
            break;
        case Ending::deadline:
            // 14 s plus 1 s reaches the deadline exactly; the signal that follows comes too late
            // to change the ending.
            clock.advance(1s);
            poker->poke();
            break;
        case Ending::senderGone:
            // The sender goes before the deadline is passed, so its end must be what the wait
            // reports.
            poker.reset();
            clock.advance(1h);
            break;
        default:
            break;
        }
        ASSERT_TRUE(test::waitUntil([&] { return result->has_value(); }, 5s));
        // One star for the shared pointer, one for the optional, which the assertion above has
        // shown to be filled.
        EXPECT_EQ(**result, expected);
    }
}

TEST(ClockTest, AWaitWithoutADeadlineEndsOnlyByItsSignal)
{
    FakeClock clock;
    Poker poker;
    bool done = false;
    auto task = waitForSignal(clock, Clock::kNever, &poker, &Poker::poked).then([&](WaitEnd how) {
        // Only an ending by the signal sets the flag, so a wait that ended in some other way would
        // fail the last check.
        done = how == WaitEnd::signalled;
    });
    // kNever leaves no deadline on the clock: there is nothing to report and nothing to advance
    // to.
    EXPECT_FALSE(clock.nextDeadline().has_value());
    EXPECT_FALSE(clock.advanceToNext());
    clock.advance(24h);
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    poker.poke();
    EXPECT_TRUE(test::waitUntil([&] { return done; }, 5s));
}

TEST(ClockTest, FakeClockRingsWaitsInDeadlineOrderAndAdvancesToTheNextOne)
{
    FakeClock clock;
    std::vector<int> order;
    auto late = clock.sleep(30s).then([&] { order.push_back(30); });
    auto early = clock.sleep(10s).then([&] { order.push_back(10); });
    auto dropped = std::make_unique<Poker>();
    // Were this one still to ring, it would be first, at 5 s, and would push a 5 into the order.
    clock.callAt(5s, dropped.get(), [&] { order.push_back(5); });
    dropped.reset();
    // A wait whose context went no longer counts.
    EXPECT_EQ(clock.nextDeadline(), std::optional<Clock::Duration>(10s));
    ASSERT_TRUE(clock.advanceToNext());
    EXPECT_EQ(clock.now(), 10s);
    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 1; }, 5s));
    clock.advance(1h);
    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 2; }, 5s));
    EXPECT_EQ(order, (std::vector<int>{10, 30}));
    // The record follows the order of the calls, not of the deadlines, and keeps the callAt()
    // whose context went. The clock stood at zero, so its deadline and its length are both 5 s.
    EXPECT_EQ(clock.sleeps(), (std::vector<Clock::Duration>{30s, 10s, 5s}));
}

TEST(ClockTest, SystemClockRingsAWaitOnlyAtItsDeadline)
{
    SystemClock clock;
    Poker context;
    const auto deadline = clock.now() + 40ms;
    Clock::Duration rungAt{};
    clock.callAt(deadline, &context, [&] { rungAt = clock.now(); });
    // A deadline already passed rings on a later turn, never within the call.
    bool past = false;
    clock.callAt(clock.now() - 1s, &context, [&] { past = true; });
    EXPECT_FALSE(past);
    // A zero rungAt stands for not rung yet, as the callback stores a clock reading well above it.
    ASSERT_TRUE(test::waitUntil([&] { return rungAt != Clock::Duration{} && past; }, 5s));
    EXPECT_GE(rungAt, deadline);
}

} // namespace
} // namespace daloro

#include "ClockTest.moc"

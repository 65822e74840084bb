#include "speech/ReconnectPolicy.h"

#include "auth/AuthError.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace daloro {
namespace {

const ReconnectPolicy::Delays kDelays{0ms, 1000ms, 2000ms, 4000ms, 8000ms, 15000ms, 30000ms};

// Runs a reconnection whose attempts all fail at once from `start`: the delay before each attempt
// that the deadline lets start.
std::vector<Clock::Duration> failingAttempts(ReconnectPolicy &policy, Clock::Duration start,
                                             bool lostConnectionAnswered = true)
{
    std::vector<Clock::Duration> delays;
    Clock::Duration now = start;
    policy.begin(now, lostConnectionAnswered);
    while (policy.mayAttempt(now)) {
        const auto delay = policy.nextDelay();
        delays.push_back(delay);
        now += delay;
    }
    return delays;
}

TEST(ReconnectPolicyTest, DelaysGrowAlongTheTableThenRepeatTheLastUntilTheDeadline)
{
    ReconnectPolicy policy(kDelays, 180s);
    // Attempts start at 0, 1, 3, 7, 15, 30, 60, 90, 120, 150 and 180 s: the last one is the one
    // begun (after its wait) from the last moment before the deadline.
    const std::vector<Clock::Duration> expected{0s, 1s, 2s, 4s, 8s, 15s, 30s, 30s, 30s, 30s, 30s};
    EXPECT_EQ(failingAttempts(policy, 500s), expected);
    EXPECT_EQ(policy.attempts(), 11);
    EXPECT_FALSE(policy.mayAttempt(680s));
    EXPECT_TRUE(policy.mayAttempt(680s - 1ns));
}

TEST(ReconnectPolicyTest, EveryLossBeginsANewReconnectionWhoseDelaysGoOnOnlyAfterAConnectionThatNeverAnswered)
{
    struct Case
    {
        const char *name;
        bool answered;  // the connection lost after the recovery had answered
        bool restarted; // reset() between the recovery and the loss (a new start)
        Clock::Duration firstDelay;
    };
    const Case cases[] = {
        {"an answered connection lost", true, false, 0s},
        {"a connection lost before its first reply", false, false, 4s},
        {"a new start in between", false, true, 0s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReconnectPolicy policy(kDelays, 180s);
        policy.begin(0s, true);
        for (int i = 0; i < 3; ++i)
            (void)policy.nextDelay();
        // The third attempt (after 0, 1 and 2 s) recovered at 3 s; the loss comes a second later.
        if (c.restarted)
            policy.reset();
        policy.begin(4s, c.answered);
        EXPECT_EQ(policy.nextDelay(), c.firstDelay);
        // Whatever the delays, the deadline is the new reconnection's own.
        EXPECT_TRUE(policy.mayAttempt(4s + 180s - 1ns));
        EXPECT_FALSE(policy.mayAttempt(4s + 180s));
    }
    // Losses after recoveries never add up to an end: each reconnection has its whole deadline.
    ReconnectPolicy policy(kDelays, 180s);
    for (int loss = 0; loss < 200; ++loss) {
        const Clock::Duration now = loss * 2500ms;
        policy.begin(now, true);
        ASSERT_TRUE(policy.mayAttempt(now));
        EXPECT_EQ(policy.nextDelay(), 0s);
    }
}

TEST(ReconnectPolicyTest, OnlyARefusalEndsTheReconnection)
{
    const std::pair<BackendError, bool> cases[] = {
        {BackendError(402, QStringLiteral("QUOTA_EXHAUSTED"), QStringLiteral("Out of time.")), true},
        {BackendError(401, QStringLiteral("UNAUTHORIZED"), QStringLiteral("No.")), true},
        {BackendError(499, QStringLiteral("X"), QStringLiteral("x")), true},
        {BackendError(429, QStringLiteral("BUSY"), QStringLiteral("Busy.")), false},
        {BackendError(500, QStringLiteral("INTERNAL"), QStringLiteral("Oops.")), false},
        {BackendError(503, QStringLiteral("UNAVAILABLE"), QStringLiteral("Down.")), false},
        {BackendError::unreachable(), false},
        {BackendError::timedOut(), false},
        {BackendError(AuthError::unavailable(QStringLiteral("Can't reach the sign-in service."))), false},
        {BackendError(AuthError::unexpected(QStringLiteral("Unreadable."))), false},
        {BackendError(AuthError::signedOut()), true},
        {BackendError(AuthError::server(QStringLiteral("Refused."))), true},
    };
    for (const auto &[error, givesUp] : cases) {
        SCOPED_TRACE(error.message().toStdString());
        EXPECT_EQ(ReconnectPolicy::givesUp(error), givesUp);
    }
}

} // namespace
} // namespace daloro

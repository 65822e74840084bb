#include "speech/ReconnectPolicy.h"

#include "auth/AuthError.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace daloro {
namespace {

const ReconnectPolicy::Delays kDelays{0ms, 1000ms, 2000ms, 4000ms, 8000ms, 15000ms, 30000ms};

// Runs a reconnection whose attempts all fail at once from `start`: the delay before each attempt
// that the deadline lets start.
std::vector<Clock::Duration> failingAttempts(ReconnectPolicy &policy, Clock::Duration start)
{
    std::vector<Clock::Duration> delays;
    Clock::Duration now = start;
    policy.begin(now);
    while (policy.mayAttempt(now)) {
        const auto delay = policy.nextDelay();
        delays.push_back(delay);
        now += delay;
    }
    return delays;
}

TEST(ReconnectPolicyTest, DelaysGrowAlongTheTableThenRepeatTheLastUntilTheDeadline)
{
    ReconnectPolicy policy(kDelays, 180s, 15s);
    // Attempts start at 0, 1, 3, 7, 15, 30, 60, 90, 120, 150 and 180 s: the last one is the one
    // begun (after its wait) from the last moment before the deadline.
    const std::vector<Clock::Duration> expected{0s, 1s, 2s, 4s, 8s, 15s, 30s, 30s, 30s, 30s, 30s};
    EXPECT_EQ(failingAttempts(policy, 500s), expected);
    EXPECT_EQ(policy.attempts(), 11);
    EXPECT_FALSE(policy.mayAttempt(680s));
    EXPECT_TRUE(policy.mayAttempt(680s - 1ns));
}

TEST(ReconnectPolicyTest, ALossSoonAfterARecoveryContinuesThatReconnection)
{
    struct Case
    {
        const char *name;
        Clock::Duration lostAfter; // since the recovery
        bool forgotten;            // reset() between the recovery and the loss (a new start)
        bool continues;
    };
    const Case cases[] = {
        {"lost just before it counts as stable", 15s - 1ns, false, true},
        {"lost once stable", 15s, false, false},
        {"a new start in between", 1s, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReconnectPolicy policy(kDelays, 180s, 15s);
        policy.begin(0s);
        for (int i = 0; i < 3; ++i)
            (void)policy.nextDelay();
        // The third attempt (after 0, 1 and 2 s) recovers at 3 s.
        policy.recovered(3s);
        if (c.forgotten)
            policy.reset();
        policy.begin(3s + c.lostAfter);
        if (c.continues) {
            EXPECT_EQ(policy.attempts(), 3);
            EXPECT_EQ(policy.nextDelay(), 4s);
            // The first reconnection's deadline holds.
            EXPECT_FALSE(policy.mayAttempt(180s));
        } else {
            EXPECT_EQ(policy.attempts(), 0);
            EXPECT_EQ(policy.nextDelay(), 0s);
            EXPECT_TRUE(policy.mayAttempt(3s + c.lostAfter + 180s - 1ns));
        }
    }
    // A recovery is used once: the loss after a continued reconnection's own recovery is measured
    // from that one.
    ReconnectPolicy policy(kDelays, 180s, 15s);
    policy.begin(0s);
    (void)policy.nextDelay();
    policy.recovered(1s);
    policy.begin(20s);
    EXPECT_EQ(policy.attempts(), 0);
    policy.begin(21s);
    EXPECT_EQ(policy.attempts(), 0);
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

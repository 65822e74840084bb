#pragma once

#include "backend/BackendError.h"
#include "core/Clock.h"

#include <array>
#include <chrono>
#include <optional>

namespace daloro {

// When the recogniser tries again after losing its stream, and when it gives up: growing delays
// from a table (the last one repeating), one deadline for the whole reconnection after which no
// attempt starts, and continuity across a short-lived recovery. A loss sooner than `stableAfter`
// after a recovery continues that reconnection with its attempt count and deadline, so a service
// that answers once and then fails is not retried in a tight loop of grants.
//
// A plain value, main thread. Times are readings of the recogniser's clock.
class ReconnectPolicy
{
public:
    using Delays = std::array<std::chrono::milliseconds, 7>;

    ReconnectPolicy(Delays delays, std::chrono::milliseconds deadline, std::chrono::milliseconds stableAfter);

    // A reconnection begins at `now`: a fresh one, or the continuation of the last if it recovered
    // less than `stableAfter` ago.
    void begin(Clock::Duration now);
    // Whether an attempt may still start at `now`.
    [[nodiscard]] bool mayAttempt(Clock::Duration now) const { return now < m_deadline; }
    // Counts the next attempt and gives the wait before it.
    [[nodiscard]] Clock::Duration nextDelay();
    // Attempts counted in this reconnection (continuations included).
    [[nodiscard]] qint64 attempts() const { return m_attempts; }
    // The reconnection recovered at `now`.
    void recovered(Clock::Duration now);
    // Forgets the last recovery: a new start begins afresh.
    void reset();

    // Whether a refused grant ends the reconnection at once: a refusal of the request itself
    // (4xx other than 429) or of the sign-in service. An unreachable service, a busy one, a server
    // error or an unreadable renewal reply may pass.
    [[nodiscard]] static bool givesUp(const BackendError &error);

private:
    Delays m_delays;
    std::chrono::milliseconds m_limit;
    std::chrono::milliseconds m_stableAfter;
    qint64 m_attempts = 0;
    Clock::Duration m_deadline{};
    std::optional<Clock::Duration> m_recoveredAt;
};

} // namespace daloro

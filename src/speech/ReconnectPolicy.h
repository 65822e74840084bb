#pragma once

#include "backend/BackendError.h"
#include "core/Clock.h"

#include <array>
#include <chrono>

namespace daloro {

// When the recogniser tries again after losing its stream, and when it gives up: growing delays
// from a table (the last one repeating) and one deadline for the whole reconnection, after which no
// attempt starts.
//
// Every loss begins a new reconnection with a new deadline, so listening goes on for as long as
// reconnections succeed. Its attempts count from 0 (the first runs at once) when the lost connection
// had answered; a connection that died before its first reply (a service that accepts and drops)
// lets the delays go on from where the last reconnection left them, so such a service is not asked
// for grants in a tight loop. Within a reconnection, a connection that fails before it answers is a
// failed attempt, whose successor waits the next delay.
//
// A plain value, main thread. Times are readings of the recogniser's clock.
class ReconnectPolicy
{
public:
    using Delays = std::array<std::chrono::milliseconds, 7>;

    ReconnectPolicy(Delays delays, std::chrono::milliseconds deadline);

    // A reconnection begins at `now`, after the loss of a connection that had answered or not.
    void begin(Clock::Duration now, bool lostConnectionAnswered);
    // Whether an attempt may still start at `now`.
    [[nodiscard]] bool mayAttempt(Clock::Duration now) const { return now < m_deadline; }
    // Counts the next attempt and gives the wait before it.
    [[nodiscard]] Clock::Duration nextDelay();
    // Attempts counted so far (those of earlier reconnections whose delays go on included).
    [[nodiscard]] qint64 attempts() const { return m_attempts; }
    // A new start: the next reconnection counts from 0 whatever its lost connection did.
    void reset();

    // Whether a refused grant ends the reconnection at once: a refusal of the request itself
    // (4xx other than 429) or of the sign-in service. An unreachable service, a busy one, a server
    // error or an unreadable renewal reply may pass.
    [[nodiscard]] static bool givesUp(const BackendError &error);

private:
    Delays m_delays;
    std::chrono::milliseconds m_limit;
    qint64 m_attempts = 0;
    Clock::Duration m_deadline{};
};

} // namespace daloro

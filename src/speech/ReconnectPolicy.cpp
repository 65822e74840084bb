#include "speech/ReconnectPolicy.h"

#include <algorithm>

namespace daloro {

ReconnectPolicy::ReconnectPolicy(Delays delays, std::chrono::milliseconds deadline)
    : m_delays(delays)
    , m_limit(deadline)
{}

void ReconnectPolicy::begin(Clock::Duration now, bool lostConnectionAnswered)
{
    if (lostConnectionAnswered)
        m_attempts = 0;
    m_deadline = now + m_limit;
}

Clock::Duration ReconnectPolicy::nextDelay()
{
    const auto index = std::min<qint64>(m_attempts, qint64(m_delays.size()) - 1);
    ++m_attempts;
    return m_delays[size_t(index)];
}

void ReconnectPolicy::reset()
{
    m_attempts = 0;
}

bool ReconnectPolicy::givesUp(const BackendError &error)
{
    if (const auto &auth = error.authError())
        // Only a refusal of the sign-in service is final; an unreachable service or an unreadable
        // renewal reply may pass.
        return !auth->isTransient();
    return error.status() <= 499 && error.status() != 0 && error.status() != 429;
}

} // namespace daloro

#include "core/Connectivity.h"

#include "core/Log.h"
#include "core/ReachabilitySource.h"

#include <utility>

namespace daloro {

Connectivity::Connectivity(ReachabilitySource *source, std::shared_ptr<Clock> clock, QObject *parent)
    : QObject(parent)
    , m_clock(std::move(clock))
{
    if (source)
        connect(source, &ReachabilitySource::reported, this, &Connectivity::update);
}

void Connectivity::update(bool online)
{
    if (online == m_online)
        return;
    m_online = online;
    qCInfo(Log::session, "network %s", online ? "back" : "lost");
    Q_EMIT onlineChanged(online);
}

QCoro::Task<> Connectivity::sleep(Clock::Duration duration)
{
    // Copied first: the clock must outlive the sleep even when this object goes meanwhile.
    const std::shared_ptr<Clock> clock = m_clock;
    if (m_online || duration <= Clock::Duration::zero()) {
        co_await clock->sleep(duration);
        co_return;
    }
    const auto deadline = clock->now() + duration;
    QPointer<Connectivity> self(this);
    // Gone with its owner, the network can no longer come back: the sleep ends there too.
    while (self && !self->m_online && clock->now() < deadline)
        co_await waitForSignal(*clock, deadline, self.data(), &Connectivity::onlineChanged);
}

} // namespace daloro

#include "core/Connectivity.h"

#include "core/Log.h"
#include "core/ReachabilitySource.h"

#include <QCoro/QCoroSignal>

#include <utility>

namespace daloro {

namespace {

// Ends one offline sleep, once: at the network's return or at the end of the duration, whichever
// comes first. It lives in the sleeping coroutine's frame, so the awaited object cannot go away
// before the wait ends.
class SleepWaiter final : public QObject
{
    Q_OBJECT
public:
    void wake()
    {
        if (m_woken)
            return;
        m_woken = true;
        Q_EMIT woken();
    }

Q_SIGNALS:
    void woken();

private:
    bool m_woken = false;
};

// The duration's end of one offline sleep. It holds the clock, not the Connectivity, and wakes
// the waiter only while it still exists.
QCoro::Task<> wakeAfter(std::shared_ptr<Clock> clock, Clock::Duration duration, QPointer<SleepWaiter> waiter)
{
    co_await clock->sleep(duration);
    if (waiter)
        waiter->wake();
}

} // namespace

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
    SleepWaiter waiter;
    connect(this, &Connectivity::onlineChanged, &waiter, [w = &waiter](bool online) {
        if (online)
            w->wake();
    });
    // Gone with its owner, the network can no longer come back: the sleep ends there.
    connect(this, &QObject::destroyed, &waiter, &SleepWaiter::wake);
    wakeAfter(clock, duration, QPointer<SleepWaiter>(&waiter));
    co_await qCoro(&waiter, &SleepWaiter::woken);
}

} // namespace daloro

#include "Connectivity.moc"

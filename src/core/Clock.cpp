#include "core/Clock.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <time.h>

namespace daloro {

Clock::Duration SystemClock::now() const
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

QCoro::Task<> SystemClock::sleep(Duration duration)
{
    // The clock itself is stateless, so nothing here refers to `this` after the first await.
    const auto deadline = now() + duration;
    for (auto left = duration; left > Duration::zero(); left = deadline - now()) {
        const auto slice = std::min<Duration>(left, kSlice);
        // Round up so that a slice never ends a hair before the deadline and spins.
        co_await QCoro::sleepFor(std::chrono::ceil<std::chrono::milliseconds>(slice));
    }
}

FakeClock::FakeClock(QObject *parent)
    : QObject(parent)
{}

Clock::Duration FakeClock::now() const
{
    return Duration(m_now.load());
}

void FakeClock::advance(Duration by)
{
    m_now.fetch_add(by.count());
    Q_EMIT advanced();
}

QCoro::Task<> FakeClock::sleep(Duration duration)
{
    m_sleeps.push_back(duration);
    const auto deadline = now() + duration;
    QPointer<FakeClock> self(this);
    if (m_autoAdvance) {
        // One event-loop turn, as a real sleep would give, then jump to the deadline.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (self && self->now() < deadline)
            self->advance(deadline - self->now());
        co_return;
    }
    while (self && self->now() < deadline)
        co_await qCoro(self.data(), &FakeClock::advanced);
}

} // namespace daloro

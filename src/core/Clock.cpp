#include "core/Clock.h"

#include <QTimer>

#include <algorithm>
#include <time.h>

namespace daloro {

namespace {

Clock::Duration bootTime()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// The next timer interval towards a deadline `left` away: at most one slice, rounded up so that a
// slice never ends a hair before the deadline and spins.
std::chrono::milliseconds slice(Clock::Duration left)
{
    if (left <= Clock::Duration::zero())
        return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(std::min<Clock::Duration>(left, SystemClock::kSlice));
}

} // namespace

void detail::WaitRelay::end(WaitEnd how)
{
    if (m_ended)
        return;
    m_ended = true;
    Q_EMIT ended(int(how));
}

QCoro::Task<> Clock::sleep(Duration duration) const
{
    // A sleep is a race with nothing to signal: the relay below is its own sender and never emits.
    const Duration deadline = duration <= Duration::zero() ? now() : now() + duration;
    detail::WaitRelay relay;
    detail::WaitRelay *r = &relay;
    callAt(deadline, r, [r] { r->end(WaitEnd::deadline); });
    co_await qCoro(r, &detail::WaitRelay::ended);
}

void ClockAlarm::set(const Clock &clock, Clock::Duration deadline, std::function<void()> ring)
{
    drop();
    auto *context = new QObject;
    m_context = context;
    clock.callAt(deadline, context, [this, context, ring = std::move(ring)] {
        // The ring runs inside the wait's own timer, which the context owns: it goes later.
        m_context.clear();
        context->deleteLater();
        ring();
    });
}

void ClockAlarm::drop()
{
    delete m_context;
}

Clock::Duration SystemClock::now() const
{
    return bootTime();
}

QDateTime SystemClock::wallTime() const
{
    return QDateTime::currentDateTimeUtc();
}

void SystemClock::callAt(Duration deadline, QObject *context, std::function<void()> ring) const
{
    if (deadline == kNever || !context)
        return;
    // Parented to the context: dropped with it. Nothing here refers to the clock afterwards.
    auto *timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, ring = std::move(ring)] {
        const auto left = deadline - bootTime();
        if (left > Duration::zero()) {
            timer->start(slice(left));
            return;
        }
        timer->deleteLater();
        ring();
    });
    timer->start(slice(deadline - bootTime()));
}

FakeClock::FakeClock(QObject *parent)
    : QObject(parent)
    , m_wallOrigin(QDateTime::currentMSecsSinceEpoch())
{}

Clock::Duration FakeClock::now() const
{
    return Duration(m_now.load());
}

QDateTime FakeClock::wallTime() const
{
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now());
    return QDateTime::fromMSecsSinceEpoch(m_wallOrigin + since.count(), Qt::UTC);
}

void FakeClock::setWallTime(const QDateTime &time)
{
    m_wallOrigin =
        time.toMSecsSinceEpoch() - std::chrono::duration_cast<std::chrono::milliseconds>(now()).count();
}

void FakeClock::callAt(Duration deadline, QObject *context, std::function<void()> ring) const
{
    if (!context)
        return;
    if (deadline != kNever)
        m_sleeps.push_back(deadline - now());
    m_alarms.push_back(Alarm{deadline, context, std::move(ring)});
    // Rung on the next turn, never from within this call: a deadline already passed, or auto-advance.
    auto *self = const_cast<FakeClock *>(this);
    if (deadline != kNever && (deadline <= now() || m_autoAdvance)) {
        QTimer::singleShot(0, self, [self, deadline] {
            if (self->now() < deadline)
                self->m_now.store(deadline.count());
            self->ringDue();
        });
    }
}

void FakeClock::advance(Duration by)
{
    m_now.fetch_add(by.count());
    ringDue();
}

bool FakeClock::advanceToNext()
{
    const auto next = nextDeadline();
    if (!next)
        return false;
    if (*next > now())
        m_now.store(next->count());
    ringDue();
    return true;
}

std::optional<Clock::Duration> FakeClock::nextDeadline() const
{
    std::optional<Duration> next;
    for (const Alarm &alarm : m_alarms)
        if (alarm.context && alarm.deadline != kNever && (!next || alarm.deadline < *next))
            next = alarm.deadline;
    return next;
}

bool FakeClock::waitsUntil(Duration deadline) const
{
    return std::any_of(m_alarms.begin(), m_alarms.end(),
                       [&](const Alarm &alarm) { return alarm.context && alarm.deadline == deadline; });
}

void FakeClock::ringDue()
{
    // Taken out first: a ring may set new waits, which land in m_alarms for a later advance.
    std::erase_if(m_alarms, [](const Alarm &alarm) { return !alarm.context; });
    std::vector<Alarm> due;
    const auto reached = now();
    std::erase_if(m_alarms, [&](Alarm &alarm) {
        if (alarm.deadline == kNever || alarm.deadline > reached)
            return false;
        due.push_back(std::move(alarm));
        return true;
    });
    std::stable_sort(due.begin(), due.end(),
                     [](const Alarm &a, const Alarm &b) { return a.deadline < b.deadline; });
    for (Alarm &alarm : due)
        if (alarm.context)
            alarm.ring();
}

} // namespace daloro

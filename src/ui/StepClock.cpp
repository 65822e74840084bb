#include "ui/StepClock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace daloro {

// The one timer behind every running clock. Made on first use, owned by the application, and
// stopped whenever no clock runs.
class StepTimer
{
public:
    static StepTimer &instance()
    {
        static StepTimer shared;
        return shared;
    }

    void add(StepClock *clock)
    {
        m_clocks.push_back(clock);
        if (!m_timer) {
            m_timer = new QTimer(QCoreApplication::instance());
            m_timer->setTimerType(Qt::PreciseTimer);
            m_timer->setInterval(1000 / StepClock::kStepsPerSecond);
            QObject::connect(m_timer, &QTimer::timeout, [this] { stepAll(); });
        }
        if (!m_timer->isActive())
            m_timer->start();
    }

    void remove(StepClock *clock)
    {
        std::erase(m_clocks, clock);
        if (m_clocks.empty() && m_timer)
            m_timer->stop();
    }

    [[nodiscard]] bool active() const { return m_timer && m_timer->isActive(); }

private:
    void stepAll()
    {
        // A clock's handlers may stop, start or destroy clocks: step a copy, skipping any that
        // left the list meanwhile.
        std::vector<QPointer<StepClock>> clocks(m_clocks.begin(), m_clocks.end());
        for (const QPointer<StepClock> &clock : clocks) {
            if (clock && std::ranges::find(m_clocks, clock.data()) != m_clocks.end())
                clock->step();
        }
    }

    std::vector<StepClock *> m_clocks;
    QPointer<QTimer> m_timer;
};

StepClock::~StepClock()
{
    if (m_running)
        StepTimer::instance().remove(this);
}

void StepClock::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    if (running) {
        m_started.start();
        StepTimer::instance().add(this);
    } else {
        StepTimer::instance().remove(this);
    }
    if (m_time != 0) {
        m_time = 0;
        Q_EMIT timeChanged();
    }
    Q_EMIT runningChanged();
}

bool StepClock::ticking()
{
    return StepTimer::instance().active();
}

void StepClock::step()
{
    m_time = double(m_started.nsecsElapsed()) / 1e9;
    Q_EMIT timeChanged();
}

} // namespace daloro

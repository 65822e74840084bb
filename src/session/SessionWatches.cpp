/*
 * Runs three timed jobs of a session: saving the meeting, looking for a long silence and reloading
 * the usage. start() launches one repeat() loop for each, which sleeps first, then runs its tick
 * and goes on while the tick answers true. Each loop shares a Cancellation with a member slot, and
 * ending the slot fires it. After a pause, start() is what brings the silence and usage loops
 * back.
 */
#include "session/SessionWatches.h"

#include "core/AppSettings.h"
#include "core/Log.h"

namespace daloro {

SessionWatches::SessionWatches(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_lastSpeechAt(m_services.clock->now())
{
    Q_ASSERT(m_services.clock && m_services.settings && m_services.listening && m_services.running &&
             m_services.save && m_services.reloadUsage);
}

SessionWatches::~SessionWatches()
{
    cancel();
}

std::shared_ptr<Cancellation> SessionWatches::renew(std::shared_ptr<Cancellation> &slot)
{
    end(slot);
    slot = Cancellation::make();
    return slot;
}

void SessionWatches::end(std::shared_ptr<Cancellation> &slot)
{
    if (slot)
        slot->cancel();
    slot.reset();
}

void SessionWatches::start()
{
    m_lastSpeechAt = m_services.clock->now();
    m_loops.add(repeat(m_services.timings.silenceCheck, renew(m_silence), &SessionWatches::checkSilence));
    m_loops.add(repeat(m_services.timings.usageReload, renew(m_usage), &SessionWatches::reloadUsage));
    m_loops.add(repeat(m_services.timings.autosave, renew(m_autosave), &SessionWatches::autosave));
}

void SessionWatches::pauseListeningWatches()
{
    end(m_silence);
    end(m_usage);
}

void SessionWatches::cancel()
{
    end(m_silence);
    end(m_usage);
    end(m_autosave);
}

// A loop reads this object only after a wait that ended by its time (not cancelled): a cancel, a
// restart and the destructor all fire the loop's Cancellation first.
QCoro::Task<void> SessionWatches::repeat(std::chrono::milliseconds period,
                                         std::shared_ptr<Cancellation> cancelled,
                                         QCoro::Task<bool> (SessionWatches::*tick)())
{
    // The loop's own share keeps the clock alive through a wait that outlasts this object.
    const std::shared_ptr<Clock> clock = m_services.clock;
    for (;;) {
        auto waiting = sleepUnlessCancelled(*clock, period, cancelled);
        if (!co_await std::move(waiting))
            co_return;
        auto ticking = (this->*tick)();
        // Asked again because a tick may itself wait; the loop owns its share, so it can be read
        // even if this object went meanwhile.
        if (!co_await std::move(ticking) || cancelled->isCancelled())
            co_return;
    }
}

QCoro::Task<bool> SessionWatches::autosave()
{
    if (!m_services.running())
        co_return false;
    m_services.save();
    co_return true;
}

QCoro::Task<bool> SessionWatches::checkSilence()
{
    if (!m_services.listening())
        co_return false;
    const int minutes = m_services.settings->autoStopMinutes();
    // Zero or less turns the stop off, yet the loop goes on and so picks up a later change of the
    // setting. With 10 minutes, a check 9:59 after the last speech goes on and one at 10:00 stops.
    if (minutes <= 0 || m_services.clock->now() - m_lastSpeechAt < std::chrono::minutes(minutes))
        co_return true;
    qCInfo(Log::session).noquote() << QStringLiteral("no speech for %1 min: stopping").arg(minutes);
    // Emptied before the signal: a receiver that calls start() puts a new Cancellation here, which
    // a later reset would drop.
    m_silence.reset();
    Q_EMIT silenceReached(minutes);
    co_return false;
}

QCoro::Task<bool> SessionWatches::reloadUsage()
{
    if (!m_services.listening())
        co_return false;
    auto loading = m_services.reloadUsage();
    co_await std::move(loading);
    co_return true;
}

} // namespace daloro

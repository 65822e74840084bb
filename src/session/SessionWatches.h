#pragma once

#include "core/Cancellation.h"
#include "core/Clock.h"
#include "core/TaskSet.h"
#include "session/SessionTimings.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace daloro {

class AppSettings;

// The periodic watches of a listening session, each a loop on the session's clock:
// - the autosave writes the meeting every `autosave` while listening or paused;
// - the silence watch looks every `silenceCheck` whether no speech was heard for the settings'
//   auto-stop minutes, and then says so once (silenceReached) and ends;
// - the usage watch reloads the account every `usageReload` while listening.
// start() begins all three, pauseListeningWatches() ends the silence and usage watches (a paused
// meeting is still saved), cancel() ends all. Restarting one cancels the loop it replaces.
//
// Main thread. The loops are kept in a TaskSet; each has its own Cancellation, which a cancel or a
// restart fires and which this object's destruction fires for all, so that a loop waiting on the
// clock ends at once without touching this object.
class SessionWatches final : public QObject
{
    Q_OBJECT
public:
    struct Services
    {
        std::shared_ptr<Clock> clock;
        const AppSettings *settings = nullptr;
        SessionTimings timings;
        // Whether the session listens now, and whether a meeting runs (listening or paused).
        std::function<bool()> listening;
        std::function<bool()> running;
        // Writes the meeting (when saving is on).
        std::function<void()> save;
        // Reloads the account's usage; the next period starts once it is through.
        std::function<QCoro::Task<void>()> reloadUsage;
    };

    explicit SessionWatches(Services services, QObject *parent = nullptr);
    ~SessionWatches() override;

    // Starts (or restarts) the three watches; the silence is counted from now.
    void start();
    // Ends the silence and usage watches; the autosave goes on.
    void pauseListeningWatches();
    // Ends all three.
    void cancel();

    // Speech was heard now: the silence is counted from here.
    void speechHeard() { m_lastSpeechAt = m_services.clock->now(); }
    [[nodiscard]] Clock::Duration lastSpeechAt() const { return m_lastSpeechAt; }

Q_SIGNALS:
    // No speech for `minutes` while listening: the session should stop. The silence watch has ended.
    void silenceReached(int minutes);

private:
    // Cancels the loop of `slot` and gives a new one its Cancellation.
    static std::shared_ptr<Cancellation> renew(std::shared_ptr<Cancellation> &slot);
    static void end(std::shared_ptr<Cancellation> &slot);

    // Runs `tick` every `period` until it says to stop or `cancelled` fires (during a tick too).
    QCoro::Task<void> repeat(std::chrono::milliseconds period, std::shared_ptr<Cancellation> cancelled,
                             QCoro::Task<bool> (SessionWatches::*tick)());
    // The ticks: true to go on.
    QCoro::Task<bool> autosave();
    QCoro::Task<bool> checkSilence();
    QCoro::Task<bool> reloadUsage();

    Services m_services;
    Clock::Duration m_lastSpeechAt{};
    std::shared_ptr<Cancellation> m_autosave;
    std::shared_ptr<Cancellation> m_silence;
    std::shared_ptr<Cancellation> m_usage;
    TaskSet m_loops;
};

} // namespace daloro

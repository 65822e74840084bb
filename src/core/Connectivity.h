#pragma once

#include "core/Clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>

namespace daloro {

class ReachabilitySource;

// Whether the computer has a usable network path, and a sleep that ends early when the network
// comes back: the recogniser waits between reconnection attempts with it, so that after an outage
// the next attempt starts as soon as the network returns instead of at the end of its back-off.
// Network loss and return are written to the "session" log.
//
// The program owns one and hands it to whoever waits; it is not shared through any global. It
// counts as online until its source reports otherwise.
//
// Main thread only.
class Connectivity final : public QObject
{
    Q_OBJECT
public:
    // `source` may be null (the network then always counts as reachable). Sleeps run on `clock`.
    Connectivity(ReachabilitySource *source, std::shared_ptr<Clock> clock, QObject *parent = nullptr);

    [[nodiscard]] bool isOnline() const { return m_online; }

    // Suspends the caller for `duration` on the clock, or less: a sleep that starts while the
    // network is gone ends as soon as it comes back. One that starts online lasts its whole
    // duration, whatever the network does meanwhile. Never longer than `duration`; cannot fail.
    // The caller re-checks its own state afterwards (this object may be gone by then).
    QCoro::Task<> sleep(Clock::Duration duration);

    // Applies one report of the network path. A repeated state changes nothing and logs nothing.
    void update(bool online);

Q_SIGNALS:
    void onlineChanged(bool online);

private:
    std::shared_ptr<Clock> m_clock;
    bool m_online = true;
};

} // namespace daloro

#pragma once

#include "core/Clock.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

namespace daloro {

// A one-way cancellation flag that a caller shares with the work it started: the caller cancels,
// the work checks isCancelled() between its steps and may react to cancelled() at once (a network
// request aborts its reply). Main thread.
class Cancellation final : public QObject
{
    Q_OBJECT
public:
    [[nodiscard]] static std::shared_ptr<Cancellation> make() { return std::make_shared<Cancellation>(); }

    [[nodiscard]] bool isCancelled() const { return m_cancelled; }
    // Emits cancelled() once, on the first call.
    void cancel()
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        Q_EMIT cancelled();
    }

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

// Sleeps `duration` on `clock` unless `cancellation` is cancelled first: true when the time passed,
// false when cancelled (at once if it already was). The clock must outlive the wait.
inline QCoro::Task<bool> sleepUnlessCancelled(const Clock &clock, Clock::Duration duration,
                                              std::shared_ptr<Cancellation> cancellation)
{
    const auto deadline = clock.now() + duration;
    while (!cancellation->isCancelled()) {
        if (clock.now() >= deadline)
            co_return true;
        co_await waitForSignal(clock, deadline, cancellation.get(), &Cancellation::cancelled);
    }
    co_return false;
}

} // namespace daloro

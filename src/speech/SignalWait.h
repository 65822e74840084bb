#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

namespace daloro {

// One-shot relay living in the awaiting coroutine's frame, so that the wait below always ends: a
// coroutine that awaits a signal of an object that is then destroyed would otherwise never resume.
class SignalWaitRelay final : public QObject
{
    Q_OBJECT
public:
    void fire(bool signalled)
    {
        if (m_fired)
            return;
        m_fired = true;
        Q_EMIT fired(signalled);
    }

Q_SIGNALS:
    void fired(bool signalled);

private:
    bool m_fired = false;
};

// Resumes the caller when `sender` emits `signal` (true), or when `sender` is destroyed or
// `timeout` passes (false). Main thread; the caller re-checks its own state afterwards.
template<typename Sender, typename Signal>
QCoro::Task<bool> waitForSignal(Sender *sender, Signal signal, std::chrono::milliseconds timeout)
{
    auto relay = std::make_unique<SignalWaitRelay>();
    if (!sender)
        co_return false;
    SignalWaitRelay *r = relay.get();
    QObject::connect(sender, signal, r, [r] { r->fire(true); });
    QObject::connect(sender, &QObject::destroyed, r, [r] { r->fire(false); });
    QTimer::singleShot(timeout, r, [r] { r->fire(false); });
    const bool signalled = co_await qCoro(r, &SignalWaitRelay::fired);
    co_return signalled;
}

} // namespace daloro

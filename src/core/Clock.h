#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include <atomic>
#include <chrono>
#include <vector>

namespace daloro {

// The continuous clock every periodic wait and every "how long since" measure reads. It keeps
// counting while the computer sleeps, so a lease heartbeat or a reconnection deadline that fell due
// during a suspend is acted on as soon as the machine wakes.
//
// now() may be called from any thread; sleep() is awaited on the thread that owns the caller
// (the main thread in practice) and never blocks it.
class Clock
{
public:
    using Duration = std::chrono::nanoseconds;

    virtual ~Clock() = default;

    // Time since an arbitrary origin fixed for the life of the clock.
    [[nodiscard]] virtual Duration now() const = 0;

    // Resumes the caller once `duration` has passed on this clock (at once for zero or less).
    virtual QCoro::Task<> sleep(Duration duration) = 0;

    [[nodiscard]] Duration since(Duration earlier) const { return now() - earlier; }
};

// CLOCK_BOOTTIME. Event-loop timers run on a clock that stops during suspend, so a sleep is cut into
// slices of at most kSlice and ends when this clock has reached the deadline: after a wake-up a
// sleep that fell due meanwhile ends within one slice.
class SystemClock final : public Clock
{
public:
    static constexpr std::chrono::milliseconds kSlice{1000};

    [[nodiscard]] Duration now() const override;
    QCoro::Task<> sleep(Duration duration) override;
};

// A clock for tests that moves only when told. A sleep ends when advance() reaches its deadline,
// or, with auto-advance on, moves the clock to its own deadline on the next event-loop turn, so
// that long waits (back-off, deadlines) pass at once while their lengths stay observable.
class FakeClock final : public QObject, public Clock
{
    Q_OBJECT
public:
    explicit FakeClock(QObject *parent = nullptr);

    [[nodiscard]] Duration now() const override;
    QCoro::Task<> sleep(Duration duration) override;

    void advance(Duration by);
    void setAutoAdvance(bool on) { m_autoAdvance = on; }
    // Every duration passed to sleep(), in call order (main thread only).
    [[nodiscard]] const std::vector<Duration> &sleeps() const { return m_sleeps; }

Q_SIGNALS:
    void advanced();

private:
    std::atomic<Duration::rep> m_now{0};
    bool m_autoAdvance = false;
    std::vector<Duration> m_sleeps;
};

} // namespace daloro

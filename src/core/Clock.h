#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace daloro {

// The continuous clock every wait and every "how long since" measure reads. It keeps counting while
// the computer sleeps, so a lease heartbeat or a reconnection deadline that fell due during a
// suspend is acted on as soon as the machine wakes.
//
// Waiting: `sleep()` for a plain pause, `waitForSignal()` (below) for a race of a signal against a
// deadline. Both end at the deadline on this clock, so that a FakeClock drives every wait in tests.
//
// It also tells the wall time (the date and time of day, UTC) that lines, meetings, tokens and files
// are stamped with: read only here, so that a FakeClock moves both together in tests.
//
// now() and wallTime() may be called from any thread; waits are set and end on the main thread and never
// block it. A wait refers to its clock only while it is being set, but the clock must outlive every wait
// still running on it: keep it above the code that waits (the program owns one SystemClock).
class Clock
{
public:
    using Duration = std::chrono::nanoseconds;
    // A deadline that never comes: a wait with it ends only by its signal.
    static constexpr Duration kNever = Duration::max();

    virtual ~Clock() = default;

    // Time since an arbitrary origin fixed for the life of the clock.
    [[nodiscard]] virtual Duration now() const = 0;
    // The current date and time, UTC, to the millisecond. It may jump (the user sets the system
    // clock): measure lengths with now(), stamp with this.
    [[nodiscard]] virtual QDateTime wallTime() const = 0;

    // The primitive under every wait: calls `ring` on the main thread once this clock has reached
    // `deadline`, unless `context` is destroyed first (which is how a wait is dropped). Never calls
    // it from within this call, even for a deadline already passed; kNever never rings.
    virtual void callAt(Duration deadline, QObject *context, std::function<void()> ring) const = 0;

    // Resumes the caller once `duration` has passed on this clock (on the next event-loop turn for
    // zero or less: a waiting loop always lets other work run).
    QCoro::Task<> sleep(Duration duration) const;

    [[nodiscard]] Duration since(Duration earlier) const { return now() - earlier; }
};

// The one wait of an owner that sets it, drops it and sets it again as its state changes (a retry,
// a delay that each change restarts): at most one is set at a time, setting it replaces the one
// set, and it goes with drop() or with the alarm (a member of its owner, so never after the
// owner). Main thread; the ring may set the alarm again or destroy the owner.
class ClockAlarm
{
public:
    ClockAlarm() = default;
    ~ClockAlarm() { drop(); }
    ClockAlarm(const ClockAlarm &) = delete;
    ClockAlarm &operator=(const ClockAlarm &) = delete;

    // Calls `ring` once `clock` reaches `deadline`, unless the alarm is dropped or set again first.
    void set(const Clock &clock, Clock::Duration deadline, std::function<void()> ring);
    void drop();
    [[nodiscard]] bool isSet() const { return !m_context.isNull(); }

private:
    QPointer<QObject> m_context;
};

// How a waitForSignal() ended.
enum class WaitEnd {
    signalled,  // the sender emitted the signal
    deadline,   // the deadline was reached first
    senderGone, // the sender was destroyed (or was null) first
};

namespace detail {

// One-shot end of a wait, living in the waiting coroutine's frame: whatever ends the wait first
// (signal, deadline, the sender's destruction) fires it once. Awaiting a signal of an object that is
// then destroyed would never resume; this object goes only with the frame that awaits it.
class WaitRelay final : public QObject
{
    Q_OBJECT
public:
    void end(WaitEnd how);

Q_SIGNALS:
    // Carries the WaitEnd as an int: the resumption is queued, and an int needs no registration.
    void ended(int how);

private:
    bool m_ended = false;
};

} // namespace detail

// The one wait/race helper: resumes the caller when `sender` emits `signal` (signalled), when
// `clock` reaches the absolute `deadline` (deadline; Clock::kNever for none) or when `sender` is
// destroyed (senderGone), whichever comes first. A deadline already reached ends it at once,
// without looking at the signal.
//
// Cancelling a wait is racing it against the owner's own signal: a task that must end early at a
// teardown waits on a signal its owner emits then, and re-checks its state when it resumes.
// Callers loop on their own condition:
//
//     while (!done() && m_clock->now() < deadline)
//         co_await waitForSignal(*m_clock, deadline, this, &Owner::changed);
//
// Main thread. Pass plain values only (no braced temporaries in the co_await expression).
template<typename Sender, typename Signal>
QCoro::Task<WaitEnd> waitForSignal(const Clock &clock, Clock::Duration deadline, Sender *sender,
                                   Signal signal)
{
    if (!sender)
        co_return WaitEnd::senderGone;
    if (deadline != Clock::kNever && clock.now() >= deadline)
        co_return WaitEnd::deadline;
    detail::WaitRelay relay;
    detail::WaitRelay *r = &relay;
    QObject::connect(sender, signal, r, [r] { r->end(WaitEnd::signalled); });
    QObject::connect(sender, &QObject::destroyed, r, [r] { r->end(WaitEnd::senderGone); });
    clock.callAt(deadline, r, [r] { r->end(WaitEnd::deadline); });
    const int how = co_await qCoro(r, &detail::WaitRelay::ended);
    co_return WaitEnd(how);
}

// CLOCK_BOOTTIME. Event-loop timers run on a clock that stops during suspend, so a wait is cut into
// slices of at most kSlice and rings when this clock has reached the deadline: after a wake-up a
// wait that fell due meanwhile ends within one slice.
class SystemClock final : public Clock
{
public:
    static constexpr std::chrono::milliseconds kSlice{1000};

    [[nodiscard]] Duration now() const override;
    [[nodiscard]] QDateTime wallTime() const override;
    void callAt(Duration deadline, QObject *context, std::function<void()> ring) const override;
};

// A clock for tests that moves only when told. advance() moves it and rings every wait whose
// deadline it reached, in deadline order (the waiting coroutines resume on the next event-loop
// turn). With auto-advance on, every wait set moves the clock to its own deadline on the next
// event-loop turn, so that long waits pass at once while their lengths stay observable.
//
// Its wall time starts at the real time of its construction (or where setWallTime() puts it) and
// moves exactly as now() does.
class FakeClock final : public QObject, public Clock
{
    Q_OBJECT
public:
    explicit FakeClock(QObject *parent = nullptr);

    [[nodiscard]] Duration now() const override;
    [[nodiscard]] QDateTime wallTime() const override;
    // Puts the wall time at `time` now (main thread, before other threads read it); now() stays.
    void setWallTime(const QDateTime &time);
    void callAt(Duration deadline, QObject *context, std::function<void()> ring) const override;

    void advance(Duration by);
    // Moves the clock to the earliest deadline still waited for and rings it; false when nothing waits.
    bool advanceToNext();
    // The earliest deadline of a wait still set (its context alive), if any.
    [[nodiscard]] std::optional<Duration> nextDeadline() const;
    // Whether a wait still set ends at exactly `deadline`: a test's sign that the code it drives
    // is waiting there.
    [[nodiscard]] bool waitsUntil(Duration deadline) const;
    void setAutoAdvance(bool on) { m_autoAdvance = on; }
    // The length of every wait set (deadline minus now at that time), in order; main thread only.
    [[nodiscard]] const std::vector<Duration> &sleeps() const { return m_sleeps; }

private:
    struct Alarm
    {
        Duration deadline;
        QPointer<QObject> context;
        std::function<void()> ring;
    };

    void ringDue();

    std::atomic<Duration::rep> m_now{0};
    // The wall time at now() == 0, in milliseconds since the epoch.
    qint64 m_wallOrigin;
    bool m_autoAdvance = false;
    mutable std::vector<Duration> m_sleeps;
    mutable std::vector<Alarm> m_alarms;
};

} // namespace daloro

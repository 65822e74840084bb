#pragma once

#include "core/Clock.h"
#include "core/ColorSchemeSource.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QProcessEnvironment>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace daloro {

// The desktop's colour scheme for a program that is undumpable: the settings portal refuses such a
// caller (it opens the caller's /proc/PID/root, when it answers, which only root may do for an
// undumpable process), so the portal is read by a helper process (daloro-color-scheme, running
// PortalColorScheme) that holds nothing secret, is dumpable, and says the portal's answers and
// changes on a pipe. It is started before this process becomes undumpable and reads the portal for
// as long as the program runs: the portal started by its first read (seconds, on a desktop where
// nothing started it yet), a portal that restarts (caught up when its name gets a new owner), and
// every change are all answered to it.
//
// Until the portal's first answer the scheme is the one last seen (setLastSeen, from the settings),
// noPreference before. Where no portal can answer (the bus has no owner of its name and cannot start
// one) it is noPreference at once. whenSettled() tells the program when its first window need wait
// no longer.
//
// A helper that ends (or cannot be started) is started again after a back-off (kRestartDelays),
// a few times at most, each logged; the scheme stays as it was meanwhile, and the new helper's first
// read catches up with a change made while none ran. Its exec gives it a fresh, dumpable image of
// its own, so a restart after this process has become undumpable (and has read its secrets) is
// answered by the portal as the first start was; it inherits no descriptor but its pipes and the
// standard error it logs to.
//
// This object never waits for the helper: the start is a spawn, what the helper says is read from a
// pipe that never blocks (as it arrives, on the event loop, or at once with readNow()), and its end
// is seen on a process descriptor. Destroying this object ends the helper without waiting either:
// its input is closed and it ends by itself (as it does, through a parent-death signal, when this
// process ends however it does); a helper still ending when this process exits is the init
// process's to reap.
//
// Main thread.
class ColorSchemeHelper final : public ColorSchemeSource
{
    Q_OBJECT
public:
    // The helper program and the environment it is started with.
    struct Launch
    {
        QString program;
        QProcessEnvironment environment;
    };
    // daloro-color-scheme in this program's folder, with this process's environment pared down to
    // what reaching the session bus, Qt's logging and the sanitizers need.
    [[nodiscard]] static Launch besideThisProgram();

    // The longest line the helper says; longer ones are skipped whole.
    static constexpr qsizetype kMaxLineLength = 64;
    // The waits before each new start of a helper that ended, in order; after the last, none.
    static constexpr std::array<std::chrono::seconds, 3> kRestartDelays{
        std::chrono::seconds(1), std::chrono::seconds(5), std::chrono::seconds(25)};

    ColorSchemeHelper(QDBusConnection bus, std::shared_ptr<const Clock> clock, Launch launch,
                      QObject *parent = nullptr);
    ~ColorSchemeHelper() override;

    // Starts the helper, and asks the bus whether a portal is there or can be started. Once.
    void start();

    [[nodiscard]] Scheme scheme() const override { return m_scheme; }

    // The scheme the portal said at an earlier run: the scheme until the portal answers in this
    // one, unless it has already answered or no portal can.
    void setLastSeen(Scheme scheme);
    // The scheme the portal said last in this run; none before its first answer.
    [[nodiscard]] std::optional<Scheme> portalAnswer() const { return m_portalAnswer; }

    // Takes whatever the helper has said that has not been read yet, without waiting: for a window
    // about to be shown or drawn, so that it draws in an answer already in the pipe rather than
    // one turn of the event loop later.
    void readNow();

    // Whether the first window need wait no longer: the portal answered, or its read failed, or no
    // portal can answer (none on the bus and none to start; no helper).
    [[nodiscard]] bool settled() const { return m_settled; }
    // Calls `then` once, on the main thread: at once when settled, else when it becomes so or when
    // `bound` has passed on the clock since start(), whichever comes first.
    void whenSettled(Clock::Duration bound, std::function<void()> then);

Q_SIGNALS:
    // Each answer and change that the portal said, for keeping as the scheme last seen.
    void portalSaid(daloro::ColorSchemeSource::Scheme scheme);

private:
    // One started helper: its process, the pipe it says its lines on, the pipe whose end ends it.
    struct Running;

    void launch();
    void ended(const QString &how);
    void askTheBus();
    void busAnswered();
    void take(QByteArrayView bytes);
    void takeLine(const QByteArray &line);
    void setScheme(Scheme scheme);
    void settle();
    // Calls what waits in whenSettled(), once each.
    void openWaiting();

    QDBusConnection m_bus;
    std::shared_ptr<const Clock> m_clock;
    Launch m_launch;
    std::unique_ptr<Running> m_running;
    Clock::Duration m_startedAt{};
    Scheme m_scheme = Scheme::noPreference;
    std::optional<Scheme> m_portalAnswer;
    bool m_started = false;
    bool m_noPortal = false;
    bool m_settled = false;
    // The part of a line said so far, and whether a line longer than kMaxLineLength is being
    // skipped up to its end.
    QByteArray m_line;
    bool m_skipping = false;
    bool m_reading = false;
    // The bus's two answers on the portal's name: whether it has an owner and whether it can be
    // started; unset until answered.
    std::optional<bool> m_hasOwner;
    std::optional<bool> m_activatable;
    ClockAlarm m_bound;
    // The helper's new starts so far, and the wait for the next.
    std::size_t m_restarts = 0;
    ClockAlarm m_restart;
    std::vector<std::function<void()>> m_waiting;
};

} // namespace daloro

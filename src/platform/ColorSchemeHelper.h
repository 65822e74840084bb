#pragma once

#include "core/Clock.h"
#include "core/ColorSchemeSource.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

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
// The helper is ended with this object, and by itself when this process ends however it does (the
// end of its standard input, a parent-death signal). Nothing here blocks: the helper's start is a
// fork and an exec, its reports arrive on the event loop, and a helper that fails, says nonsense
// or ends is logged and leaves the scheme as it was.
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

    ColorSchemeHelper(QDBusConnection bus, std::shared_ptr<const Clock> clock, Launch launch,
                      QObject *parent = nullptr);
    ~ColorSchemeHelper() override;

    // Starts the helper, and asks the bus whether a portal is there or can be started. Once.
    void start();

    [[nodiscard]] Scheme scheme() const override { return m_scheme; }

    // The scheme the portal said at an earlier run: the scheme until the portal answers in this
    // one, unless it has already answered or no portal can.
    void setLastSeen(Scheme scheme);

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
    void askTheBus();
    void busAnswered();
    void readLines();
    void takeLine(const QByteArray &line);
    void setScheme(Scheme scheme);
    void settle();
    // Calls what waits in whenSettled(), once each.
    void openWaiting();

    QDBusConnection m_bus;
    std::shared_ptr<const Clock> m_clock;
    Launch m_launch;
    QProcess m_process;
    Clock::Duration m_startedAt{};
    Scheme m_scheme = Scheme::noPreference;
    bool m_started = false;
    bool m_portalAnswered = false;
    bool m_noPortal = false;
    bool m_settled = false;
    // A line longer than kMaxLineLength is being skipped up to its end.
    bool m_skipping = false;
    // The bus's two answers on the portal's name: whether it has an owner and whether it can be
    // started; unset until answered.
    std::optional<bool> m_hasOwner;
    std::optional<bool> m_activatable;
    ClockAlarm m_bound;
    std::vector<std::function<void()>> m_waiting;
};

} // namespace daloro

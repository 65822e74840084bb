#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <optional>
#include <utility>

namespace daloro {

// Tells the callers waiting in SharedTask::join that the run they joined has finished.
class SharedTaskSignal final : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void finished();
};

// One task in flight whose result any number of callers wait for: the single-flight form of a
// QCoro task, which itself can be awaited only once.
//
//     if (!m_renewal.running())
//         m_renewal.start(renew(session));
//     const Outcome outcome = co_await m_renewal.join();
//
// A run is settled exactly once, by the end of its task, whichever way the task ends: callers
// never settle it themselves. Every caller that joined gets its own copy of the result. Once a run
// has finished, the next start() begins a new one; join() without a run is a programming error.
//
// Main thread. The running task is kept here; destroying the SharedTask does not stop it (a QCoro
// coroutine cannot be stopped from outside), and its joiners still get its result. A task that
// touches its owner therefore checks after each of its own waits that the owner is still alive.
template<typename T> class SharedTask
{
public:
    SharedTask() = default;
    SharedTask(const SharedTask &) = delete;
    SharedTask &operator=(const SharedTask &) = delete;

    // Whether a run was started and has not finished.
    [[nodiscard]] bool running() const { return m_run && !m_run->result; }

    // Starts a run of `task`. Only while none is running.
    void start(QCoro::Task<T> task)
    {
        Q_ASSERT(!running());
        auto run = std::make_shared<Run>();
        m_run = run;
        // The driver may finish at once (a task that never waits); m_run is set before, so
        // joiners find its result.
        m_driver = drive(std::move(run), std::move(task));
    }

    // The result of the run started last: at once when it has finished, otherwise when it does.
    QCoro::Task<T> join()
    {
        Q_ASSERT(m_run);
        // This frame shares the run, so the signal it waits for cannot be destroyed before it
        // fires (QCoro's signal wait would then never resume).
        const std::shared_ptr<Run> run = m_run;
        if (!run->result)
            co_await qCoro(&run->signal, &SharedTaskSignal::finished);
        T result = *run->result;
        co_return result;
    }

private:
    struct Run
    {
        std::optional<T> result;
        SharedTaskSignal signal;
    };

    static QCoro::Task<void> drive(std::shared_ptr<Run> run, QCoro::Task<T> task)
    {
        run->result = co_await std::move(task);
        Q_EMIT run->signal.finished();
    }

    std::shared_ptr<Run> m_run;
    QCoro::Task<void> m_driver;
};

} // namespace daloro

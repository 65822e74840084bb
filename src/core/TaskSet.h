#pragma once

#include "core/Cancellation.h"

#include <QCoro/QCoroTask>

#include <algorithm>
#include <memory>
#include <vector>

namespace daloro {

// The tasks an object started and still owns: it keeps each until it has ended, and a teardown
// awaits them with settled(). A QCoro task cannot be stopped from outside, so a task that must end
// early watches its owner's own cancellation and re-checks its state after every wait.
//
// Every task an object starts goes into a member set (or, for a request that a newer one
// supersedes, a TaskSlot): none is started and dropped. The set's cancellation() fires when the set
// is destroyed, that is when its owner goes: a task races its waits against it (waitForSignal,
// sleepUnlessCancelled) and ends without touching its owner once it has fired.
//
// Main thread. Destroying the set leaves the tasks still running to end by themselves, which is
// why a task that touches its owner checks after each of its own waits that the owner is alive
// (or that the cancellation has not fired).
class TaskSet
{
public:
    TaskSet() = default;
    TaskSet(const TaskSet &) = delete;
    TaskSet &operator=(const TaskSet &) = delete;
    ~TaskSet() { m_ending->cancel(); }

    // Fires when the set goes. Shared: a task keeps it across its waits.
    [[nodiscard]] const std::shared_ptr<Cancellation> &cancellation() const { return m_ending; }

    // Keeps `task` until it ends; one that has ended already is dropped at once.
    void add(QCoro::Task<> task)
    {
        prune();
        if (!task.isReady())
            m_state->tasks.push_back(std::move(task));
    }

    // Keeps a task whose result nobody reads.
    template<typename T> void add(QCoro::Task<T> task)
    {
        if (!task.isReady())
            add(discardResult(std::move(task)));
    }

    // Whether a task is still running.
    [[nodiscard]] bool running()
    {
        prune();
        return !m_state->tasks.empty();
    }

    // Resumes once every task is through, those added while it waits included.
    QCoro::Task<> settled()
    {
        // The frame shares the list, so the set may go while this waits.
        const std::shared_ptr<State> state = m_state;
        while (!state->tasks.empty()) {
            QCoro::Task<> next = std::move(state->tasks.back());
            state->tasks.pop_back();
            co_await next;
        }
    }

private:
    template<typename T> static QCoro::Task<> discardResult(QCoro::Task<T> task) { co_await std::move(task); }

    struct State
    {
        std::vector<QCoro::Task<>> tasks;
    };

    void prune()
    {
        std::erase_if(m_state->tasks, [](const QCoro::Task<> &task) { return task.isReady(); });
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::shared_ptr<Cancellation> m_ending = Cancellation::make();
};

} // namespace daloro

#pragma once

#include "assistant/TimeLimit.h"
#include "core/Cancellation.h"
#include "core/Clock.h"
#include "core/TaskSet.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QtGlobal>

#include <memory>

namespace daloro {

// The one slot a feature's request (or its hide timer) lives in. A start cancels the task it
// replaces, whose network request then aborts, and hands the new task a ticket; a task applies its
// outcome only while its ticket is still the slot's. So a late reply of a superseded or cancelled
// request can never overwrite what a newer one showed. A ticket is known by its Cancellation, an
// object of its own that the ticket keeps alive: an owner that drops a slot and makes another (one
// slot per meeting) never hands a new task a ticket an old task still holds, as a count per slot
// would.
//
// Main thread. The owner starts each task with its ticket and hands it to keep(), which holds it
// until it ends; the ticket is how the task is cancelled, and a waiting task ends as soon as its
// ticket's Cancellation fires. Destroying the slot (its owner going) cancels the current task.
class TaskSlot
{
public:
    TaskSlot() = default;
    TaskSlot(const TaskSlot &) = delete;
    TaskSlot &operator=(const TaskSlot &) = delete;
    ~TaskSlot() { cancel(); }

    struct Ticket
    {
        std::shared_ptr<Cancellation> cancel;
    };

    // Cancels the current task and gives the next one its ticket.
    Ticket start()
    {
        cancel();
        m_current = Ticket{Cancellation::make()};
        return m_current;
    }

    // Keeps a task started with a ticket of this slot until it ends.
    void keep(QCoro::Task<> task) { m_tasks.add(std::move(task)); }

    // Cancels the current task; the slot is empty afterwards.
    void cancel()
    {
        if (m_current.cancel)
            m_current.cancel->cancel();
        m_current = Ticket{};
    }

    // The task of `ticket` has ended: the slot is empty, if it still held that task.
    void finish(const Ticket &ticket)
    {
        if (holds(ticket))
            m_current = Ticket{};
    }

    [[nodiscard]] bool holds(const Ticket &ticket) const
    {
        return ticket.cancel && ticket.cancel == m_current.cancel;
    }
    [[nodiscard]] bool isEmpty() const { return !m_current.cancel; }

    // Runs the request `call` makes for the task of `ticket` against `limit` on `clock`
    // (withTimeout); cancelling the ticket aborts the request as the limit does. `call` is handed the
    // race's Cancellation and, like every raced operation, works on copies of what it needs.
    template<typename T, typename Call>
    static QCoro::Task<Result<T, AssistantCallError>>
    race(std::shared_ptr<const Clock> clock, Clock::Duration limit, const Ticket &ticket, Call call)
    {
        return withTimeout<T>(
            std::move(clock), limit,
            [call = std::move(call), outer = ticket.cancel](std::shared_ptr<Cancellation> inner) {
                follow(outer, inner);
                return call(std::move(inner));
            });
    }

    // Waits `period` on `clock` for the task of `ticket` (a hide timer): true when the period ran
    // out, false as soon as the ticket is cancelled.
    static QCoro::Task<bool> waitOut(std::shared_ptr<Clock> clock, Clock::Duration period, Ticket ticket)
    {
        const auto deadline = clock->now() + period;
        while (!ticket.cancel->isCancelled() && clock->now() < deadline) {
            auto waiting = waitForSignal(*clock, deadline, ticket.cancel.get(), &Cancellation::cancelled);
            co_await std::move(waiting);
        }
        co_return !ticket.cancel->isCancelled();
    }

private:
    // Lets the race's own cancellation (`inner`) follow a ticket's.
    static void follow(const std::shared_ptr<Cancellation> &outer, const std::shared_ptr<Cancellation> &inner)
    {
        if (!outer || !inner)
            return;
        if (outer->isCancelled()) {
            inner->cancel();
            return;
        }
        Cancellation *target = inner.get();
        QObject::connect(outer.get(), &Cancellation::cancelled, target, [target] { target->cancel(); });
    }

    Ticket m_current;
    TaskSet m_tasks;
};

} // namespace daloro

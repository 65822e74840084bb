#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace daloro::test {

// Runs the event loop until `predicate` holds or `timeout` passes; returns whether it held.
template<typename Predicate>
[[nodiscard]] bool waitUntil(Predicate &&predicate,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    // Qt 6.4 takes the time-out as milliseconds in an int.
    return QTest::qWaitFor(std::forward<Predicate>(predicate), static_cast<int>(timeout.count()));
}

// waitUntil without its pauses between looks: runs the event loop, waiting only while nothing is
// to be done, until `done` holds or `timeout` passes. For loops of many short steps.
template<typename Done>
[[nodiscard]] bool promptly(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const QDeadlineTimer deadline(timeout);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents,
                                        int(std::min<qint64>(deadline.remainingTime(), 50)));
    }
    return true;
}

// Runs the event loop until the task finishes (or `timeout` passes) and gives its result;
// std::nullopt means the task did not finish in time.
template<typename T>
[[nodiscard]] std::optional<T> runTask(QCoro::Task<T> task,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    // Shared, so that a task finishing after a time-out writes into live memory.
    auto result = std::make_shared<std::optional<T>>();
    auto finished = task.then([result](T value) { result->emplace(std::move(value)); });
    if (!waitUntil([&] { return result->has_value(); }, timeout))
        return std::nullopt;
    return std::move(*result);
}

// The same for a task without a result; returns whether it finished in time.
[[nodiscard]] inline bool runTask(QCoro::Task<void> task,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    auto done = std::make_shared<bool>(false);
    auto finished = task.then([done] { *done = true; });
    return waitUntil([&] { return *done; }, timeout);
}

} // namespace daloro::test

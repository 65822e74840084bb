#pragma once

// What the benchmark programs share: waiting on the main thread's event loop without spinning,
// running a coroutine to its end, the process's CPU time and memory, percentiles, and how long a
// real-time benchmark runs. Everything here is for the main thread unless it says otherwise.

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace daloro::bench {

// The stretch a real-time benchmark measures: DALORO_BENCH_SECONDS, 60 s by default.
[[nodiscard]] std::chrono::seconds benchSeconds();

// The repetitions of a benchmark that repeats whole processes: DALORO_BENCH_REPETITIONS when it is
// a positive number (scripts/bench-startup --repetitions N sets it), else `fallback`.
[[nodiscard]] int repetitions(int fallback);

// Runs the event loop for `duration`, asleep between events: one timer ends the wait, so the wait
// itself costs no CPU time in what a benchmark measures.
void idle(std::chrono::milliseconds duration);

// Runs the event loop until `done` holds or `limit` passes; returns whether it held. It wakes for
// events and every 10 ms besides, so `done` may also change on another thread.
template<typename Predicate> bool pump(Predicate done, std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    QTimer tick;
    tick.start(std::chrono::milliseconds(10));
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop until the task finishes or `limit` passes; std::nullopt when it did not
// finish. The result is shared with the continuation, so a task that finishes late writes into
// live memory.
template<typename T>
[[nodiscard]] std::optional<T> run(QCoro::Task<T> task,
                                   std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    auto result = std::make_shared<std::optional<T>>();
    auto finished = task.then([result](T value) { result->emplace(std::move(value)); });
    if (!pump([&] { return result->has_value(); }, limit))
        return std::nullopt;
    return std::move(*result);
}

// The same for a task without a result; returns whether it finished in time.
bool run(QCoro::Task<void> task, std::chrono::milliseconds limit = std::chrono::seconds(30));

// User and system CPU time of this process (every thread), in seconds.
[[nodiscard]] double processCpuSeconds();

// CPU time of the calling thread, in seconds.
[[nodiscard]] double threadCpuSeconds();

// CLOCK_BOOTTIME in nanoseconds: comparable with the in-process emulators' receive stamps.
[[nodiscard]] qint64 bootNs();

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM"); 0 when it cannot be read.
[[nodiscard]] double statusMiB(const char *field);

// The value at `fraction` (0.5 for the median) of `values`, by nearest rank; 0 when empty.
[[nodiscard]] double percentile(std::vector<double> values, double fraction);

} // namespace daloro::bench

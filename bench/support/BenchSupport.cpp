/*
 * Reads the environment, the process's clocks and its status file for the benchmarks, and lets
 * Qt's event loop run while they wait. The coroutine runner builds on the header's pump, and the
 * rest are independent calls that keep no state between them.
 */
#include "support/BenchSupport.h"

#include <QFile>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>

namespace daloro::bench {

std::chrono::seconds benchSeconds()
{
    const int seconds = qEnvironmentVariableIntValue("DALORO_BENCH_SECONDS");
    // Unset, unparsable, zero and negative values all end at 60, since Qt reads the first two as
    // 0.
    return std::chrono::seconds(seconds > 0 ? seconds : 60);
}

int repetitions(int fallback)
{
    const int repetitions = qEnvironmentVariableIntValue("DALORO_BENCH_REPETITIONS");
    return repetitions > 0 ? repetitions : fallback;
}

void idle(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

bool run(QCoro::Task<void> task, std::chrono::milliseconds limit)
{
    auto done = std::make_shared<bool>(false);
    auto finished = task.then([done] { *done = true; });
    return pump([&] { return *done; }, limit);
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

qint64 bootNs()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

double statusMiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The colon makes the whole field name match, not merely its beginning.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.read(16384).split('\n')) {
        // The kernel gives kB: "VmRSS:  2048 kB" is cut to 2048 and returned as 2.
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Scaling by size - 1 makes fraction 1.0 the largest value; for 300 values, 0.99 gives
    // lround(296.01), index 296 of the sorted copy.
    const auto index = std::size_t(std::lround(fraction * double(values.size() - 1)));
    return values[std::min(index, values.size() - 1)];
}

} // namespace daloro::bench

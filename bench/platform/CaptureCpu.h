#pragma once

// What the capture benchmarks share: the scheduler's on-CPU time of threads and processes, and the
// recogniser's work on each buffer less the network.

#include "audio/AudioCapture.h"
#include "audio/AudioFormatConverter.h"
#include "audio/PCMChunker.h"
#include "support/BenchSupport.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <atomic>

namespace daloro::bench {

// The scheduler's on-CPU time of one thread, in seconds (/proc/…/schedstat, nanoseconds).
inline double schedSeconds(const QString &path)
{
    QFile stat(path);
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    return stat.read(256).split(' ').first().toDouble() / 1e9;
}

// On-CPU time of every thread of a process, in seconds; `except` leaves one thread out.
inline double processSchedSeconds(qint64 pid, qint64 except = 0)
{
    double total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (tid.toLongLong() != except)
            total += schedSeconds(tasks.filePath(tid + QStringLiteral("/schedstat")));
    }
    return total;
}

// What the recogniser does with each buffer, less the network: convert, then cut into chunks. The
// time it takes is counted on the capture thread that calls it.
struct SpeechPath
{
    AudioFormatConverter converter;
    PCMChunker chunker;
    std::atomic<qint64> chunks{0};
    std::atomic<qint64> buffers{0};
    // Speech samples (16 kHz) handed on: the meeting time the recogniser got.
    std::atomic<qint64> samples{0};
    std::atomic<qint64> nanoseconds{0};

    AudioCapture::BufferHandler handler()
    {
        return [this](const AudioBufferView &buffer) {
            const double before = threadCpuSeconds();
            if (const auto converted = converter.convert(buffer)) {
                const auto converted16 = converted->int16Samples();
                samples += qint64(converted16.size());
                chunks += qint64(chunker.append(converted16.data(), qint64(converted16.size())).size());
            }
            ++buffers;
            nanoseconds += qint64((threadCpuSeconds() - before) * 1e9);
        };
    }
};

} // namespace daloro::bench

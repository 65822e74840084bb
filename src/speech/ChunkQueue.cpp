/*
 * A bounded first-in, first-out queue that hands byte chunks from a producer thread to a consumer
 * woken through its event loop. One mutex guards all state. The consumer pops until the queue is
 * empty, then waits for a wake unless drained() says that nothing more will come.
 */
#include "speech/ChunkQueue.h"

#include <QMetaObject>

#include <utility>

namespace daloro {

ChunkQueue::ChunkQueue(qsizetype capacity)
    : m_capacity(capacity)
{}

void ChunkQueue::push(QByteArray chunk)
{
    std::lock_guard lock(m_mutex);
    if (m_finished)
        return;
    const bool wasEmpty = m_chunks.empty();
    m_chunks.push_back(std::move(chunk));
    // The oldest chunks go first: with a capacity of 3, pushing D onto A, B, C leaves B, C, D and
    // counts one drop.
    while (static_cast<qsizetype>(m_chunks.size()) > m_capacity) {
        m_chunks.pop_front();
        ++m_dropped;
    }
    // Only the first chunk wakes, so a consumer must empty the queue before it waits.
    if (wasEmpty)
        wakeLocked();
}

void ChunkQueue::finish()
{
    std::lock_guard lock(m_mutex);
    if (m_finished)
        return;
    m_finished = true;
    wakeLocked();
}

std::optional<QByteArray> ChunkQueue::pop()
{
    std::lock_guard lock(m_mutex);
    if (m_chunks.empty())
        return std::nullopt;
    QByteArray chunk = std::move(m_chunks.front());
    m_chunks.pop_front();
    return chunk;
}

bool ChunkQueue::finished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

bool ChunkQueue::drained() const
{
    std::lock_guard lock(m_mutex);
    return m_finished && m_chunks.empty();
}

qsizetype ChunkQueue::size() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<qsizetype>(m_chunks.size());
}

qint64 ChunkQueue::dropped() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

void ChunkQueue::setWakeTarget(QObject *target)
{
    std::lock_guard lock(m_mutex);
    m_wakeTarget = target;
}

void ChunkQueue::wakeLocked()
{
    // Queued even on the consumer's own thread, so that a push never re-enters the consumer.
    if (m_wakeTarget)
        QMetaObject::invokeMethod(m_wakeTarget, "wake", Qt::QueuedConnection);
}

} // namespace daloro

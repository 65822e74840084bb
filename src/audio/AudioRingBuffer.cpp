#include "audio/AudioRingBuffer.h"

#include <algorithm>
#include <cstring>

namespace daloro {

AudioRingBuffer::AudioRingBuffer(qint64 seconds, qint64 sampleRate)
    : m_sampleRate(sampleRate)
    , m_storage(size_t(std::max<qint64>(seconds, 0) * std::max<qint64>(sampleRate, 0)), 0)
{}

void AudioRingBuffer::append(const qint16 *samples, qint64 count)
{
    std::lock_guard guard(m_lock);
    const qint64 capacity = qint64(m_storage.size());
    if (samples == nullptr || count <= 0 || capacity == 0)
        return;
    if (count >= capacity) {
        // Only the newest `capacity` samples can be kept; the index still counts them all.
        m_written += count - capacity;
        samples += count - capacity;
        count = capacity;
    }
    // At most two copies: up to the end of the storage, then from its start.
    const qint64 position = m_written % capacity;
    const qint64 first = std::min(count, capacity - position);
    std::memcpy(m_storage.data() + position, samples, size_t(first) * sizeof(qint16));
    if (count > first)
        std::memcpy(m_storage.data(), samples + first, size_t(count - first) * sizeof(qint16));
    m_written += count;
}

std::optional<std::vector<float>> AudioRingBuffer::read(qint64 from, qint64 to) const
{
    std::lock_guard guard(m_lock);
    const qint64 capacity = qint64(m_storage.size());
    if (from >= to || to > m_written || from < std::max<qint64>(0, m_written - capacity))
        return std::nullopt;
    std::vector<float> samples(size_t(to - from));
    qint64 position = from % capacity;
    for (float &sample : samples) {
        sample = float(m_storage[size_t(position)]) / 32767.0f;
        if (++position == capacity)
            position = 0;
    }
    return samples;
}

qint64 AudioRingBuffer::written() const
{
    std::lock_guard guard(m_lock);
    return m_written;
}

void AudioRingBuffer::reset()
{
    std::lock_guard guard(m_lock);
    m_written = 0;
}

} // namespace daloro

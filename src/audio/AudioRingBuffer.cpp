/*
 * Stores 16-bit samples in a ring of lazily made blocks and reads them back as floats. The running
 * count m_written ties it together: its remainder by the capacity gives the next storage position,
 * and its value bounds what read() accepts. Both copy loops split their work at block ends and at
 * the end of the ring. One mutex covers the count and the blocks.
 */
#include "audio/AudioRingBuffer.h"

#include <algorithm>
#include <cstring>

namespace daloro {

AudioRingBuffer::AudioRingBuffer(qint64 seconds, qint64 sampleRate)
    : m_sampleRate(sampleRate)
    , m_capacity(std::max<qint64>(seconds, 0) * std::max<qint64>(sampleRate, 0))
{
    // Rounded up to whole blocks, so the pointer list does not need to grow later; no sample
    // memory is made yet.
    m_blocks.reserve(size_t((m_capacity + kBlockSamples - 1) / kBlockSamples));
}

qint16 *AudioRingBuffer::blockAt(qint64 position)
{
    const auto index = size_t(position / kBlockSamples);
    // A first append larger than the ring can start in a later block, so the blocks before it are
    // made too. The last block is cut to the capacity.
    while (m_blocks.size() <= index) {
        const qint64 start = qint64(m_blocks.size()) * kBlockSamples;
        // Left uninitialised: every position is written before it can be read.
        m_blocks.push_back(
            std::make_unique_for_overwrite<qint16[]>(size_t(std::min(kBlockSamples, m_capacity - start))));
    }
    return m_blocks[index].get();
}

void AudioRingBuffer::append(const qint16 *samples, qint64 count)
{
    std::lock_guard guard(m_lock);
    if (samples == nullptr || count <= 0 || m_capacity == 0)
        return;
    if (count >= m_capacity) {
        // Only the newest `capacity` samples can be kept; the index still counts them all.
        m_written += count - m_capacity;
        samples += count - m_capacity;
        count = m_capacity;
    }
    // One copy for each block the samples reach, wrapping at the end of the storage.
    qint64 position = m_written % m_capacity;
    m_written += count;
    while (count > 0) {
        const qint64 inBlock = position % kBlockSamples;
        // With a capacity of 20000, 5000 samples from position 16000 are copied as 384 to the end
        // of the first block, 3616 to the end of the ring, then 1000 from position 0.
        const qint64 n = std::min({count, kBlockSamples - inBlock, m_capacity - position});
        std::memcpy(blockAt(position) + inBlock, samples, size_t(n) * sizeof(qint16));
        samples += n;
        count -= n;
        position += n;
        if (position == m_capacity)
            position = 0;
    }
}

std::optional<std::vector<float>> AudioRingBuffer::read(qint64 from, qint64 to) const
{
    std::lock_guard guard(m_lock);
    // With a capacity of 100 and 250 written, only indices 150 to 249 can be read. A ring without
    // capacity fails here too, before the remainder below would divide by zero.
    if (from >= to || to > m_written || from < std::max<qint64>(0, m_written - m_capacity))
        return std::nullopt;
    std::vector<float> samples(size_t(to - from));
    float *out = samples.data();
    qint64 position = from % m_capacity;
    for (qint64 left = to - from; left > 0;) {
        const qint64 inBlock = position % kBlockSamples;
        const qint64 n = std::min({left, kBlockSamples - inBlock, m_capacity - position});
        const qint16 *block = m_blocks[size_t(position / kBlockSamples)].get() + inBlock;
        for (qint64 i = 0; i < n; ++i)
            out[i] = float(block[i]) / 32767.0f;
        out += n;
        left -= n;
        position += n;
        if (position == m_capacity)
            position = 0;
    }
    return samples;
}

qint64 AudioRingBuffer::written() const
{
    std::lock_guard guard(m_lock);
    return m_written;
}

qint64 AudioRingBuffer::heldSamples() const
{
    std::lock_guard guard(m_lock);
    // The last block may be short, so counting whole blocks could exceed the capacity.
    return std::min(qint64(m_blocks.size()) * kBlockSamples, m_capacity);
}

void AudioRingBuffer::reset()
{
    std::lock_guard guard(m_lock);
    // Old samples remain in the blocks, but read() refuses them because they now lie past the
    // written count.
    m_written = 0;
}

} // namespace daloro

/*
 * Buffers 16-bit samples under a lock and turns each full 1600 into a little-endian chunk with its
 * RMS level in decibels. append() walks the buffer by an offset, then drops what it used, so fewer
 * than 1600 samples remain between calls. pendingCount() reads that rest under the same lock.
 */
#include "audio/PCMChunker.h"

#include <QtEndian>

#include <cmath>
#include <limits>

namespace daloro {

PCMChunker::PCMChunker()
{
    m_pending.reserve(size_t(2 * kChunkSamples));
}

std::vector<AudioChunk> PCMChunker::append(const qint16 *samples, qint64 count)
{
    std::lock_guard guard(m_lock);
    std::vector<AudioChunk> chunks;
    if (samples != nullptr && count > 0)
        m_pending.insert(m_pending.end(), samples, samples + count);

    size_t offset = 0;
    while (m_pending.size() - offset >= size_t(kChunkSamples)) {
        const qint16 *first = m_pending.data() + offset;
        double sumSquares = 0;
        for (qint64 i = 0; i < kChunkSamples; ++i) {
            const double x = double(first[i]) / 32767.0;
            sumSquares += x * x;
        }
        const double meanSquare = sumSquares / double(kChunkSamples);

        AudioChunk chunk;
        // A constant 32767 gives 0 dB and 16384 about -6 dB; an all-zero chunk gets minus infinity
        // without taking the logarithm of zero.
        chunk.levelDB = meanSquare > 0 ? 20.0 * std::log10(std::sqrt(meanSquare))
                                       : -std::numeric_limits<double>::infinity();
        chunk.data.resize(qsizetype(kChunkSamples * qint64(sizeof(qint16))));
        qToLittleEndian<qint16>(first, kChunkSamples, chunk.data.data());
        chunk.duration = double(kChunkSamples) / kSampleRate;
        chunks.push_back(std::move(chunk));
        offset += size_t(kChunkSamples);
    }
    // One erase per call, so a long append stays linear.
    m_pending.erase(m_pending.begin(), m_pending.begin() + qsizetype(offset));
    return chunks;
}

qint64 PCMChunker::pendingCount() const
{
    std::lock_guard guard(m_lock);
    return qint64(m_pending.size());
}

} // namespace daloro

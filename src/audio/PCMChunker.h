#pragma once

#include "audio/AudioChunk.h"

#include <QtGlobal>

#include <mutex>
#include <vector>

namespace daloro {

// Cuts a stream of 16 kHz mono samples into 100 ms chunks with their level. Samples short of a
// chunk wait for the next call. Used from one capture thread at a time; its lock keeps a reader
// on another thread safe.
class PCMChunker
{
public:
    static constexpr qint64 kChunkSamples = 1600;
    static constexpr double kSampleRate = 16000.0;

    PCMChunker();

    // Appends `count` samples and returns the chunks they complete, oldest first (maybe none).
    [[nodiscard]] std::vector<AudioChunk> append(const qint16 *samples, qint64 count);

    // Samples waiting for the next chunk.
    [[nodiscard]] qint64 pendingCount() const;

private:
    mutable std::mutex m_lock;
    std::vector<qint16> m_pending;
};

} // namespace daloro

#pragma once

#include <QtGlobal>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace daloro {

// The last seconds of speech audio, addressed by absolute sample index (counted from the last
// reset). append() runs on the capture thread; read(), written(), heldSamples() and reset() on the
// main thread.
//
// The storage is made in blocks as audio first reaches them, so a ring that has been written for
// ten seconds holds ten seconds' worth (rounded up to a block), not its whole capacity: a session
// that listens briefly, or a source that stays silent, costs next to nothing. Once the ring is full
// it wraps over the blocks it has; it never holds more than its capacity.
class AudioRingBuffer
{
public:
    AudioRingBuffer(qint64 seconds, qint64 sampleRate);

    // Samples in one block of storage.
    static constexpr qint64 kBlockSamples = 16384;

    [[nodiscard]] qint64 sampleRate() const { return m_sampleRate; }
    [[nodiscard]] qint64 capacity() const { return m_capacity; }

    void append(const qint16 *samples, qint64 count);

    // Samples [from, to) as floats (sample / 32767); nothing when the range is empty or reversed,
    // reaches past what was written, or starts in audio already overwritten.
    [[nodiscard]] std::optional<std::vector<float>> read(qint64 from, qint64 to) const;

    // How many samples were appended since the last reset.
    [[nodiscard]] qint64 written() const;

    // How many samples the storage made so far can hold: whole blocks, at most the capacity.
    [[nodiscard]] qint64 heldSamples() const;

    // Restarts the index at 0; the storage already made stays for the audio that follows.
    void reset();

private:
    // The block holding storage position `position`, made when missing. Under m_lock.
    qint16 *blockAt(qint64 position);

    const qint64 m_sampleRate;
    const qint64 m_capacity;
    mutable std::mutex m_lock;
    // Block i holds positions [i * kBlockSamples, min((i + 1) * kBlockSamples, capacity)); blocks
    // are made in order, as the positions are first written.
    std::vector<std::unique_ptr<qint16[]>> m_blocks;
    qint64 m_written = 0;
};

} // namespace daloro

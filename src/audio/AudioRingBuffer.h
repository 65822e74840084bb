#pragma once

#include <QtGlobal>

#include <mutex>
#include <optional>
#include <vector>

namespace daloro {

// The last seconds of speech audio, addressed by absolute sample index (counted from the last
// reset). append() runs on the capture thread; read(), written() and reset() on the main thread.
class AudioRingBuffer
{
public:
    AudioRingBuffer(qint64 seconds, qint64 sampleRate);

    [[nodiscard]] qint64 sampleRate() const { return m_sampleRate; }
    [[nodiscard]] qint64 capacity() const { return qint64(m_storage.size()); }

    void append(const qint16 *samples, qint64 count);

    // Samples [from, to) as floats (sample / 32767); nothing when the range is empty or reversed,
    // reaches past what was written, or starts in audio already overwritten.
    [[nodiscard]] std::optional<std::vector<float>> read(qint64 from, qint64 to) const;

    // How many samples were appended since the last reset.
    [[nodiscard]] qint64 written() const;

    // Restarts the index at 0; the stored samples are left as they are.
    void reset();

private:
    const qint64 m_sampleRate;
    mutable std::mutex m_lock;
    std::vector<qint16> m_storage;
    qint64 m_written = 0;
};

} // namespace daloro

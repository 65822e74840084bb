#pragma once

#include "audio/AudioFormat.h"

#include <QtGlobal>

#include <mutex>

namespace daloro {

// Counts buffers, frames and the peak of channel 0 between two readings. record() runs on the
// capture thread, take() on the main thread.
class AudioMeter
{
public:
    struct Reading
    {
        qint64 buffers = 0;
        qint64 frames = 0;
        // 20·log10(peak), minus infinity when the peak was 0 or nothing was recorded.
        double peakDB = 0;
    };

    void record(const AudioBufferView &buffer);
    // Returns the counts since the last take() and resets them.
    [[nodiscard]] Reading take();

private:
    std::mutex m_lock;
    qint64 m_buffers = 0;
    qint64 m_frames = 0;
    float m_peak = 0;
};

} // namespace daloro

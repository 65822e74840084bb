/*
 * Keeps running totals that the capture side adds to and a reader takes and clears under the same
 * lock, so no buffer is lost or counted twice between readings.
 */
#include "audio/AudioMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace daloro {

namespace {

float peakOf(const AudioBufferView &buffer)
{
    const qint64 n = buffer.frames;
    if (n <= 0)
        return 0;
    const auto stride = size_t(buffer.channel0Stride());
    float peak = 0;
    if (const qint16 *s = buffer.int16Channel0()) {
        // Widened to int first, because the magnitude of -32768 does not fit in 16 bits.
        int largest = 0;
        for (qint64 i = 0; i < n; ++i)
            largest = std::max(largest, std::abs(int(s[size_t(i) * stride])));
        // -32768 gives 32768/32767, a hair above full scale.
        peak = float(largest) / 32767.0f;
    } else if (const float *x = buffer.float32Channel0()) {
        // std::max keeps its first argument when the comparison is false, so a NaN sample leaves
        // the peak as it was.
        for (qint64 i = 0; i < n; ++i)
            peak = std::max(peak, std::fabs(x[size_t(i) * stride]));
    }
    return peak;
}

} // namespace

void AudioMeter::record(const AudioBufferView &buffer)
{
    // Measured before taking the lock: the lock only guards the three counters.
    const float peak = peakOf(buffer);
    std::lock_guard guard(m_lock);
    m_buffers += 1;
    m_frames += std::max<qint64>(buffer.frames, 0);
    m_peak = std::max(m_peak, peak);
}

AudioMeter::Reading AudioMeter::take()
{
    std::lock_guard guard(m_lock);
    Reading reading;
    reading.buffers = m_buffers;
    reading.frames = m_frames;
    // A peak of 0.5 reads about -6 dB; zero is handled apart from the logarithm.
    reading.peakDB =
        m_peak > 0 ? 20.0 * std::log10(double(m_peak)) : -std::numeric_limits<double>::infinity();
    m_buffers = 0;
    m_frames = 0;
    m_peak = 0;
    return reading;
}

} // namespace daloro

/*
 * Delays float audio through one vector: push() appends at the end and releases from the front
 * whatever exceeds the hold, while setDropping() empties the vector or arms the count that later
 * pushes discard first.
 */
#include "audio/AudioGate.h"

#include <algorithm>

namespace daloro {

AudioGate::AudioGate(AudioFormat format, qint64 holdFrames, Output output)
    : m_format(format)
    , m_channels(std::max(1, format.channels))
    , m_hold(std::max<qint64>(1, holdFrames))
    , m_output(std::move(output))
{
    m_held.reserve(size_t(3 * m_hold * m_channels));
}

void AudioGate::setDropping(bool dropping)
{
    if (dropping == m_dropping)
        return;
    m_dropping = dropping;
    if (dropping) {
        m_held.clear();
        m_dropAfter = 0;
    } else {
        m_dropAfter = m_hold;
    }
}

void AudioGate::push(const AudioBufferView &buffer)
{
    const float *samples = buffer.float32Channel0();
    qint64 frames = buffer.frames;
    if (m_dropping || samples == nullptr || frames <= 0)
        return;
    const qint64 skipped = std::min(frames, m_dropAfter);
    m_dropAfter -= skipped;
    samples += skipped * m_channels;
    frames -= skipped;
    m_held.insert(m_held.end(), samples, samples + frames * m_channels);
    // With a hold of 480, 300 frames held and 480 pushed, 300 go on and 480 stay.
    const qint64 ready = held() - m_hold;
    if (ready <= 0)
        return;
    // The views point straight into m_held, so the output must not call back into the gate.
    handOnInPieces(m_format, m_held.data(), ready, m_hold, m_output);
    m_held.erase(m_held.begin(), m_held.begin() + std::ptrdiff_t(ready * m_channels));
}

} // namespace daloro

#include "audio/StreamMixer.h"

#include <algorithm>
#include <optional>

namespace daloro {

StreamMixer::StreamMixer(AudioFormat format, qint64 fragmentFrames, Output output)
    : m_format(format)
    , m_channels(std::max(1, format.channels))
    , m_fragment(std::max<qint64>(1, fragmentFrames))
    , m_output(std::move(output))
    , m_mix(size_t(m_fragment * m_channels))
{}

void StreamMixer::add(quint32 stream)
{
    auto [it, added] = m_streams.try_emplace(stream);
    if (!added) {
        it->second.leaving = false;
        return;
    }
    // Room for what one delivery adds to a fragment waiting for the others, so that the steady
    // state allocates nothing.
    it->second.samples.reserve(size_t(4 * m_fragment * m_channels));
}

void StreamMixer::remove(quint32 stream)
{
    const auto it = m_streams.find(stream);
    if (it == m_streams.end())
        return;
    it->second.leaving = true;
    mixReady();
}

void StreamMixer::setWaitedFor(quint32 stream, bool waited)
{
    const auto it = m_streams.find(stream);
    if (it == m_streams.end() || it->second.waited == waited)
        return;
    it->second.waited = waited;
    mixReady();
}

qint64 StreamMixer::queued(quint32 stream) const
{
    const auto it = m_streams.find(stream);
    return it == m_streams.end() ? 0 : it->second.frames(m_channels);
}

void StreamMixer::push(quint32 stream, const float *samples, qint64 frames)
{
    const auto it = m_streams.find(stream);
    if (it == m_streams.end() || samples == nullptr || frames <= 0)
        return;
    Queue &queue = it->second;
    // Alone, and nothing of it waiting: nothing to mix with, so straight through.
    if (m_streams.size() == 1 && queue.frames(m_channels) == 0) {
        emitFrames(samples, frames);
        return;
    }
    queue.samples.insert(queue.samples.end(), samples, samples + frames * m_channels);
    mixReady();
}

void StreamMixer::mixReady()
{
    qint64 fullest = 0;
    std::optional<qint64> emptiest;
    for (const auto &[stream, queue] : m_streams) {
        const qint64 frames = queue.frames(m_channels);
        fullest = std::max(fullest, frames);
        if (queue.waited && !queue.leaving)
            emptiest = std::min(emptiest.value_or(frames), frames);
    }
    // What every stream waited for has delivered, or, when one lags by more than a fragment, as
    // much as leaves the fullest one fragment ahead.
    qint64 ready = emptiest ? std::max(*emptiest, fullest - m_fragment) : fullest;
    while (ready > 0) {
        const qint64 frames = std::min(ready, m_fragment);
        const auto mixSamples = std::ptrdiff_t(frames * m_channels);
        std::fill(m_mix.begin(), m_mix.begin() + mixSamples, 0.0f);
        for (auto &[stream, queue] : m_streams) {
            const auto take = std::ptrdiff_t(std::min(frames, queue.frames(m_channels)) * m_channels);
            const float *from = queue.samples.data() + queue.head;
            for (std::ptrdiff_t i = 0; i < take; ++i)
                m_mix[size_t(i)] += from[i];
            queue.head += size_t(take);
        }
        emitFrames(m_mix.data(), frames);
        ready -= frames;
    }
    for (auto it = m_streams.begin(); it != m_streams.end();) {
        Queue &queue = it->second;
        if (queue.head == queue.samples.size()) {
            queue.samples.clear();
            queue.head = 0;
        } else if (queue.head > queue.samples.size() / 2) {
            queue.samples.erase(queue.samples.begin(), queue.samples.begin() + std::ptrdiff_t(queue.head));
            queue.head = 0;
        }
        if (queue.leaving && queue.samples.empty())
            it = m_streams.erase(it);
        else
            ++it;
    }
}

void StreamMixer::emitFrames(const float *samples, qint64 frames)
{
    handOnInPieces(m_format, samples, frames, m_fragment, m_output);
    m_position += frames;
}

} // namespace daloro

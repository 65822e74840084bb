/*
 * Describes PCM audio either as a borrowed view, with one pointer per plane, or as a buffer that
 * owns one byte vector per plane. A buffer's constructor and copy operations finish by aiming its
 * pointer list at its own planes, and view() lends out that list without copying samples. A view
 * taken from a buffer therefore must not outlive it or be used after the buffer is reassigned.
 */
#include "audio/AudioFormat.h"

#include <algorithm>
#include <cstring>

namespace daloro {

const qint16 *AudioBufferView::int16Channel0() const
{
    if (format.sampleType != SampleType::int16 || planes.empty())
        return nullptr;
    return static_cast<const qint16 *>(planes[0]);
}

void handOnInPieces(const AudioFormat &format, const void *samples, qint64 frames, qint64 piece,
                    const std::function<void(const AudioBufferView &)> &output)
{
    const auto frameBytes = qint64(format.bytesPerSample()) * format.channels;
    const auto *bytes = static_cast<const std::byte *>(samples);
    for (qint64 done = 0; done < frames;) {
        // Taking at least one frame keeps the loop moving when piece is zero or negative. With a
        // piece of 480, 1000 frames go out as 480, 480 and 40.
        const qint64 count = std::min(frames - done, std::max<qint64>(1, piece));
        const void *plane = bytes + done * frameBytes;
        output(AudioBufferView{format, count, std::span<const void *const>(&plane, 1)});
        done += count;
    }
}

const float *AudioBufferView::float32Channel0() const
{
    if (format.sampleType != SampleType::float32 || planes.empty())
        return nullptr;
    return static_cast<const float *>(planes[0]);
}

AudioBuffer::AudioBuffer(const AudioFormat &format, qint64 frames)
    : m_format(format)
    , m_frames(frames > 0 ? frames : 0)
{
    const int planeCount = format.isValid() ? format.planeCount() : 0;
    // For 480 frames of 16-bit stereo this is 1920 bytes in the one interleaved plane, or 960 in
    // each of two separate planes.
    const auto planeBytes =
        size_t(m_frames) * size_t(format.samplesPerFrameInPlane()) * size_t(format.bytesPerSample());
    m_planes.assign(size_t(planeCount), std::vector<std::byte>(planeBytes));
    pointAtPlanes();
}

// A copied pointer list would still aim at the other buffer's memory, so it is rebuilt instead.
// Moves can be defaulted because moved vectors keep their allocations.
AudioBuffer::AudioBuffer(const AudioBuffer &other)
    : m_format(other.m_format)
    , m_frames(other.m_frames)
    , m_planes(other.m_planes)
{
    pointAtPlanes();
}

AudioBuffer &AudioBuffer::operator=(const AudioBuffer &other)
{
    if (this != &other) {
        m_format = other.m_format;
        m_frames = other.m_frames;
        m_planes = other.m_planes;
        pointAtPlanes();
    }
    return *this;
}

// The view hands out one pointer per plane; they must point into this object's own memory.
void AudioBuffer::pointAtPlanes()
{
    m_planePointers.resize(m_planes.size());
    for (size_t i = 0; i < m_planes.size(); ++i)
        m_planePointers[i] = m_planes[i].data();
}

AudioBuffer AudioBuffer::copyOf(const AudioBufferView &view)
{
    AudioBuffer copy(view.format, view.frames);
    const size_t planes = std::min(copy.m_planes.size(), view.planes.size());
    for (size_t i = 0; i < planes; ++i) {
        // A plane that is null or absent in the view stays zero-filled, which is silence in either
        // sample type.
        if (view.planes[i] != nullptr && !copy.m_planes[i].empty())
            std::memcpy(copy.m_planes[i].data(), view.planes[i], copy.m_planes[i].size());
    }
    return copy;
}

AudioBuffer AudioBuffer::speech(std::vector<qint16> samples)
{
    AudioBuffer buffer(AudioFormat::speech(), qint64(samples.size()));
    if (!samples.empty())
        std::memcpy(buffer.m_planes[0].data(), samples.data(), samples.size() * sizeof(qint16));
    return buffer;
}

AudioBufferView AudioBuffer::view() const
{
    return {m_format, m_frames, std::span<const void *const>(m_planePointers.data(), m_planePointers.size())};
}

std::span<const qint16> AudioBuffer::int16Samples() const
{
    // A span carries no stride, so interleaved audio of several channels is refused.
    if (m_format.sampleType != SampleType::int16 || m_planes.empty() ||
        m_format.samplesPerFrameInPlane() != 1)
        return {};
    return {reinterpret_cast<const qint16 *>(m_planes[0].data()), size_t(m_frames)};
}

} // namespace daloro

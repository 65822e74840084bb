#pragma once

#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace daloro {

// How one sample is stored.
enum class SampleType { int16, float32 };

// The layout of a PCM buffer: rate, channel count, sample type and whether the channels are
// interleaved in one plane or each in a plane of its own.
struct AudioFormat
{
    double sampleRate = 0;
    int channels = 0;
    SampleType sampleType = SampleType::int16;
    bool interleaved = true;

    // The one format speech audio travels in: 16 kHz, one channel, 16-bit signed, interleaved.
    static constexpr AudioFormat speech() { return {16000.0, 1, SampleType::int16, true}; }

    [[nodiscard]] bool isValid() const { return sampleRate > 0 && channels > 0; }
    [[nodiscard]] int bytesPerSample() const { return sampleType == SampleType::int16 ? 2 : 4; }
    // Planes of sample memory: one for interleaved audio, one per channel otherwise.
    [[nodiscard]] int planeCount() const { return interleaved ? 1 : channels; }
    // Samples per frame within one plane.
    [[nodiscard]] int samplesPerFrameInPlane() const { return interleaved ? channels : 1; }

    bool operator==(const AudioFormat &) const = default;
};

// A captured buffer as a capture hands it over: the format, the frame count and one pointer per
// plane (see AudioFormat::planeCount). The memory belongs to the capture and is valid only during
// the call that hands the view over; keep a copy (AudioBuffer) to hold on to it.
struct AudioBufferView
{
    AudioFormat format;
    qint64 frames = 0;
    std::span<const void *const> planes;

    // The samples of channel 0 as 16-bit or 32-bit float values, with the distance between two
    // consecutive samples of that channel (in samples). Null when the type does not match.
    [[nodiscard]] const qint16 *int16Channel0() const;
    [[nodiscard]] const float *float32Channel0() const;
    [[nodiscard]] int channel0Stride() const { return format.samplesPerFrameInPlane(); }
};

// Hands `frames` interleaved frames of `format` to `output` as views of at most `piece` frames each,
// in order, without copying.
void handOnInPieces(const AudioFormat &format, const void *samples, qint64 frames, qint64 piece,
                    const std::function<void(const AudioBufferView &)> &output);

// A PCM buffer that owns its samples, laid out as its format says.
class AudioBuffer
{
public:
    AudioBuffer() = default;
    AudioBuffer(const AudioFormat &format, qint64 frames);
    // A deep copy of a view (the view's planes are read for its frame count).
    static AudioBuffer copyOf(const AudioBufferView &view);
    // A 16 kHz mono 16-bit buffer holding these samples.
    static AudioBuffer speech(std::vector<qint16> samples);

    AudioBuffer(const AudioBuffer &other);
    AudioBuffer &operator=(const AudioBuffer &other);
    AudioBuffer(AudioBuffer &&) noexcept = default;
    AudioBuffer &operator=(AudioBuffer &&) noexcept = default;
    ~AudioBuffer() = default;

    [[nodiscard]] const AudioFormat &format() const { return m_format; }
    [[nodiscard]] qint64 frames() const { return m_frames; }
    [[nodiscard]] AudioBufferView view() const;

    [[nodiscard]] std::byte *plane(int index) { return m_planes[size_t(index)].data(); }
    [[nodiscard]] const std::byte *plane(int index) const { return m_planes[size_t(index)].data(); }

    // The samples of a mono or non-interleaved 16-bit buffer's first channel, contiguous;
    // empty for any other layout.
    [[nodiscard]] std::span<const qint16> int16Samples() const;

private:
    void pointAtPlanes();

    AudioFormat m_format;
    qint64 m_frames = 0;
    std::vector<std::vector<std::byte>> m_planes;
    std::vector<const void *> m_planePointers;
};

} // namespace daloro

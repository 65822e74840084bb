#pragma once

#include "audio/AudioFormat.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace daloro {

// Turns captured buffers of any rate, channel count, 16-bit or float samples, interleaved or not,
// into 16 kHz mono 16-bit audio. Channels are averaged; the rate is changed by a streaming
// resampler that keeps its state from one buffer to the next while the input format stays the
// same, and is replaced on the first buffer of a new input format. Each buffer gives about its
// share of output frames; flush() gives what is still inside at a stop. One capture thread at a time.
class AudioFormatConverter
{
public:
    AudioFormatConverter();
    ~AudioFormatConverter();
    AudioFormatConverter(const AudioFormatConverter &) = delete;
    AudioFormatConverter &operator=(const AudioFormatConverter &) = delete;

    [[nodiscard]] const AudioFormat &targetFormat() const { return m_target; }

    // The buffer in the target format; nothing when it cannot be converted or the conversion
    // gives no frames yet (the resampler may hold back its first few milliseconds).
    [[nodiscard]] std::optional<AudioBuffer> convert(const AudioBufferView &buffer);

    // What the resampler still holds of the buffers converted so far (a few milliseconds), at a stop
    // or a pause; the next buffer then starts a new stream. Nothing when it holds nothing.
    [[nodiscard]] std::optional<AudioBuffer> flush();

    // Room the output of a buffer of `frames` frames at `sampleRate` is given.
    [[nodiscard]] static qint64 outputCapacity(qint64 frames, double sampleRate);

private:
    struct Resampler;

    [[nodiscard]] std::optional<AudioBuffer> resampledBuffer() const;

    const AudioFormat m_target = AudioFormat::speech();
    std::mutex m_lock;
    std::unique_ptr<Resampler> m_converter;
    std::optional<AudioFormat> m_sourceFormat;
    // Scratch space reused across buffers: the mono mix and the resampled output.
    std::vector<float> m_mono;
    std::vector<float> m_resampled;
};

} // namespace daloro

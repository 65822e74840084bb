#include "audio/AudioFormatConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace daloro {

namespace {

// Full scale of the 16-bit samples when they are mixed and resampled as floats.
constexpr float kInt16Scale = 32768.0f;
// Frames of slack on top of the rate ratio: the resampler may release a little more than the
// ratio of one buffer when earlier input is still in its pipeline.
constexpr qint64 kCapacitySlack = 32;
// Transform block size of the resampler (2^8 samples, the smallest it takes).
constexpr unsigned kLog2DftSize = 8;
// Room for what a resampler holds back when it is drained (a few tens of milliseconds).
constexpr qint64 kDrainCapacity = 4096;
// Upper bound of a buffer's frame count; anything larger is no captured buffer.
constexpr qint64 kMaxFrames = qint64(1) << 30;

// Averages the channels of one buffer into `mono` (frames values, 1.0 = full scale).
template<typename Sample> void mixToMono(const AudioBufferView &buffer, float scale, std::vector<float> &mono)
{
    const auto frames = size_t(buffer.frames);
    const int channels = buffer.format.channels;
    mono.resize(frames);
    const float gain = scale / float(channels);
    if (buffer.format.interleaved) {
        const auto *in = static_cast<const Sample *>(buffer.planes[0]);
        if (channels == 1) {
            for (size_t i = 0; i < frames; ++i)
                mono[i] = float(in[i]) * gain;
            return;
        }
        for (size_t i = 0; i < frames; ++i) {
            float sum = 0;
            const Sample *frame = in + i * size_t(channels);
            for (int c = 0; c < channels; ++c)
                sum += float(frame[c]);
            mono[i] = sum * gain;
        }
        return;
    }
    const auto *first = static_cast<const Sample *>(buffer.planes[0]);
    for (size_t i = 0; i < frames; ++i)
        mono[i] = float(first[i]);
    for (int c = 1; c < channels; ++c) {
        const auto *plane = static_cast<const Sample *>(buffer.planes[size_t(c)]);
        for (size_t i = 0; i < frames; ++i)
            mono[i] += float(plane[i]);
    }
    for (size_t i = 0; i < frames; ++i)
        mono[i] *= gain;
}

bool isReadable(const AudioBufferView &buffer)
{
    const AudioFormat &format = buffer.format;
    if (!format.isValid() || !std::isfinite(format.sampleRate) || buffer.frames <= 0 ||
        buffer.frames > kMaxFrames)
        return false;
    if (qsizetype(buffer.planes.size()) < format.planeCount())
        return false;
    return std::all_of(buffer.planes.begin(), buffer.planes.begin() + format.planeCount(),
                       [](const void *plane) { return plane != nullptr; });
}

} // namespace

// The streaming resampler of one input format. Without a rate change it passes samples through.
struct AudioFormatConverter::Resampler
{
    soxr_t soxr = nullptr;

    ~Resampler()
    {
        if (soxr != nullptr)
            soxr_delete(soxr);
    }

    static std::unique_ptr<Resampler> make(double inputRate, double outputRate)
    {
        auto resampler = std::make_unique<Resampler>();
        if (inputRate == outputRate)
            return resampler;
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        // Linear phase with the smallest transform blocks. Small blocks keep the output in step
        // with the input (with the defaults a 10 ms buffer gave nothing two times in three and
        // about 21 ms were held back); at 2^8 about 11 ms stay inside on average at 48 kHz (15 at
        // most), 32 ms at 8 kHz. Minimum phase would give each buffer its exact share, but what
        // reaches the speech service is whole 100 ms frames, and a sound waits for its frame as
        // long or longer with it at the usual device rates (71 ms on average against 66.5 at
        // 48 kHz, 71 against 69 at 44.1 kHz); it gains 7 ms only at 8 kHz (81 against 88), at
        // nine times the CPU (bench/audio: BM_PhaseTradeoff, BM_Soxr48kMono).
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_LINEAR_PHASE);
        soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        runtime.log2_min_dft_size = kLog2DftSize;
        runtime.log2_large_dft_size = kLog2DftSize;
        resampler->soxr = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, &runtime);
        if (error != nullptr || resampler->soxr == nullptr)
            return nullptr;
        return resampler;
    }

    // Feeds all of `in` and collects what the resampler releases into `out` (resized to fit). An
    // empty `in` with `drain` set takes out what the resampler still holds, and ends its stream.
    bool process(const std::vector<float> &in, qint64 capacity, std::vector<float> &out, bool drain = false)
    {
        if (soxr == nullptr) {
            out = in;
            return true;
        }
        if (drain) {
            out.resize(size_t(capacity));
            size_t produced = 0;
            for (;;) {
                size_t outDone = 0;
                if (soxr_process(soxr, nullptr, 0, nullptr, out.data() + produced, out.size() - produced,
                                 &outDone) != nullptr)
                    return false;
                produced += outDone;
                if (produced < out.size())
                    break;
                out.resize(out.size() * 2);
            }
            out.resize(produced);
            return true;
        }
        out.resize(size_t(capacity));
        size_t consumed = 0;
        size_t produced = 0;
        for (;;) {
            size_t inDone = 0;
            size_t outDone = 0;
            const soxr_error_t error = soxr_process(soxr, in.data() + consumed, in.size() - consumed, &inDone,
                                                    out.data() + produced, out.size() - produced, &outDone);
            if (error != nullptr)
                return false;
            consumed += inDone;
            produced += outDone;
            // Done when the input is used up and the output had room to spare; otherwise the
            // resampler holds more for us.
            if (consumed >= in.size() && produced < out.size())
                break;
            if (produced == out.size())
                out.resize(out.size() + out.size() / 2 + size_t(kCapacitySlack));
            else if (inDone == 0 && outDone == 0)
                break;
        }
        out.resize(produced);
        return true;
    }
};

AudioFormatConverter::AudioFormatConverter() = default;
AudioFormatConverter::~AudioFormatConverter() = default;

qint64 AudioFormatConverter::outputCapacity(qint64 frames, double sampleRate)
{
    if (frames <= 0 || !(sampleRate > 0))
        return kCapacitySlack;
    const double exact = std::ceil(double(frames) * AudioFormat::speech().sampleRate / sampleRate);
    return qint64(std::min(exact, double(kMaxFrames))) + kCapacitySlack;
}

std::optional<AudioBuffer> AudioFormatConverter::convert(const AudioBufferView &buffer)
{
    std::lock_guard guard(m_lock);
    if (!isReadable(buffer))
        return std::nullopt;
    if (buffer.format == m_target)
        return AudioBuffer::copyOf(buffer);

    if (!m_converter || !m_sourceFormat || *m_sourceFormat != buffer.format) {
        // A new input format starts a new resampler; the old one's state belongs to the old format.
        // When making one failed, the next buffer tries again.
        m_converter = Resampler::make(buffer.format.sampleRate, m_target.sampleRate);
        m_sourceFormat = buffer.format;
    }
    if (!m_converter)
        return std::nullopt;

    if (buffer.format.sampleType == SampleType::int16)
        mixToMono<qint16>(buffer, 1.0f / kInt16Scale, m_mono);
    else
        mixToMono<float>(buffer, 1.0f, m_mono);

    if (!m_converter->process(m_mono, outputCapacity(buffer.frames, buffer.format.sampleRate), m_resampled))
        return std::nullopt;
    return resampledBuffer();
}

std::optional<AudioBuffer> AudioFormatConverter::flush()
{
    std::lock_guard guard(m_lock);
    // The resampler is done with its stream either way: the next buffer starts a fresh one.
    const std::unique_ptr<Resampler> resampler = std::move(m_converter);
    m_sourceFormat.reset();
    if (!resampler || !resampler->process({}, kDrainCapacity, m_resampled, true))
        return std::nullopt;
    return resampledBuffer();
}

std::optional<AudioBuffer> AudioFormatConverter::resampledBuffer() const
{
    if (m_resampled.empty())
        return std::nullopt;

    AudioBuffer out(m_target, qint64(m_resampled.size()));
    auto *samples = reinterpret_cast<qint16 *>(out.plane(0));
    for (size_t i = 0; i < m_resampled.size(); ++i) {
        const float scaled = m_resampled[i] * kInt16Scale;
        // NaN from a broken float source becomes silence rather than undefined behaviour.
        const float clamped = std::isnan(scaled) ? 0.0f : std::clamp(scaled, -32768.0f, 32767.0f);
        samples[i] = qint16(std::lrint(clamped));
    }
    return out;
}

} // namespace daloro

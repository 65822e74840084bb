#pragma once

#include "core/Result.h"
#include "voice/VoiceError.h"
#include "voice/VoiceWindowModel.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace daloro {

// Our own speaker embedding, made from signal processing alone (no speaker network can be had on
// this platform): 25 ms frames every 10 ms, pre-emphasis and a Hamming window, a real FFT, 40
// log-mel bands from 80 to 7600 Hz, cepstra 1–24 (the DCT of the bands without c0, so a change of
// gain changes nothing), silent frames gated away by energy, then the mean and the standard
// deviation of each cepstrum over the voiced frames. Those 48 statistics are standardised by the
// constants of the model file (a mean and a scale per statistic, fitted on synthetic voices by
// tools/voice-calibration) and scaled to unit length.
//
// The constants file is the "model": it names its family with a version, and the loader accepts
// only kFamily. Any change of this pipeline or of the constants bumps the version, because saved
// prints of another version would give finite but meaningless distances; the saved-voice store
// drops samples of another family when it adds a new one.
class LogMelVoiceModel final : public VoiceWindowModel
{
public:
    static constexpr auto kFamily = "daloro-logmel-2";
    static constexpr int kSampleRate = 16000;
    static constexpr int kFrameLength = 400; // 25 ms
    static constexpr int kHop = 160;         // 10 ms
    static constexpr int kFftSize = 512;
    static constexpr int kMelBands = 40;
    static constexpr int kCepstra = 24;
    static constexpr int kDimension = 2 * kCepstra;
    // A frame is voiced when its energy is within this many dB of the loudest frame and above the
    // absolute floor; fewer voiced frames than kMinimumVoicedFrames give no statistics.
    static constexpr double kGateBelowLoudestDb = 30.0;
    static constexpr double kGateFloorDbfs = -55.0;
    static constexpr int kMinimumVoicedFrames = 20;
    // The model file is small; anything bigger is not ours.
    static constexpr qint64 kMaxFileBytes = 64 * 1024;
    // The file compiled into the program.
    static constexpr auto kBuiltInPath = ":/daloro/voice/voice-model.json";

    struct Constants
    {
        std::vector<float> mean;
        std::vector<float> scale;
    };

    explicit LogMelVoiceModel(Constants constants);
    ~LogMelVoiceModel() override;

    // Reads and checks a model file: missing, damaged (size, JSON, dimensions, non-finite
    // numbers, a scale that is all zero) or of another family are each their own error.
    static Result<std::shared_ptr<LogMelVoiceModel>, VoiceError> load(const QString &path);
    static Result<std::shared_ptr<LogMelVoiceModel>, VoiceError> parse(const QByteArray &bytes);
    // The file text of a model with these constants (what the calibration program writes).
    static QByteArray serialize(const Constants &constants);

    [[nodiscard]] QString family() const override;
    // The standardised, unit-length statistics; a window without enough voiced frames gives the
    // zero vector, which the embedder's validity check turns into an unusable print.
    [[nodiscard]] Result<std::vector<float>, VoiceError>
    embedWindow(std::span<const float> samples) const override;

    // The raw statistics (before standardisation), none without enough voiced frames. Used by
    // the calibration program to fit the constants. Thread-safe.
    [[nodiscard]] static std::optional<std::vector<float>> statistics(std::span<const float> samples);

private:
    Constants m_constants;
};

} // namespace daloro

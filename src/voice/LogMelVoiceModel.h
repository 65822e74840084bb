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

// The steps of the front end, each of which can be left out so that the calibration program
// can measure what it buys. The defaults are the shipped model.
struct LogMelFrontEnd
{
    // Percentile of a band's frame energies taken as its noise floor.
    double floorPercentile = 0.10;
    // Take the floor, times this, off every frame (0: no subtraction).
    double subtractFloor = 2.0;
    // Floor what is left this many dB below the clip's mean speech level per band (0: no
    // floor-relative mask).
    double maskBelowSpeechDb = 10.0;
    // A speech frame stands out of the noise floor by this many dB (0: no selection by the
    // floor, only the gates above).
    double speechAboveFloorDb = 1.5;
    // Subtract the clip's mean cepstrum before the statistics (cepstral mean normalisation;
    // the means are then zero and only spreads remain).
    bool normaliseMean = false;
    // Statistics of the deltas (measured: they bought nothing on top of the rest, so the shipped
    // model leaves them out and their statistics are zero).
    bool deltas = false;
    bool operator==(const LogMelFrontEnd &) const = default;
};

// Our own speaker embedding, made from signal processing alone (no speaker network can be had on
// this platform): 25 ms frames every 10 ms, pre-emphasis and a Hamming window, a real FFT and 40
// mel bands from 80 to 7600 Hz. Rooms are noisy, so before anything is measured the clip's own
// noise floor is estimated per band (a low percentile of that band over the clip: the pauses),
// taken off every frame (spectral subtraction), and what is left is floored a fixed distance below
// the clip's speech level, so that a clean clip and a noisy one see the same bottom of the
// spectrum. Only frames that stand out of the floor count as speech. Cepstra 1–24 of those frames
// (the DCT of the log bands without c0, so gain changes nothing) give three statistics each: the
// mean, the standard deviation and the standard deviation of the frame-to-frame change (deltas;
// zero in the shipped model, see LogMelFrontEnd), 72 numbers in all. They are standardised by the
// constants of the model file (a mean and a weight per statistic, fitted on synthetic voices in
// many conditions by tools/voice-calibration), then projected away from the directions in which one
// voice varies most across sentences and rooms (noise, telephone line, pace: a nuisance projection
// fitted the same way), scaled to unit length, and given one constant component (the offset) before
// the final scaling to unit length: for two unit vectors that component turns a cosine distance d
// into d / (1 + offset²), which is how the calibration places the voice thresholds on the distances
// of this model.
//
// The constants file is the "model": it names its family with a version, and the loader accepts
// only kFamily. Any change of this pipeline or of the constants bumps the version, because saved
// prints of another version would give finite but meaningless distances; the saved-voice store
// compares prints only within one family and re-makes older ones from saved clips.
class LogMelVoiceModel final : public VoiceWindowModel
{
public:
    static constexpr auto kFamily = "daloro-logmel-3";
    static constexpr int kSampleRate = 16000;
    static constexpr int kFrameLength = 400; // 25 ms
    static constexpr int kHop = 160;         // 10 ms
    static constexpr int kFftSize = 512;
    static constexpr int kMelBands = 40;
    static constexpr int kCepstra = 24;
    static constexpr int kStatistics = 3 * kCepstra;
    // The length of a print: the standardised statistics and the offset component.
    static constexpr int kDimension = kStatistics + 1;
    // A frame is speech when its energy is within this many dB of the loudest frame, above the
    // absolute floor, and (where the clip has a measurable noise floor) stands out of it by
    // Options::speechAboveFloorDb; fewer such frames than kMinimumVoicedFrames give no statistics.
    static constexpr double kGateBelowLoudestDb = 40.0;
    static constexpr double kGateFloorDbfs = -55.0;
    static constexpr int kMinimumVoicedFrames = 20;
    // The model file is small; anything bigger is not ours.
    static constexpr qint64 kMaxFileBytes = 256 * 1024;
    // The file compiled into the program.
    static constexpr auto kBuiltInPath = ":/daloro/voice/voice-model.json";

    using Options = LogMelFrontEnd;

    struct Constants
    {
        // kStatistics each.
        std::vector<float> mean;
        std::vector<float> scale;
        float offset = 0;
        // Row-major kStatistics × kStatistics, applied after the weights; empty: none.
        std::vector<float> projection = {};
    };

    explicit LogMelVoiceModel(Constants constants, Options options = {});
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

    // The raw statistics (before standardisation), none without enough speech frames. Used by
    // the calibration program to fit the constants. Thread-safe.
    [[nodiscard]] static std::optional<std::vector<float>> statistics(std::span<const float> samples,
                                                                      const Options &options = {});
    // The print of raw statistics under these constants: standardised, unit length, the offset
    // appended, unit length again (the zero vector when nothing is left).
    [[nodiscard]] static std::vector<float> standardise(std::span<const float> stats,
                                                        const Constants &constants);

private:
    Constants m_constants;
    Options m_options;
};

} // namespace daloro

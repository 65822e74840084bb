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
    // The narrow-band part of the print (false: its statistics are zero).
    bool narrowPart = true;
    // The pitch statistics of the narrow-band part (false: zero).
    bool pitch = true;
    // The cepstral statistics of the full-band part (false: zero). A model whose full part weighs
    // nothing leaves them out.
    bool fullPart = true;
    // Whether a clip with nothing above the telephone band loses its full-band part (measured: with
    // the full part weighed down it bought nothing, so every clip keeps it).
    bool detectNarrowBand = false;
    bool operator==(const LogMelFrontEnd &) const = default;
};

// Our own speaker embedding, made from signal processing alone (no speaker network can be had on
// this platform): 25 ms frames every 10 ms, pre-emphasis and a Hamming window, a real FFT, and two
// banks of mel bands over the same spectrum: 40 bands from 80 to 7600 Hz (the full band) and
// kNarrowBands from 350 to 3300 Hz (the band a telephone line keeps). Rooms are noisy, so before
// anything is measured the clip's own noise floor is estimated per band (a low percentile of that
// band over the clip: the pauses), taken off every frame (spectral subtraction), and what is left
// is floored a fixed distance below the clip's speech level, so that a clean clip and a noisy one
// see the same bottom of the spectrum. Only frames that stand out of the floor count as speech.
// The cepstra of those frames (the DCT of each bank's log bands without c0, so gain changes
// nothing) give three statistics each: the mean, the standard deviation and the standard deviation
// of the frame-to-frame change (deltas; zero in the shipped model, see LogMelFrontEnd). The pitch of
// the voiced speech frames (the peak of each frame's autocorrelation, taken from the same spectrum
// and divided by the window's own) adds its mean and spread.
//
// A print has two parts. The full-band part comes from the first bank; the narrow-band part from
// the second, with the pitch. Each part's statistics are standardised by the constants of the model
// file (a mean and a weight per statistic, fitted on synthetic voices in many conditions by
// tools/voice-calibration), projected away from the directions in which one voice varies most
// across sentences and rooms (noise, telephone line, pace: a nuisance projection fitted the same
// way) and scaled to unit length; the full part is then weighted by Constants::fullWeight against
// the narrow part's 1. A telephone line keeps only the narrow band, so a voice heard on one and
// saved from a clean microphone agree mostly in the narrow part: the calibration weighs the full
// part down so that the distance between them stays within the thresholds while strangers on clean
// lines are still told apart by it. One constant component (the offset) comes last, before the
// final scaling to unit length: for two unit vectors it turns a cosine distance d into
// d / (1 + offset²), which is how the calibration places the voice thresholds on the distances of
// this model.
//
// The constants file is the "model": it names its family with a version, and the loader accepts
// only kFamily. Any change of this pipeline or of the constants bumps the version, because saved
// prints of another version would give finite but meaningless distances; the saved-voice store
// compares prints only within one family and re-makes older ones from saved clips.
class LogMelVoiceModel final : public VoiceWindowModel
{
public:
    static constexpr auto kFamily = "daloro-logmel-4";
    static constexpr int kSampleRate = 16000;
    static constexpr int kFrameLength = 400; // 25 ms
    static constexpr int kHop = 160;         // 10 ms
    static constexpr int kFftSize = 512;
    static constexpr int kMelBands = 40;
    static constexpr int kCepstra = 24;
    static constexpr int kNarrowBands = 32;
    static constexpr int kNarrowCepstra = 20;
    // Statistics of the full-band part, then of the narrow-band part.
    static constexpr int kFullStatistics = 3 * kCepstra;
    // The narrow part ends with the mean and the spread of the voiced frames' log pitch: a voice's
    // pitch survives a telephone line (its harmonics do, even where the fundamental is cut).
    static constexpr int kNarrowStatistics = 3 * kNarrowCepstra + 2;
    // Pitch is looked for from 80 to 400 Hz; a frame is voiced when its normalised autocorrelation
    // peaks above kVoicedPeak there.
    static constexpr double kLowestPitchHz = 80.0;
    static constexpr double kHighestPitchHz = 400.0;
    static constexpr double kVoicedPeak = 0.45;
    static constexpr int kStatistics = kFullStatistics + kNarrowStatistics;
    // The length of a print: both parts and the offset component.
    static constexpr int kDimension = kStatistics + 1;
    // A clip is narrow-band when, over its speech frames, the spectrum above kNarrowBandAboveHz
    // holds less than this many dB of the power inside the telephone band.
    static constexpr double kNarrowBandAboveHz = 4000.0;
    static constexpr double kNarrowBandBelowDb = 40.0;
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
        // kStatistics each: the full part's, then the narrow part's.
        std::vector<float> mean;
        std::vector<float> scale;
        float offset = 0;
        // The full part's nuisance directions, each kFullStatistics long (orthonormal, in the
        // weighted space), one after another: what a print keeps is what is left after taking
        // them away. Empty: none.
        std::vector<float> nuisance = {};
        // The same for the narrow part, each direction kNarrowStatistics long.
        std::vector<float> narrowNuisance = {};
        // The length of the full part beside the narrow part's 1 (0: narrow-band prints only).
        float fullWeight = 1;
    };

    // The raw statistics of a clip: kStatistics numbers, and whether it is narrow-band.
    struct Statistics
    {
        std::vector<float> values;
        bool narrowBand = false;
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
    // The standardised, unit-length print; a window without enough voiced frames gives the zero
    // vector, which the embedder's validity check turns into an unusable print.
    [[nodiscard]] Result<std::vector<float>, VoiceError>
    embedWindow(std::span<const float> samples) const override;

    // The raw statistics (before standardisation), none without enough speech frames. Used by
    // the calibration program to fit the constants. Thread-safe.
    [[nodiscard]] static std::optional<Statistics> statistics(std::span<const float> samples,
                                                              const Options &options = {});
    // The print of raw statistics under these constants (the zero vector when nothing is left).
    [[nodiscard]] static std::vector<float> standardise(const Statistics &stats, const Constants &constants);

private:
    Constants m_constants;
    Options m_options;
};

} // namespace daloro

/*
 * Turns a window of audio samples into a voice print: a vector of fixed size, scaled to unit
 * length, or all zeros when nothing could be measured. The work has two stages. statistics()
 * measures the clip alone, frame by frame, and standardise() then applies the model's constants to
 * those measurements; embedWindow() runs one after the other. The constants come from a JSON file
 * through load() and parse(), which refuse wrong shapes so that the later arithmetic can index
 * without checks, and serialize() writes the same format. Filter banks and windows are built once
 * and shared read-only by all calls.
 */
#include "voice/LogMelVoiceModel.h"

#include <kissfft/kiss_fftr.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace daloro {

namespace {

// Each sample has 0.97 of the one before taken off, which weakens the low frequencies: a steady
// input of 1.0 drops to 0.03.
constexpr double kPreEmphasis = 0.97;
// A real transform of N samples has N/2 + 1 distinct bins, from 0 Hz up to and including half the
// sample rate.
constexpr int kBins = LogMelVoiceModel::kFftSize / 2 + 1;
constexpr double kBinHz = double(LogMelVoiceModel::kSampleRate) / LogMelVoiceModel::kFftSize;

double hzToMel(double hz)
{
    return 2595.0 * std::log10(1.0 + hz / 700.0);
}
double melToHz(double mel)
{
    // The inverse of hzToMel(): 700 Hz maps to 2595 · log10(2), about 781 mel, and 781 mel maps
    // back to about 700 Hz.
    return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0);
}

// One bank of triangular mel filters (as the first bin and the weights of each) with the DCT rows
// of its cepstra 1..cepstra.
struct Bank
{
    // weights[k] belongs to spectrum bin first + k, so only the bins under the triangle are
    // stored.
    struct Filter
    {
        int first = 0;
        std::vector<float> weights;
    };
    std::vector<Filter> filters;
    std::vector<std::vector<float>> dct;

    // The bands + 2 edges are evenly spaced in mel, not in Hz. Filter b rises from edge b to its
    // peak at edge b + 1 and falls to zero at edge b + 2, so each triangle starts at the peak of
    // the one before.
    Bank(int bands, int cepstra, double lowHz, double highHz)
        : filters(size_t(bands))
        , dct(size_t(cepstra), std::vector<float>(size_t(bands)))
    {
        std::vector<double> edges(size_t(bands) + 2);
        const double low = hzToMel(lowHz);
        const double high = hzToMel(highHz);
        for (int i = 0; i < bands + 2; ++i)
            edges[size_t(i)] = melToHz(low + (high - low) * i / (bands + 1));
        for (int b = 0; b < bands; ++b) {
            const double left = edges[size_t(b)], centre = edges[size_t(b) + 1], right = edges[size_t(b) + 2];
            Filter &filter = filters[size_t(b)];
            // Rounding up keeps the first bin from lying left of the triangle, where its weight
            // would be negative. A triangle so narrow that no bin falls in it gets no weights, and
            // its energy is then 0.
            filter.first = int(std::ceil(left / kBinHz));
            for (int k = filter.first; k < kBins && k * kBinHz < right; ++k) {
                const double hz = k * kBinHz;
                const double w =
                    hz <= centre ? (hz - left) / (centre - left) : (right - hz) / (right - centre);
                filter.weights.push_back(float(std::max(0.0, w)));
            }
        }
        // Row c holds the cosine of order c + 1, so the order 0 term, the overall level, is left
        // out: an amount added equally to every log band cancels in these sums.
        for (int c = 0; c < cepstra; ++c)
            for (int b = 0; b < bands; ++b)
                dct[size_t(c)][size_t(b)] =
                    float(std::sqrt(2.0 / bands) * std::cos(std::numbers::pi * (c + 1) * (b + 0.5) / bands));
    }

    [[nodiscard]] int bands() const { return int(filters.size()); }
    [[nodiscard]] int cepstra() const { return int(dct.size()); }
};

// The fixed parts of the pipeline, computed once.
struct Tables
{
    // A Hamming window, 0.08 at both ends and close to 1 in the middle.
    std::array<float, LogMelVoiceModel::kFrameLength> window{};
    Bank full{LogMelVoiceModel::kMelBands, LogMelVoiceModel::kCepstra, 80.0, 7600.0};
    Bank narrow{LogMelVoiceModel::kNarrowBands, LogMelVoiceModel::kNarrowCepstra, 350.0, 3300.0};
    // The telephone band and what lies above it, for telling a narrow-band clip.
    int bandFirst = int(std::ceil(300.0 / kBinHz));
    // Cut down while bandFirst is rounded up, so that both end bins lie within 300 to 3400 Hz.
    int bandLast = int(3400.0 / kBinHz);
    int aboveFirst = int(std::ceil(LogMelVoiceModel::kNarrowBandAboveHz / kBinHz));
    // The lags searched for pitch, and the window's own autocorrelation over them (normalised to 1
    // at lag 0), which a frame's is divided by so that longer lags are not favoured less.
    int shortestLag = int(LogMelVoiceModel::kSampleRate / LogMelVoiceModel::kHighestPitchHz);
    int longestLag = int(LogMelVoiceModel::kSampleRate / LogMelVoiceModel::kLowestPitchHz);
    std::vector<double> windowLag;

    Tables()
    {
        constexpr int n = LogMelVoiceModel::kFrameLength;
        for (int i = 0; i < n; ++i)
            window[size_t(i)] = float(0.54 - 0.46 * std::cos(2 * std::numbers::pi * i / (n - 1)));
        windowLag.resize(size_t(longestLag) + 2);
        for (size_t k = 0; k < windowLag.size(); ++k) {
            double sum = 0;
            for (size_t i = 0; i + k < size_t(n); ++i)
                sum += double(window[i]) * window[i + k];
            windowLag[k] = sum;
        }
        // Goes from the longest lag down so that entry 0 is divided last. Going up would turn it
        // into 1 first and leave the other lags unnormalised.
        for (size_t k = windowLag.size(); k-- > 0;)
            windowLag[k] /= windowLag[0];
    }
};

const Tables &tables()
{
    // The language guarantees that a local static is initialised once even when several threads
    // arrive together, and being const it can be read by all of them without a lock.
    static const Tables instance;
    return instance;
}

// The band energies of one bank, frame after frame (frames × bands).
struct BandEnergies
{
    // A reference, so the bank must outlive this object; statistics() passes the banks of the
    // static tables.
    const Bank &bank;
    std::vector<float> values;
};

// The statistics of one bank's cepstra over the speech frames, written to `out` (3 × cepstra:
// means, spreads, spreads of the deltas). The floor of each band is taken off every frame (times
// `subtract`) and what is left floored below the band's mean speech level.
void cepstralStatistics(const BandEnergies &energies, size_t frames, const std::vector<char> &speech,
                        int voiced, double subtract, const LogMelFrontEnd &options, std::span<float> out)
{
    // `voiced` must be the number of nonzero flags in `speech` and above 0, since the sums are
    // divided by it. `frames` must be at least 1.
    const Bank &bank = energies.bank;
    const int bands = bank.bands();
    const int cepstra = bank.cepstra();
    const auto at = [&](size_t f, int b) { return double(energies.values[f * size_t(bands) + size_t(b)]); };

    // The noise floor of each band: a low percentile of its energies over the clip, which falls in
    // the pauses between words.
    std::vector<double> floor(static_cast<size_t>(bands));
    {
        std::vector<float> column(frames);
        // The percentile is a fraction: 0.25 of 200 frames picks the value of rank 50, counted
        // from 0. The cap keeps a fraction of 1 inside the column.
        const size_t index = std::min(frames - 1, size_t(options.floorPercentile * double(frames)));
        for (int b = 0; b < bands; ++b) {
            for (size_t f = 0; f < frames; ++f)
                column[f] = float(at(f, b));
            // Only the element at `index` has to land in its sorted place, which is cheaper than a
            // full sort. The column is left reordered, so it is filled afresh for the next band.
            std::nth_element(column.begin(), column.begin() + qsizetype(index), column.end());
            floor[size_t(b)] = column[index];
        }
    }
    std::vector<double> mask(static_cast<size_t>(bands));
    for (int b = 0; b < bands; ++b) {
        double sum = 0;
        for (size_t f = 0; f < frames; ++f)
            if (speech[f])
                sum += std::max(0.0, at(f, b) - subtract * floor[size_t(b)]);
        // With 20 dB the mask is a hundredth of the band's mean speech energy above the floor. The
        // 1e-10 keeps the logarithm below finite when a band holds nothing at all.
        mask[size_t(b)] = options.maskBelowSpeechDb > 0
                              ? sum / voiced * std::pow(10.0, -options.maskBelowSpeechDb / 10) + 1e-10
                              : 1e-10;
    }

    // Cepstra of every frame (the deltas need the neighbours of speech frames too).
    std::vector<float> cepstrum(frames * static_cast<size_t>(cepstra));
    std::vector<float> logMel(static_cast<size_t>(bands));
    for (size_t f = 0; f < frames; ++f) {
        // The mask is added to the energy instead of replacing it below a limit, so quiet bands
        // flatten out gradually towards log(mask) and small leftovers of noise do not swing the
        // logarithm.
        for (int b = 0; b < bands; ++b)
            logMel[size_t(b)] =
                float(std::log(std::max(0.0, at(f, b) - subtract * floor[size_t(b)]) + mask[size_t(b)]));
        for (int c = 0; c < cepstra; ++c) {
            float sum = 0;
            const std::vector<float> &row = bank.dct[size_t(c)];
            for (int b = 0; b < bands; ++b)
                sum += row[size_t(b)] * logMel[size_t(b)];
            cepstrum[f * size_t(cepstra) + size_t(c)] = sum;
        }
    }

    const size_t n = static_cast<size_t>(cepstra);
    std::vector<double> sum(n), squares(n), deltaSum(n), deltaSquares(n);
    // Takes a signed index because the deltas reach before the first frame: at frame 0, i - 2 is
    // -2 and is clamped to 0. An unsigned index would wrap to a huge value and be clamped to the
    // last frame instead.
    const auto c_at = [&](qsizetype i, int c) {
        return double(cepstrum[size_t(std::clamp(i, qsizetype(0), qsizetype(frames) - 1)) * size_t(cepstra) +
                               size_t(c)]);
    };
    for (size_t f = 0; f < frames; ++f) {
        // Only speech frames are counted, but the delta of a speech frame may still read
        // neighbours that are not speech.
        if (!speech[f])
            continue;
        const qsizetype i = qsizetype(f);
        for (int c = 0; c < cepstra; ++c) {
            const double x = c_at(i, c);
            sum[size_t(c)] += x;
            squares[size_t(c)] += x * x;
            // The slope is in units per frame: a cepstrum rising by 1 each frame gives (2 + 2 · 4)
            // / 10 = 1.
            if (!options.deltas)
                continue;
            // The regression slope over two frames either side, the clip's edges repeated.
            const double delta =
                (c_at(i + 1, c) - c_at(i - 1, c) + 2.0 * (c_at(i + 2, c) - c_at(i - 2, c))) / 10.0;
            deltaSum[size_t(c)] += delta;
            deltaSquares[size_t(c)] += delta * delta;
        }
    }
    for (int c = 0; c < cepstra; ++c) {
        const double mean = sum[size_t(c)] / voiced;
        // The mean of the squares less the square of the mean. Rounding can push it slightly below
        // zero for a nearly constant value, and the square root would then be NaN.
        const double variance = std::max(0.0, squares[size_t(c)] / voiced - mean * mean);
        const double deltaMean = deltaSum[size_t(c)] / voiced;
        const double deltaVariance = std::max(0.0, deltaSquares[size_t(c)] / voiced - deltaMean * deltaMean);
        // Parts that are switched off are written as zeros, so each statistic keeps its position
        // and the model's constants still line up with it.
        out[size_t(c)] = options.normaliseMean ? 0.0f : float(mean);
        out[size_t(cepstra + c)] = float(std::sqrt(variance));
        out[size_t(2 * cepstra + c)] = options.deltas ? float(std::sqrt(deltaVariance)) : 0.0f;
    }
}

// One part of a print: the statistics standardised, projected away from the nuisance directions
// (orthonormal, one after another) and scaled to unit length; false when nothing is left.
bool standardisePart(std::span<const float> stats, std::span<const float> mean, std::span<const float> scale,
                     std::span<const float> nuisance, std::span<double> out)
{
    const size_t n = stats.size();
    // The scale multiplies, so it acts as an inverse spread, and a scale of 0 takes an entry out
    // of the comparison.
    for (size_t i = 0; i < n; ++i)
        out[i] = (double(stats[i]) - mean[i]) * scale[i];
    // `nuisance` holds the directions end to end, n numbers each; an empty one skips the loop. For
    // values (3, 4) and direction (1, 0), `along` is 3 and (0, 4) remains, which scales to (0, 1).
    // Subtracting `along` times the direction removes the component exactly only for directions of
    // unit length.
    for (size_t d = 0; d + n <= nuisance.size(); d += n) {
        double along = 0;
        for (size_t i = 0; i < n; ++i)
            along += double(nuisance[d + i]) * out[i];
        for (size_t i = 0; i < n; ++i)
            out[i] -= along * double(nuisance[d + i]);
    }
    double squares = 0;
    for (size_t i = 0; i < n; ++i)
        squares += out[i] * out[i];
    // Written as a negated comparison so that NaN is refused along with zero. On this return `out`
    // holds unscaled leftovers, which the caller has to clear.
    if (!(squares > 0) || !std::isfinite(squares))
        return false;
    const double norm = std::sqrt(squares);
    for (size_t i = 0; i < n; ++i)
        out[i] /= norm;
    return true;
}

// Reads a JSON array of numbers, or nothing if the value is not an array or an element is
// unusable. An empty array gives an empty vector, so the caller checks the length.
std::optional<std::vector<float>> numbers(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    std::vector<float> out;
    for (const QJsonValue &v : value.toArray()) {
        if (!v.isDouble())
            return std::nullopt;
        const double d = v.toDouble();
        // The bound lies well inside the range of float, so the narrowing below cannot overflow to
        // infinity.
        if (!std::isfinite(d) || std::fabs(d) > 1e30)
            return std::nullopt;
        out.push_back(float(d));
    }
    return out;
}

} // namespace

LogMelVoiceModel::LogMelVoiceModel(Constants constants, Options options)
    : m_constants(std::move(constants))
    , m_options(options)
{
    // With a weight of 0, standardise() ignores the full band, so measuring it would be wasted
    // work. This reads the member because the parameter has already been moved from.
    m_options.fullPart = m_options.fullPart && m_constants.fullWeight > 0;
}

LogMelVoiceModel::~LogMelVoiceModel() = default;

QString LogMelVoiceModel::family() const
{
    return QString::fromLatin1(kFamily);
}

Result<std::shared_ptr<LogMelVoiceModel>, VoiceError> LogMelVoiceModel::load(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links, so a link whose target is gone is reported as missing; a link to an
    // existing file is refused by the next check.
    if (!info.exists())
        return fail(VoiceError::modelMissing(path));
    if (info.isSymLink() || !info.isFile())
        return fail(VoiceError::modelDamaged(QStringLiteral("not a regular file")));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(VoiceError::modelDamaged(file.errorString()));
    // One byte beyond the limit is enough to tell a file that is too large from one of exactly the
    // limit, without reading all of it into memory.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return fail(VoiceError::modelDamaged(file.errorString()));
    if (bytes.size() > kMaxFileBytes)
        return fail(VoiceError::modelDamaged(QStringLiteral("file too large")));
    return parse(bytes);
}

Result<std::shared_ptr<LogMelVoiceModel>, VoiceError> LogMelVoiceModel::parse(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return fail(VoiceError::modelDamaged(QStringLiteral("not a JSON object")));
    const QJsonObject object = document.object();
    // The family is checked before the numbers, so that a model of another family is reported as
    // such and not as damaged for having other shapes.
    const QJsonValue family = object.value(QLatin1String("family"));
    if (!family.isString())
        return fail(VoiceError::modelDamaged(QStringLiteral("no model family")));
    if (family.toString() != QLatin1String(kFamily))
        return fail(VoiceError::modelOtherFamily(family.toString()));
    auto mean = numbers(object.value(QLatin1String("mean")));
    auto scale = numbers(object.value(QLatin1String("scale")));
    if (!mean || !scale || mean->size() != size_t(kStatistics) || scale->size() != size_t(kStatistics))
        return fail(VoiceError::modelDamaged(QStringLiteral("constants of the wrong shape")));
    // Single zero scales are allowed, but if all were zero every standardised part would vanish
    // and each print would be empty.
    bool anyScale = false;
    for (const float s : *scale) {
        if (s < 0)
            return fail(VoiceError::modelDamaged(QStringLiteral("a negative scale")));
        anyScale = anyScale || s > 0;
    }
    if (!anyScale)
        return fail(VoiceError::modelDamaged(QStringLiteral("every scale is zero")));
    // A missing key reads as undefined, which isDouble() refuses, so the offset and the full
    // band's weight are both required.
    const QJsonValue offset = object.value(QLatin1String("offset"));
    if (!offset.isDouble() || !std::isfinite(offset.toDouble()) || std::fabs(offset.toDouble()) > 1e3)
        return fail(VoiceError::modelDamaged(QStringLiteral("no offset")));
    // Zero is valid here and turns the full band off.
    const QJsonValue fullWeight = object.value(QLatin1String("fullWeight"));
    if (!fullWeight.isDouble() || !std::isfinite(fullWeight.toDouble()) || fullWeight.toDouble() < 0 ||
        fullWeight.toDouble() > 1e3)
        return fail(VoiceError::modelDamaged(QStringLiteral("no weight of the full band")));
    Constants constants{std::move(*mean), std::move(*scale), float(offset.toDouble())};
    constants.fullWeight = float(fullWeight.toDouble());
    // Both keys are optional: an absent one leaves its list empty and nothing is projected away. A
    // present one must hold whole directions, and no more of them than the space has dimensions.
    // For size 6, 12 numbers are two directions, while 13 and 42 are refused.
    for (const auto &[key, size, into] :
         {std::tuple{"nuisance", size_t(kFullStatistics), &constants.nuisance},
          std::tuple{"narrowNuisance", size_t(kNarrowStatistics), &constants.narrowNuisance}}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined())
            continue;
        auto read = numbers(value);
        if (!read || read->size() % size != 0 || read->size() > size * size)
            return fail(VoiceError::modelDamaged(QStringLiteral("nuisance directions of the wrong shape")));
        *into = std::move(*read);
    }
    return std::make_shared<LogMelVoiceModel>(std::move(constants));
}

// Writes the keys that parse() reads. Each float widens to double exactly, and empty nuisance
// lists are left out, which parse() reads back as empty.
QByteArray LogMelVoiceModel::serialize(const Constants &constants)
{
    const auto array = [](const std::vector<float> &values) {
        QJsonArray out;
        for (const float x : values)
            out.append(double(x));
        return out;
    };
    QJsonObject object;
    object.insert(QLatin1String("family"), QLatin1String(kFamily));
    object.insert(QLatin1String("mean"), array(constants.mean));
    object.insert(QLatin1String("scale"), array(constants.scale));
    object.insert(QLatin1String("offset"), double(constants.offset));
    object.insert(QLatin1String("fullWeight"), double(constants.fullWeight));
    if (!constants.nuisance.empty())
        object.insert(QLatin1String("nuisance"), array(constants.nuisance));
    if (!constants.narrowNuisance.empty())
        object.insert(QLatin1String("narrowNuisance"), array(constants.narrowNuisance));
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// Measures every frame first (band energies, level, pitch), because the choice of speech frames
// needs the loudest frame and the noise floor of the whole clip; the statistics are then taken
// over the chosen frames. Gives nothing for a clip shorter than one frame, for too few speech
// frames, or when no FFT state can be made.
std::optional<LogMelVoiceModel::Statistics> LogMelVoiceModel::statistics(std::span<const float> samples,
                                                                         const Options &options)
{
    const qsizetype count = qsizetype(samples.size());
    if (count < kFrameLength)
        return std::nullopt;
    const Tables &t = tables();
    // Only whole frames count. With a frame of 400 and a hop of 160, for instance, 1000 samples
    // give 1 + 600 / 160 = 4 frames, and the last 120 samples go unused.
    const size_t frames = size_t(1 + (count - kFrameLength) / kHop);

    // One FFT state per call: kissfft keeps scratch space in it, so it cannot be shared between
    // threads, and making one costs far less than the frames it serves.
    using Fft = std::unique_ptr<std::remove_pointer_t<kiss_fftr_cfg>, void (*)(void *)>;
    Fft fft(kiss_fftr_alloc(kFftSize, 0, nullptr, nullptr), &kiss_fft_free);
    Fft inverse(kiss_fftr_alloc(kFftSize, 1, nullptr, nullptr), &kiss_fft_free);
    if (!fft || !inverse)
        return std::nullopt;

    // The band energies of both banks for every frame, and each frame's power inside the telephone
    // band and above it.
    std::vector<float> energyDb(frames);
    BandEnergies full{t.full, std::vector<float>(frames * kMelBands)};
    BandEnergies narrow{t.narrow, std::vector<float>(frames * kNarrowBands)};
    std::vector<double> inBand(frames), above(frames);
    // The log2 pitch of every voiced frame, NaN for the others.
    std::vector<float> pitch(frames, std::numeric_limits<float>::quiet_NaN());
    // The frame loop writes just the first kFrameLength entries; any after them stay zero and pad
    // the frame to the transform's length.
    std::array<kiss_fft_scalar, kFftSize> input{};
    std::array<kiss_fft_cpx, kBins> spectrum{};
    std::array<float, kBins> power{};
    std::array<kiss_fft_cpx, kBins> powerSpectrum{};
    std::array<kiss_fft_scalar, kFftSize> lags{};
    for (size_t f = 0; f < frames; ++f) {
        const size_t start = f * kHop;
        double squares = 0;
        // Starts from the sample just before the frame, so that pre-emphasis gives the same result
        // wherever a frame begins. Only the clip's first frame has none and takes 0.
        float previous = start > 0 ? samples[start - 1] : 0.0f;
        for (int i = 0; i < kFrameLength; ++i) {
            const float x = samples[start + size_t(i)];
            squares += double(x) * x;
            input[size_t(i)] = float(x - kPreEmphasis * previous) * t.window[size_t(i)];
            previous = x;
        }
        // The level comes from the plain samples, before pre-emphasis and window. The 1e-12 puts
        // digital silence at -120 dB instead of minus infinity.
        energyDb[f] = float(10.0 * std::log10(squares / kFrameLength + 1e-12));
        kiss_fftr(fft.get(), input.data(), spectrum.data());
        for (int k = 0; k < kBins; ++k)
            power[size_t(k)] =
                spectrum[size_t(k)].r * spectrum[size_t(k)].r + spectrum[size_t(k)].i * spectrum[size_t(k)].i;
        for (auto *energies : {&full, &narrow}) {
            const int bands = energies->bank.bands();
            for (int b = 0; b < bands; ++b) {
                const Bank::Filter &filter = energies->bank.filters[size_t(b)];
                double energy = 0;
                for (size_t k = 0; k < filter.weights.size(); ++k)
                    energy += double(filter.weights[k]) * power[size_t(filter.first) + k];
                energies->values[f * size_t(bands) + size_t(b)] = float(energy);
            }
        }
        for (int k = t.bandFirst; k <= t.bandLast; ++k)
            inBand[f] += power[size_t(k)];
        for (int k = t.aboveFirst; k < kBins; ++k)
            above[f] += power[size_t(k)];
        if (options.pitch) {
            // The frame's autocorrelation is the inverse transform of its power spectrum.
            for (int k = 0; k < kBins; ++k)
                powerSpectrum[size_t(k)] = {power[size_t(k)], 0.0f};
            kiss_fftri(inverse.get(), powerSpectrum.data(), lags.data());
            // A silent frame has no energy at lag 0 to divide by, so its pitch stays NaN.
            if (lags[0] > 0) {
                double best = 0;
                int at = 0;
                for (int k = t.shortestLag; k <= t.longestLag; ++k) {
                    // Dividing by lag 0 removes the loudness, and with it the constant factor that
                    // kissfft leaves in an inverse transform.
                    const double r = lags[size_t(k)] / lags[0] / t.windowLag[size_t(k)];
                    // The strict comparison keeps the shorter of two equally good lags, that is
                    // the higher pitch.
                    if (r > best) {
                        best = r;
                        at = k;
                    }
                }
                // `at` is still 0 if no lag had a positive value; the threshold must not be
                // negative, or the division would meet that 0. Pitch is kept in octaves: at 16000
                // samples a second, a lag of 80 is 200 Hz, or about 7.64.
                if (best > kVoicedPeak)
                    pitch[f] = float(std::log2(double(kSampleRate) / at));
            }
        }
    }

    // Speech frames: loud enough, and standing out of the full band's floor. A clip in which too
    // few frames stand out has no floor that can be told from its sound (a steady tone, or speech
    // without a pause): it is taken whole, with nothing subtracted.
    double floorTotal = 0;
    {
        // The same percentile as in cepstralStatistics(), summed over the full bank. Each band
        // picks its own frame, so the total need not be that of a real frame.
        std::vector<float> column(frames);
        const size_t index = std::min(frames - 1, size_t(options.floorPercentile * double(frames)));
        for (int b = 0; b < kMelBands; ++b) {
            for (size_t f = 0; f < frames; ++f)
                column[f] = full.values[f * kMelBands + size_t(b)];
            std::nth_element(column.begin(), column.begin() + qsizetype(index), column.end());
            floorTotal += column[index];
        }
    }
    float loudest = -1e30f;
    for (const float e : energyDb)
        loudest = std::max(loudest, e);
    // The gate follows the clip's loudest frame but never drops below a fixed level. With a drop
    // of 30 dB and a fixed level of -60, a loudest frame of -20 gives a gate of -50, and one of
    // -40 gives -60, not -70.
    const float gate = float(std::max(double(loudest) - kGateBelowLoudestDb, kGateFloorDbfs));
    std::vector<char> speech(frames, 0);
    // Sets every flag in `speech` anew and returns how many are set, so a second call replaces the
    // first choice completely. At 0 dB or less, only the loudness gate decides.
    const auto select = [&](double aboveFloorDb) {
        int n = 0;
        // Decibels become a power ratio: 10 dB asks for ten times the floor's energy.
        const double needed = floorTotal * std::pow(10.0, aboveFloorDb / 10);
        for (size_t f = 0; f < frames; ++f) {
            double total = 0;
            for (int b = 0; b < kMelBands; ++b)
                total += full.values[f * kMelBands + size_t(b)];
            speech[f] = energyDb[f] >= gate && (aboveFloorDb <= 0 || total >= needed);
            n += speech[f];
        }
        return n;
    };
    int voiced = select(options.speechAboveFloorDb);
    bool useFloor = true;
    if (voiced < kMinimumVoicedFrames && options.speechAboveFloorDb > 0) {
        voiced = select(0);
        useFloor = false;
    }
    // Past this point `voiced` is at least the minimum, which is what lets cepstralStatistics()
    // divide by it.
    if (voiced < kMinimumVoicedFrames)
        return std::nullopt;

    // Starts as zeros, so a part that the options leave out reads as zeros at its usual positions.
    Statistics out{std::vector<float>(kStatistics, 0.0f)};
    const double subtract = useFloor ? options.subtractFloor : 0.0;
    if (options.fullPart)
        cepstralStatistics(full, frames, speech, voiced, subtract, options,
                           std::span(out.values).first(kFullStatistics));
    // Fills only the cepstral entries of the narrow part; the last two entries of the whole vector
    // are for the pitch.
    if (options.narrowPart)
        cepstralStatistics(narrow, frames, speech, voiced, subtract, options,
                           std::span(out.values).subspan(kFullStatistics, 3 * kNarrowCepstra));
    if (options.narrowPart && options.pitch) {
        // Too few voiced frames to tell: a typical voice's pitch (150 Hz) with a narrow spread.
        double sum = 0, squares = 0;
        int n = 0;
        // NaN is the one value that differs from itself, so this comparison passes over the frames
        // without a pitch.
        for (size_t f = 0; f < frames; ++f)
            if (speech[f] && pitch[f] == pitch[f]) {
                sum += pitch[f];
                squares += double(pitch[f]) * pitch[f];
                ++n;
            }
        const double mean = n >= kMinimumVoicedFrames / 2 ? sum / n : std::log2(150.0);
        const double spread =
            n >= kMinimumVoicedFrames / 2 ? std::sqrt(std::max(0.0, squares / n - mean * mean)) : 0.1;
        out.values[size_t(kStatistics - 2)] = float(mean);
        out.values[size_t(kStatistics - 1)] = float(spread);
    }
    if (options.detectNarrowBand) {
        // Compares the sums over speech frames only, so that noise in the pauses does not decide.
        // If the limit were 30 dB, the power above the band would have to be under a thousandth of
        // the power inside it. A clip with no power inside the band is not called narrow.
        double inside = 0, outside = 0;
        for (size_t f = 0; f < frames; ++f)
            if (speech[f]) {
                inside += inBand[f];
                outside += above[f];
            }
        out.narrowBand = inside > 0 && outside < inside * std::pow(10.0, -kNarrowBandBelowDb / 10);
    }
    return out;
}

// Scales the full and the narrow part to unit length separately, then joins them with their
// weights and the offset into one print of unit length. Inputs of the wrong size give an all-zero
// print.
std::vector<float> LogMelVoiceModel::standardise(const Statistics &stats, const Constants &constants)
{
    std::vector<float> print(kDimension, 0.0f);
    if (stats.values.size() != size_t(kStatistics) || constants.mean.size() != size_t(kStatistics) ||
        constants.scale.size() != size_t(kStatistics))
        return print;
    const std::span<const float> values(stats.values);
    const std::span<const float> mean(constants.mean);
    const std::span<const float> scale(constants.scale);
    std::array<double, kStatistics> parts{};
    const std::span<double> fullPart = std::span(parts).first(kFullStatistics);
    const std::span<double> narrowPart = std::span(parts).subspan(kFullStatistics);
    const bool hasNarrow =
        standardisePart(values.subspan(kFullStatistics), mean.subspan(kFullStatistics),
                        scale.subspan(kFullStatistics), constants.narrowNuisance, narrowPart);
    // The full part is dropped for a narrow-band clip, whose upper bands carry no voice; the print
    // then rests on the narrow part and the offset.
    const bool hasFull = !stats.narrowBand && constants.fullWeight > 0 &&
                         standardisePart(values.first(kFullStatistics), mean.first(kFullStatistics),
                                         scale.first(kFullStatistics), constants.nuisance, fullPart);
    // Clears what standardisePart() leaves behind when it fails, which would otherwise get into
    // the print unscaled.
    if (!hasFull)
        std::fill(fullPart.begin(), fullPart.end(), 0.0);
    if (!hasNarrow)
        std::fill(narrowPart.begin(), narrowPart.end(), 0.0);
    const double weight = hasFull ? double(constants.fullWeight) : 0.0;
    const double squares = weight * weight + (hasNarrow ? 1.0 : 0.0);
    // With neither part left the print stays all zero; going on would give one made of the offset
    // alone, and two such prints would match perfectly.
    if (!(squares > 0))
        return print;
    // Both parts have unit length, so the norm follows from the weights alone. With a full weight
    // of 2, a narrow part and an offset of 2 it is sqrt(4 + 1 + 4) = 3, and the three shares have
    // lengths 2/3, 1/3 and 2/3, whose squares add up to 1.
    const double offset = constants.offset;
    const double norm = std::sqrt(squares + offset * offset);
    for (int i = 0; i < kFullStatistics; ++i)
        print[size_t(i)] = float(weight * fullPart[size_t(i)] / norm);
    for (int i = 0; i < kNarrowStatistics; ++i)
        print[size_t(kFullStatistics + i)] = float(narrowPart[size_t(i)] / norm);
    // The offset takes the entry after the last statistic, so kDimension must be greater than
    // kStatistics. Being the same for all prints of one model, it adds a positive amount to the
    // dot product of any two unless it is 0.
    print[size_t(kStatistics)] = float(offset / norm);
    return print;
}

Result<std::vector<float>, VoiceError> LogMelVoiceModel::embedWindow(std::span<const float> samples) const
{
    // A window without enough speech is not an error: it yields the all-zero print, which callers
    // have to tell apart from a real one.
    const auto stats = statistics(samples, m_options);
    if (!stats)
        return std::vector<float>(kDimension, 0.0f);
    return standardise(*stats, m_constants);
}

} // namespace daloro

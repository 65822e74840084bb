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
#include <numbers>

namespace daloro {

namespace {

constexpr double kPreEmphasis = 0.97;
constexpr double kLowHz = 80.0;
constexpr double kHighHz = 7600.0;
constexpr int kBins = LogMelVoiceModel::kFftSize / 2 + 1;

double hzToMel(double hz)
{
    return 2595.0 * std::log10(1.0 + hz / 700.0);
}
double melToHz(double mel)
{
    return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0);
}

// The fixed parts of the pipeline, computed once: window, triangular mel filters (as the first
// bin and the weights of each), and the DCT rows of cepstra 1..kCepstra.
struct Tables
{
    std::array<float, LogMelVoiceModel::kFrameLength> window{};
    struct Filter
    {
        int first = 0;
        std::vector<float> weights;
    };
    std::array<Filter, LogMelVoiceModel::kMelBands> filters;
    std::array<std::array<float, LogMelVoiceModel::kMelBands>, LogMelVoiceModel::kCepstra> dct{};

    Tables()
    {
        constexpr int n = LogMelVoiceModel::kFrameLength;
        for (int i = 0; i < n; ++i)
            window[size_t(i)] = float(0.54 - 0.46 * std::cos(2 * std::numbers::pi * i / (n - 1)));

        constexpr int bands = LogMelVoiceModel::kMelBands;
        std::array<double, bands + 2> edges{};
        const double low = hzToMel(kLowHz);
        const double high = hzToMel(kHighHz);
        for (int i = 0; i < bands + 2; ++i)
            edges[size_t(i)] = melToHz(low + (high - low) * i / (bands + 1));
        const double binHz = double(LogMelVoiceModel::kSampleRate) / LogMelVoiceModel::kFftSize;
        for (int b = 0; b < bands; ++b) {
            const double left = edges[size_t(b)], centre = edges[size_t(b) + 1], right = edges[size_t(b) + 2];
            Filter &filter = filters[size_t(b)];
            filter.first = int(std::ceil(left / binHz));
            for (int k = filter.first; k < kBins && k * binHz < right; ++k) {
                const double hz = k * binHz;
                const double w =
                    hz <= centre ? (hz - left) / (centre - left) : (right - hz) / (right - centre);
                filter.weights.push_back(float(std::max(0.0, w)));
            }
        }
        for (int c = 0; c < LogMelVoiceModel::kCepstra; ++c)
            for (int b = 0; b < bands; ++b)
                dct[size_t(c)][size_t(b)] =
                    float(std::sqrt(2.0 / bands) * std::cos(std::numbers::pi * (c + 1) * (b + 0.5) / bands));
    }
};

const Tables &tables()
{
    static const Tables instance;
    return instance;
}

std::optional<std::vector<float>> numbers(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    std::vector<float> out;
    for (const QJsonValue &v : value.toArray()) {
        if (!v.isDouble())
            return std::nullopt;
        const double d = v.toDouble();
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
{}

LogMelVoiceModel::~LogMelVoiceModel() = default;

QString LogMelVoiceModel::family() const
{
    return QString::fromLatin1(kFamily);
}

Result<std::shared_ptr<LogMelVoiceModel>, VoiceError> LogMelVoiceModel::load(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return fail(VoiceError::modelMissing(path));
    if (info.isSymLink() || !info.isFile())
        return fail(VoiceError::modelDamaged(QStringLiteral("not a regular file")));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(VoiceError::modelDamaged(file.errorString()));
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
    const QJsonValue family = object.value(QLatin1String("family"));
    if (!family.isString())
        return fail(VoiceError::modelDamaged(QStringLiteral("no model family")));
    if (family.toString() != QLatin1String(kFamily))
        return fail(VoiceError::modelOtherFamily(family.toString()));
    auto mean = numbers(object.value(QLatin1String("mean")));
    auto scale = numbers(object.value(QLatin1String("scale")));
    if (!mean || !scale || mean->size() != size_t(kStatistics) || scale->size() != size_t(kStatistics))
        return fail(VoiceError::modelDamaged(QStringLiteral("constants of the wrong shape")));
    bool anyScale = false;
    for (const float s : *scale) {
        if (s < 0)
            return fail(VoiceError::modelDamaged(QStringLiteral("a negative scale")));
        anyScale = anyScale || s > 0;
    }
    if (!anyScale)
        return fail(VoiceError::modelDamaged(QStringLiteral("every scale is zero")));
    const QJsonValue offset = object.value(QLatin1String("offset"));
    if (!offset.isDouble() || !std::isfinite(offset.toDouble()) || std::fabs(offset.toDouble()) > 1e3)
        return fail(VoiceError::modelDamaged(QStringLiteral("no offset")));
    std::vector<float> projection;
    if (const QJsonValue value = object.value(QLatin1String("projection")); !value.isUndefined()) {
        auto read = numbers(value);
        if (!read || read->size() != size_t(kStatistics) * kStatistics)
            return fail(VoiceError::modelDamaged(QStringLiteral("a projection of the wrong shape")));
        projection = std::move(*read);
    }
    return std::make_shared<LogMelVoiceModel>(
        Constants{std::move(*mean), std::move(*scale), float(offset.toDouble()), std::move(projection)});
}

QByteArray LogMelVoiceModel::serialize(const Constants &constants)
{
    QJsonObject object;
    object.insert(QLatin1String("family"), QLatin1String(kFamily));
    QJsonArray mean, scale;
    for (const float x : constants.mean)
        mean.append(double(x));
    for (const float x : constants.scale)
        scale.append(double(x));
    object.insert(QLatin1String("mean"), mean);
    object.insert(QLatin1String("scale"), scale);
    object.insert(QLatin1String("offset"), double(constants.offset));
    if (!constants.projection.empty()) {
        QJsonArray projection;
        for (const float x : constants.projection)
            projection.append(double(x));
        object.insert(QLatin1String("projection"), projection);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

std::optional<std::vector<float>> LogMelVoiceModel::statistics(std::span<const float> samples,
                                                               const Options &options)
{
    const qsizetype count = qsizetype(samples.size());
    if (count < kFrameLength)
        return std::nullopt;
    const Tables &t = tables();
    const size_t frames = size_t(1 + (count - kFrameLength) / kHop);

    // One FFT state per call: kissfft keeps scratch space in it, so it cannot be shared between
    // threads, and making one costs far less than the frames it serves.
    std::unique_ptr<std::remove_pointer_t<kiss_fftr_cfg>, void (*)(void *)> fft(
        kiss_fftr_alloc(kFftSize, 0, nullptr, nullptr), &kiss_fft_free);
    if (!fft)
        return std::nullopt;

    // The mel band energies of every frame, frame after frame.
    std::vector<float> energyDb(frames);
    std::vector<float> bands(frames * kMelBands);
    std::array<kiss_fft_scalar, kFftSize> input{};
    std::array<kiss_fft_cpx, kBins> spectrum{};
    for (size_t f = 0; f < frames; ++f) {
        const size_t start = f * kHop;
        double squares = 0;
        float previous = start > 0 ? samples[start - 1] : 0.0f;
        for (int i = 0; i < kFrameLength; ++i) {
            const float x = samples[start + size_t(i)];
            squares += double(x) * x;
            input[size_t(i)] = float(x - kPreEmphasis * previous) * t.window[size_t(i)];
            previous = x;
        }
        energyDb[f] = float(10.0 * std::log10(squares / kFrameLength + 1e-12));
        kiss_fftr(fft.get(), input.data(), spectrum.data());
        for (int b = 0; b < kMelBands; ++b) {
            const Tables::Filter &filter = t.filters[size_t(b)];
            double energy = 0;
            for (size_t k = 0; k < filter.weights.size(); ++k) {
                const kiss_fft_cpx &c = spectrum[size_t(filter.first) + k];
                energy += filter.weights[k] * (double(c.r) * c.r + double(c.i) * c.i);
            }
            bands[f * kMelBands + size_t(b)] = float(energy);
        }
    }

    // The noise floor of each band: a low percentile of its energies over the clip, which falls in
    // the pauses between words.
    std::array<double, kMelBands> floor{};
    {
        std::vector<float> column(frames);
        const size_t at = std::min(frames - 1, size_t(options.floorPercentile * double(frames)));
        for (int b = 0; b < kMelBands; ++b) {
            for (size_t f = 0; f < frames; ++f)
                column[f] = bands[f * kMelBands + size_t(b)];
            std::nth_element(column.begin(), column.begin() + qsizetype(at), column.end());
            floor[size_t(b)] = column[at];
        }
    }
    double floorTotal = 0;
    for (const double x : floor)
        floorTotal += x;

    // Speech frames: loud enough, and standing out of the floor. A clip in which too few frames
    // stand out has no floor that can be told from its sound (a steady tone, or speech without a
    // pause): it is taken whole, with nothing subtracted.
    float loudest = -1e30f;
    for (const float e : energyDb)
        loudest = std::max(loudest, e);
    const float gate = float(std::max(double(loudest) - kGateBelowLoudestDb, kGateFloorDbfs));
    std::vector<char> speech(frames, 0);
    const auto select = [&](double above) {
        int n = 0;
        const double needed = floorTotal * std::pow(10.0, above / 10);
        for (size_t f = 0; f < frames; ++f) {
            double total = 0;
            for (int b = 0; b < kMelBands; ++b)
                total += bands[f * kMelBands + size_t(b)];
            speech[f] = energyDb[f] >= gate && (above <= 0 || total >= needed);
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
    if (voiced < kMinimumVoicedFrames)
        return std::nullopt;

    // Subtract the floor, then floor what is left below the mean speech level of each band.
    const double subtract = useFloor ? options.subtractFloor : 0.0;
    std::array<double, kMelBands> mask{};
    for (int b = 0; b < kMelBands; ++b) {
        double sum = 0;
        for (size_t f = 0; f < frames; ++f)
            if (speech[f])
                sum += std::max(0.0, double(bands[f * kMelBands + size_t(b)]) - subtract * floor[size_t(b)]);
        mask[size_t(b)] = options.maskBelowSpeechDb > 0
                              ? sum / voiced * std::pow(10.0, -options.maskBelowSpeechDb / 10) + 1e-10
                              : 1e-10;
    }

    // Cepstra of every frame (the deltas need the neighbours of speech frames too).
    std::vector<std::array<float, kCepstra>> cepstra(frames);
    std::array<float, kMelBands> logMel{};
    for (size_t f = 0; f < frames; ++f) {
        for (int b = 0; b < kMelBands; ++b) {
            const double left =
                std::max(0.0, double(bands[f * kMelBands + size_t(b)]) - subtract * floor[size_t(b)]);
            logMel[size_t(b)] = float(std::log(left + mask[size_t(b)]));
        }
        for (int c = 0; c < kCepstra; ++c) {
            float sum = 0;
            for (int b = 0; b < kMelBands; ++b)
                sum += t.dct[size_t(c)][size_t(b)] * logMel[size_t(b)];
            cepstra[f][size_t(c)] = sum;
        }
    }

    std::array<double, kCepstra> sum{}, squares{}, deltaSum{}, deltaSquares{};
    for (size_t f = 0; f < frames; ++f) {
        if (!speech[f])
            continue;
        // The regression slope over two frames either side, the clip's edges repeated.
        const auto at = [&](qsizetype i) -> const std::array<float, kCepstra> & {
            return cepstra[size_t(std::clamp(i, qsizetype(0), qsizetype(frames) - 1))];
        };
        const qsizetype i = qsizetype(f);
        for (int c = 0; c < kCepstra; ++c) {
            const double x = cepstra[f][size_t(c)];
            sum[size_t(c)] += x;
            squares[size_t(c)] += x * x;
            const double delta = (at(i + 1)[size_t(c)] - at(i - 1)[size_t(c)] +
                                  2.0 * (at(i + 2)[size_t(c)] - at(i - 2)[size_t(c)])) /
                                 10.0;
            deltaSum[size_t(c)] += delta;
            deltaSquares[size_t(c)] += delta * delta;
        }
    }
    std::vector<float> stats(kStatistics, 0.0f);
    for (int c = 0; c < kCepstra; ++c) {
        const double mean = sum[size_t(c)] / voiced;
        const double variance = std::max(0.0, squares[size_t(c)] / voiced - mean * mean);
        const double deltaMean = deltaSum[size_t(c)] / voiced;
        const double deltaVariance = std::max(0.0, deltaSquares[size_t(c)] / voiced - deltaMean * deltaMean);
        stats[size_t(c)] = options.normaliseMean ? 0.0f : float(mean);
        stats[size_t(kCepstra + c)] = float(std::sqrt(variance));
        stats[size_t(2 * kCepstra + c)] = options.deltas ? float(std::sqrt(deltaVariance)) : 0.0f;
    }
    return stats;
}

std::vector<float> LogMelVoiceModel::standardise(std::span<const float> stats, const Constants &constants)
{
    constexpr size_t n = kStatistics;
    std::vector<float> print(kDimension, 0.0f);
    if (stats.size() != n)
        return print;
    std::array<double, n> weighted{};
    for (size_t i = 0; i < n; ++i)
        weighted[i] = (double(stats[i]) - constants.mean[i]) * constants.scale[i];
    const bool project = constants.projection.size() == n * n;
    double squares = 0;
    for (size_t i = 0; i < n; ++i) {
        double y = weighted[i];
        if (project) {
            y = 0;
            const float *row = constants.projection.data() + i * n;
            for (size_t j = 0; j < n; ++j)
                y += double(row[j]) * weighted[j];
        }
        print[i] = float(y);
        squares += y * y;
    }
    if (!(squares > 0) || !std::isfinite(squares))
        return std::vector<float>(kDimension, 0.0f);
    const double offset = constants.offset;
    const double norm = std::sqrt(squares) * std::sqrt(1.0 + offset * offset);
    for (size_t i = 0; i < n; ++i)
        print[i] = float(print[i] / norm);
    print[n] = float(offset / std::sqrt(1.0 + offset * offset));
    return print;
}

Result<std::vector<float>, VoiceError> LogMelVoiceModel::embedWindow(std::span<const float> samples) const
{
    const auto stats = statistics(samples, m_options);
    if (!stats)
        return std::vector<float>(kDimension, 0.0f);
    return standardise(*stats, m_constants);
}

} // namespace daloro

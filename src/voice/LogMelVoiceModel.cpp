#include "voice/LogMelVoiceModel.h"

#include <kissfft/kiss_fftr.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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

LogMelVoiceModel::LogMelVoiceModel(Constants constants)
    : m_constants(std::move(constants))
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
    if (!mean || !scale || mean->size() != size_t(kDimension) || scale->size() != size_t(kDimension))
        return fail(VoiceError::modelDamaged(QStringLiteral("constants of the wrong shape")));
    bool anyScale = false;
    for (const float s : *scale) {
        if (s < 0)
            return fail(VoiceError::modelDamaged(QStringLiteral("a negative scale")));
        anyScale = anyScale || s > 0;
    }
    if (!anyScale)
        return fail(VoiceError::modelDamaged(QStringLiteral("every scale is zero")));
    return std::make_shared<LogMelVoiceModel>(Constants{std::move(*mean), std::move(*scale)});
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
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

std::optional<std::vector<float>> LogMelVoiceModel::statistics(std::span<const float> samples)
{
    const qsizetype count = qsizetype(samples.size());
    if (count < kFrameLength)
        return std::nullopt;
    const Tables &t = tables();
    const qsizetype frames = 1 + (count - kFrameLength) / kHop;

    // One FFT state per call: kissfft keeps scratch space in it, so it cannot be shared between
    // threads, and making one costs far less than the frames it serves.
    std::unique_ptr<std::remove_pointer_t<kiss_fftr_cfg>, void (*)(void *)> fft(
        kiss_fftr_alloc(kFftSize, 0, nullptr, nullptr), &kiss_fft_free);
    if (!fft)
        return std::nullopt;

    std::vector<float> energyDb(static_cast<size_t>(frames));
    std::vector<std::array<float, kCepstra>> cepstra(static_cast<size_t>(frames));
    std::array<kiss_fft_scalar, kFftSize> input{};
    std::array<kiss_fft_cpx, kBins> spectrum{};
    std::array<float, kMelBands> logMel{};
    for (qsizetype f = 0; f < frames; ++f) {
        const qsizetype start = f * kHop;
        double squares = 0;
        float previous = start > 0 ? samples[size_t(start - 1)] : 0.0f;
        for (int i = 0; i < kFrameLength; ++i) {
            const float x = samples[size_t(start + i)];
            squares += double(x) * x;
            input[size_t(i)] = float(x - kPreEmphasis * previous) * t.window[size_t(i)];
            previous = x;
        }
        energyDb[size_t(f)] = float(10.0 * std::log10(squares / kFrameLength + 1e-12));
        kiss_fftr(fft.get(), input.data(), spectrum.data());
        for (int b = 0; b < kMelBands; ++b) {
            const Tables::Filter &filter = t.filters[size_t(b)];
            double energy = 0;
            for (size_t k = 0; k < filter.weights.size(); ++k) {
                const kiss_fft_cpx &c = spectrum[size_t(filter.first) + k];
                energy += filter.weights[k] * (double(c.r) * c.r + double(c.i) * c.i);
            }
            logMel[size_t(b)] = float(std::log(energy + 1e-10));
        }
        for (int c = 0; c < kCepstra; ++c) {
            float sum = 0;
            for (int b = 0; b < kMelBands; ++b)
                sum += t.dct[size_t(c)][size_t(b)] * logMel[size_t(b)];
            cepstra[size_t(f)][size_t(c)] = sum;
        }
    }

    float loudest = -1e30f;
    for (const float e : energyDb)
        loudest = std::max(loudest, e);
    const float gate = float(std::max(double(loudest) - kGateBelowLoudestDb, kGateFloorDbfs));
    std::array<double, kCepstra> sum{}, squares{};
    int voiced = 0;
    for (qsizetype f = 0; f < frames; ++f) {
        if (!(energyDb[size_t(f)] >= gate))
            continue;
        ++voiced;
        for (int c = 0; c < kCepstra; ++c) {
            const double x = cepstra[size_t(f)][size_t(c)];
            sum[size_t(c)] += x;
            squares[size_t(c)] += x * x;
        }
    }
    if (voiced < kMinimumVoicedFrames)
        return std::nullopt;
    std::vector<float> stats(kDimension);
    for (int c = 0; c < kCepstra; ++c) {
        const double mean = sum[size_t(c)] / voiced;
        const double variance = std::max(0.0, squares[size_t(c)] / voiced - mean * mean);
        stats[size_t(c)] = float(mean);
        stats[size_t(kCepstra + c)] = float(std::sqrt(variance));
    }
    return stats;
}

Result<std::vector<float>, VoiceError> LogMelVoiceModel::embedWindow(std::span<const float> samples) const
{
    auto stats = statistics(samples);
    if (!stats)
        return std::vector<float>(kDimension, 0.0f);
    double squares = 0;
    for (int i = 0; i < kDimension; ++i) {
        float &x = (*stats)[size_t(i)];
        x = (x - m_constants.mean[size_t(i)]) * m_constants.scale[size_t(i)];
        squares += double(x) * x;
    }
    if (!(squares > 0) || !std::isfinite(squares))
        return std::vector<float>(kDimension, 0.0f);
    const float norm = float(std::sqrt(squares));
    for (float &x : *stats)
        x /= norm;
    return std::move(*stats);
}

} // namespace daloro

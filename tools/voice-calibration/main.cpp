// Fits the standardisation constants of the log-mel voice-print model on synthetic voices and
// reports, condition by condition, how the voice thresholds separate same-speaker from
// different-speaker prints.
//
// Input: the manifest the recipe writes (set, person, voice, condition, sentence number, 16 kHz mono
// WAV path, tab-separated). The "fit" voices saying even-numbered sentences fit the constants; the
// "report" voices saying odd-numbered sentences are reported, so no reported figure comes from a
// voice or a sentence the fit heard. Noise conditions are made here from the clean recordings with
// fixed seeds, so every run measures the same audio.
//
// Output: the model file, and the report on standard output.

#include "voice/LogMelVoiceModel.h"
#include "voice/VoiceClusterer.h"
#include "voice/VoicePrint.h"
#include "voice/VoicePrintEmbedder.h"
#include "voice/VoicePrintSums.h"
#include "voice/VoiceProfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

using namespace daloro;
using Print = VoicePrint::Print;
using Options = LogMelVoiceModel::Options;
using Constants = LogMelVoiceModel::Constants;

namespace {

constexpr qsizetype kRate = 16000;
constexpr float kJoin = VoiceClusterer::kLongJoin;
constexpr int kThreads = 3;

struct Recording
{
    QString set; // fit or report
    QString person;
    QString voice; // engine:voice; a person may have several
    QString condition;
    int sentence = 0;
    std::vector<float> samples;
};

std::vector<float> readWav(const QString &path)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    if (!file)
        return {};
    std::vector<float> samples;
    if (info.samplerate == kRate && info.channels == 1) {
        samples.resize(size_t(info.frames));
        samples.resize(size_t(sf_read_float(file, samples.data(), info.frames)));
    }
    sf_close(file);
    return samples;
}

// The speech part of a recording: from the first to the last sample above -40 dBFS.
std::vector<float> trimmed(const std::vector<float> &samples)
{
    const auto loud = [](float x) { return std::fabs(x) > 0.01f; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    if (first >= last)
        return {};
    return {first, last};
}

double power(std::span<const float> x)
{
    double sum = 0;
    for (const float v : x)
        sum += double(v) * v;
    return x.empty() ? 0 : sum / double(x.size());
}

// `noise` scaled to `snrDb` below the mean power of `speech` and added to it.
std::vector<float> mixed(const std::vector<float> &speech, const std::vector<float> &noise, double snrDb)
{
    const double gain = std::sqrt(power(speech) / std::pow(10.0, snrDb / 10) / std::max(power(noise), 1e-20));
    std::vector<float> out(speech.size());
    for (size_t i = 0; i < speech.size(); ++i)
        out[i] = speech[i] + float(gain * noise[i % noise.size()]);
    return out;
}

std::vector<float> whiteNoise(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0, 1);
    std::vector<float> out(n);
    for (float &x : out)
        x = normal(random);
    return out;
}

// Pink (1/f) noise: white noise through Paul Kellet's filter.
std::vector<float> pinkNoise(size_t n, unsigned seed)
{
    std::vector<float> out = whiteNoise(n, seed);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (float &x : out) {
        const double w = x;
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        x = float(b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362);
        b6 = w * 0.115926;
    }
    return out;
}

struct Print1
{
    const Recording *from = nullptr;
    QString condition;
    Print print;
};

// Same voice (different sentences), same person through another synthesiser, different people.
struct Distances
{
    std::vector<float> same;
    std::vector<float> crossSynth;
    std::vector<float> different;
};

void add(Distances &d, const Print1 &a, const Print1 &b)
{
    if (a.from->sentence == b.from->sentence)
        return; // the same words: a pair the clusterer never sees
    const float distance = VoicePrint::cosineDistance(a.print, b.print);
    if (a.from->person != b.from->person)
        d.different.push_back(distance);
    else if (a.from->voice == b.from->voice)
        d.same.push_back(distance);
    else
        d.crossSynth.push_back(distance);
}

Distances within(const std::vector<Print1> &prints)
{
    Distances d;
    for (size_t i = 0; i < prints.size(); ++i)
        for (size_t j = i + 1; j < prints.size(); ++j)
            add(d, prints[i], prints[j]);
    return d;
}

Distances across(const std::vector<Print1> &a, const std::vector<Print1> &b)
{
    Distances d;
    for (const Print1 &x : a)
        for (const Print1 &y : b)
            add(d, x, y);
    return d;
}

double rate(const std::vector<float> &values, float threshold, bool above)
{
    if (values.empty())
        return 0;
    const auto n = std::count_if(values.begin(), values.end(),
                                 [&](float v) { return above ? !(v <= threshold) : v <= threshold; });
    return double(n) / double(values.size());
}

// Equal-error rate and where it falls: the threshold where false accepts (different people at or
// below) and false rejects (the same voice above) are closest.
std::pair<double, float> equalError(const Distances &d)
{
    std::vector<float> same = d.same, different = d.different;
    std::sort(same.begin(), same.end(), VoicePrint::distanceLess);
    std::sort(different.begin(), different.end(), VoicePrint::distanceLess);
    double best = 2, eer = 1;
    float at = 0;
    for (float t = 0; t <= 2.0f; t += 0.0025f) {
        const double fa =
            double(std::upper_bound(different.begin(), different.end(), t) - different.begin()) /
            double(std::max<size_t>(1, different.size()));
        const double fr = 1 - double(std::upper_bound(same.begin(), same.end(), t) - same.begin()) /
                                  double(std::max<size_t>(1, same.size()));
        if (std::fabs(fa - fr) < best) {
            best = std::fabs(fa - fr);
            at = t;
            eer = (fa + fr) / 2;
        }
    }
    return {eer, at};
}

QString quantiles(std::vector<float> v)
{
    if (v.empty())
        return QStringLiteral("(none)");
    std::sort(v.begin(), v.end(), VoicePrint::distanceLess);
    const auto q = [&](double p) { return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1)))]; };
    return QStringLiteral("n=%1 p5 %2  median %3  p95 %4")
        .arg(v.size())
        .arg(q(0.05), 0, 'f', 3)
        .arg(q(0.5), 0, 'f', 3)
        .arg(q(0.95), 0, 'f', 3);
}

// Runs `f` over [0, n) on kThreads threads.
template<typename F> void parallel(size_t n, F f)
{
    std::vector<std::future<void>> running;
    for (int t = 0; t < kThreads; ++t)
        running.push_back(std::async(std::launch::async, [&, t] {
            for (size_t i = size_t(t); i < n; i += kThreads)
                f(i);
        }));
    for (auto &r : running)
        r.get();
}

// Every condition of a recording set: the recipe's files, and the noises made here.
struct Conditions
{
    std::map<QString, std::vector<Recording>> byCondition;
};

const QStringList kConditionOrder = {
    QStringLiteral("clean"),    QStringLiteral("white-25"), QStringLiteral("white-20"),
    QStringLiteral("white-15"), QStringLiteral("white-10"), QStringLiteral("pink-25"),
    QStringLiteral("pink-20"),  QStringLiteral("pink-15"),  QStringLiteral("pink-10"),
    QStringLiteral("babble"),   QStringLiteral("phone"),    QStringLiteral("slower"),
    QStringLiteral("faster"),   QStringLiteral("short-2s")};

Conditions conditionsOf(const std::vector<Recording> &recordings)
{
    Conditions c;
    std::vector<const Recording *> clean;
    for (const Recording &r : recordings) {
        c.byCondition[r.condition].push_back(r);
        if (r.condition == QLatin1String("clean"))
            clean.push_back(&r);
    }
    for (const Recording *r : clean) {
        const unsigned seed = unsigned(qHash(r->voice) ^ (r->sentence * 7919u));
        for (const int snr : {25, 20, 15, 10}) {
            Recording w = *r, p = *r;
            w.condition = QStringLiteral("white-%1").arg(snr);
            w.samples = mixed(r->samples, whiteNoise(r->samples.size(), seed + unsigned(snr)), snr);
            p.condition = QStringLiteral("pink-%1").arg(snr);
            p.samples = mixed(r->samples, pinkNoise(r->samples.size(), seed + 100u + unsigned(snr)), snr);
            c.byCondition[w.condition].push_back(std::move(w));
            c.byCondition[p.condition].push_back(std::move(p));
        }
        // Babble: three other people of the same set saying other sentences, 10 dB below.
        std::vector<float> babble(r->samples.size(), 0.0f);
        std::set<QString> used{r->person};
        for (const Recording *o : clean) {
            if (used.size() > 3)
                break;
            if (used.count(o->person) || o->sentence == r->sentence || o->samples.empty())
                continue;
            used.insert(o->person);
            const double g = 1 / std::sqrt(std::max(power(o->samples), 1e-20));
            for (size_t i = 0; i < babble.size(); ++i)
                babble[i] += float(g * o->samples[(i + 4000 * used.size()) % o->samples.size()]);
        }
        Recording b = *r;
        b.condition = QStringLiteral("babble");
        b.samples = mixed(r->samples, babble, 10);
        c.byCondition[b.condition].push_back(std::move(b));
        if (r->samples.size() >= size_t(2 * kRate)) {
            Recording s = *r;
            s.condition = QStringLiteral("short-2s");
            s.samples.resize(size_t(2 * kRate));
            c.byCondition[s.condition].push_back(std::move(s));
        }
    }
    return c;
}

// Raw statistics of every recording of a condition map, computed once per front end.
using Statistics = LogMelVoiceModel::Statistics;
using Stats = std::map<QString, std::vector<std::optional<Statistics>>>;

Stats statisticsOf(const Conditions &c, const Options &options)
{
    Stats out;
    for (const auto &[condition, list] : c.byCondition) {
        auto &stats = out[condition];
        stats.resize(list.size());
        parallel(list.size(),
                 [&](size_t i) { stats[i] = LogMelVoiceModel::statistics(list[i].samples, options); });
    }
    return out;
}

// Whether a recording is long enough for the condition: a long line is printed only from 2.5 s up;
// a short line is what it is.
bool printable(const QString &condition, const Recording &r)
{
    return condition == QLatin1String("short-2s") || r.samples.size() >= size_t(2.5 * kRate);
}

std::vector<Print1> printsOf(const Conditions &c, const Stats &stats, const QString &condition,
                             const Constants &constants, const std::function<bool(const Recording &)> &keep)
{
    std::vector<Print1> out;
    const auto found = c.byCondition.find(condition);
    if (found == c.byCondition.end())
        return out;
    const auto &list = found->second;
    const auto &s = stats.at(condition);
    for (size_t i = 0; i < list.size(); ++i) {
        if (!s[i] || !keep(list[i]) || !printable(condition, list[i]))
            continue;
        Print p = LogMelVoiceModel::standardise(*s[i], constants);
        if (VoicePrint::isValid(p))
            out.push_back({&list[i], condition, std::move(p)});
    }
    return out;
}

constexpr size_t kFull = LogMelVoiceModel::kFullStatistics;
constexpr size_t kNarrow = LogMelVoiceModel::kNarrowStatistics;
constexpr size_t kAll = LogMelVoiceModel::kStatistics;

// Whether statistic i of a recording takes part in the fit: the full part of a narrow-band line
// never reaches its print, so it says nothing about the full part's constants.
bool counts(const Statistics &s, size_t i)
{
    return i >= kFull || !s.narrowBand;
}

// The constants from raw statistics grouped by voice: each statistic centred on the mean of all,
// divided by its spread within a voice (across sentences and conditions) and weighted by a power
// of its between-voice to within-voice ratio.
struct Moments
{
    std::vector<double> mean, within, between;
};

Moments momentsOf(const std::map<QString, std::vector<Statistics>> &byVoice)
{
    Moments m{std::vector<double>(kAll, 0), std::vector<double>(kAll, 0), std::vector<double>(kAll, 0)};
    std::vector<double> total(kAll, 0), voices(kAll, 0);
    for (const auto &[voice, list] : byVoice)
        for (const Statistics &s : list)
            for (size_t i = 0; i < kAll; ++i)
                if (counts(s, i)) {
                    m.mean[i] += s.values[i];
                    total[i] += 1;
                }
    for (size_t i = 0; i < kAll; ++i)
        m.mean[i] /= std::max(1.0, total[i]);
    std::vector<double> centre(kAll), n(kAll);
    for (const auto &[voice, list] : byVoice) {
        std::fill(centre.begin(), centre.end(), 0.0);
        std::fill(n.begin(), n.end(), 0.0);
        for (const Statistics &s : list)
            for (size_t i = 0; i < kAll; ++i)
                if (counts(s, i)) {
                    centre[i] += s.values[i];
                    n[i] += 1;
                }
        for (size_t i = 0; i < kAll; ++i)
            if (n[i] > 0)
                centre[i] /= n[i];
        for (const Statistics &s : list)
            for (size_t i = 0; i < kAll; ++i)
                if (counts(s, i))
                    m.within[i] += (s.values[i] - centre[i]) * (s.values[i] - centre[i]);
        for (size_t i = 0; i < kAll; ++i)
            if (n[i] > 0) {
                m.between[i] += (centre[i] - m.mean[i]) * (centre[i] - m.mean[i]);
                voices[i] += 1;
            }
    }
    for (size_t i = 0; i < kAll; ++i) {
        m.within[i] /= std::max(1.0, total[i]);
        m.between[i] /= std::max(1.0, voices[i]);
    }
    return m;
}

Constants constantsOf(const Moments &m, double power)
{
    Constants c;
    for (size_t i = 0; i < m.mean.size(); ++i) {
        c.mean.push_back(float(m.mean[i]));
        if (m.within[i] < 1e-12) {
            c.scale.push_back(0); // a statistic this front end leaves out
            continue;
        }
        const double ratio = m.between[i] / m.within[i];
        c.scale.push_back(float(std::pow(ratio, power / 2) / std::sqrt(m.within[i])));
    }
    return c;
}

// Eigenvectors of a symmetric matrix, largest eigenvalue first (cyclic Jacobi rotations).
std::vector<std::vector<double>> eigenvectors(std::vector<std::vector<double>> a)
{
    const size_t n = a.size();
    std::vector<std::vector<double>> v(n, std::vector<double>(n, 0));
    for (size_t i = 0; i < n; ++i)
        v[i][i] = 1;
    for (int sweep = 0; sweep < 60; ++sweep) {
        double off = 0;
        for (size_t p = 0; p < n; ++p)
            for (size_t q = p + 1; q < n; ++q)
                off += a[p][q] * a[p][q];
        if (off < 1e-20)
            break;
        for (size_t p = 0; p < n; ++p)
            for (size_t q = p + 1; q < n; ++q) {
                if (std::fabs(a[p][q]) < 1e-30)
                    continue;
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (size_t k = 0; k < n; ++k) {
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (size_t k = 0; k < n; ++k) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (size_t k = 0; k < n; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
    }
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return a[x][x] > a[y][y]; });
    std::vector<std::vector<double>> out;
    for (const size_t i : order) {
        std::vector<double> column(n);
        for (size_t k = 0; k < n; ++k)
            column[k] = v[k][i];
        out.push_back(std::move(column));
    }
    return out;
}

// The directions in which one voice varies most (across sentences and conditions) in one part of
// the weighted space of `c` (statistics [first, first + size)), largest first.
std::vector<std::vector<double>> nuisanceOf(const std::map<QString, std::vector<Statistics>> &byVoice,
                                            const Constants &c, size_t first, size_t size)
{
    std::vector<std::vector<double>> scatter(size, std::vector<double>(size, 0));
    for (const auto &[voice, list] : byVoice) {
        std::vector<std::vector<double>> z;
        std::vector<double> centre(size, 0);
        for (const Statistics &s : list) {
            if (!counts(s, first))
                continue;
            std::vector<double> w(size);
            for (size_t i = 0; i < size; ++i)
                w[i] = (s.values[first + i] - c.mean[first + i]) * c.scale[first + i];
            z.push_back(std::move(w));
        }
        for (const auto &w : z)
            for (size_t i = 0; i < size; ++i)
                centre[i] += w[i] / double(z.size());
        for (auto &w : z) {
            for (size_t i = 0; i < size; ++i)
                w[i] -= centre[i];
            for (size_t i = 0; i < size; ++i)
                for (size_t j = 0; j < size; ++j)
                    scatter[i][j] += w[i] * w[j];
        }
    }
    return eigenvectors(scatter);
}

// The first `k` directions, one after another, as the model file keeps them.
std::vector<float> directionsOf(const std::vector<std::vector<double>> &nuisance, int k)
{
    std::vector<float> out;
    for (int d = 0; d < k && d < int(nuisance.size()); ++d)
        for (const double x : nuisance[size_t(d)])
            out.push_back(float(x));
    return out;
}

// The conditions the constants are fitted on (every kind, one noise level of each colour between
// the reported ones, so the fit sees noise without seeing the reported levels' exact audio).
const QStringList kFitConditions = {QStringLiteral("clean"),    QStringLiteral("white-20"),
                                    QStringLiteral("white-10"), QStringLiteral("pink-15"),
                                    QStringLiteral("babble"),   QStringLiteral("phone"),
                                    QStringLiteral("slower"),   QStringLiteral("faster")};

bool isNoise(const QString &condition)
{
    return condition.contains(QLatin1Char('-')) || condition == QLatin1String("babble");
}

std::map<QString, std::vector<Statistics>> groupByVoice(const Conditions &c, const Stats &stats,
                                                        const std::function<bool(const Recording &)> &keep)
{
    std::map<QString, std::vector<Statistics>> out;
    for (const QString &condition : kFitConditions) {
        const auto found = c.byCondition.find(condition);
        if (found == c.byCondition.end())
            continue;
        for (size_t i = 0; i < found->second.size(); ++i)
            if (stats.at(condition)[i] && keep(found->second[i]))
                out[found->second[i].voice].push_back(*stats.at(condition)[i]);
    }
    return out;
}

// The constants of a fit: weights, nuisance directions of each part, offset and the full part's
// weight.
struct Fit
{
    double power = 0;
    int removedFull = 0, removedNarrow = 0;
    float offset = 0, fullWeight = 1;
};

Constants fitted(const std::map<QString, std::vector<Statistics>> &byVoice, const Fit &f)
{
    Constants c = constantsOf(momentsOf(byVoice), f.power);
    c.nuisance = directionsOf(nuisanceOf(byVoice, c, 0, kFull), f.removedFull);
    c.narrowNuisance = directionsOf(nuisanceOf(byVoice, c, kFull, kNarrow), f.removedNarrow);
    c.offset = f.offset;
    c.fullWeight = f.fullWeight;
    return c;
}

// What the choices are judged by: the worst of the goals' ratios at the join threshold, each
// condition apart, within it and against clean lines: the same voice rejected (in noise against
// 10 %, elsewhere against 5 %), strangers accepted (against 5 %), and the equal-error rate of the
// mixed conditions (against 5 %).
struct Score
{
    double worst = 1e9;
    // The figure that sets `worst`, for the log.
    QString what;
    double noisyReject = 0, otherReject = 0, accept = 0, eer = 0;
    // The share of two-speaker meetings at 15 dB SNR that end with other than two voices.
    double meetings = 0;
};

// The two parts of one print under constants with a full weight of 1 and no offset, each scaled
// to unit length (empty when the print has none): every full weight and offset can then be scored
// from two dot products per pair.
struct Parts
{
    const Recording *from = nullptr;
    int condition = 0;
    std::vector<float> full, narrow;
};

std::vector<Parts> partsOf(const Conditions &c, const Stats &stats, Constants constants,
                           const std::function<bool(const Recording &)> &keep)
{
    constants.offset = 0;
    constants.fullWeight = 1;
    std::vector<Parts> out;
    for (qsizetype k = 0; k < kFitConditions.size(); ++k)
        for (Print1 &p : printsOf(c, stats, kFitConditions[k], constants, keep)) {
            Parts parts{p.from, int(k), {}, {}};
            const auto unit = [](std::span<const float> x) {
                const float n = std::sqrt(VoicePrint::squaredNorm(x));
                std::vector<float> scaled;
                if (n > 1e-6f)
                    for (const float v : x)
                        scaled.push_back(v / n);
                return scaled;
            };
            parts.full = unit(std::span(p.print).first(kFull));
            parts.narrow = unit(std::span(p.print).subspan(kFull, kNarrow));
            out.push_back(std::move(parts));
        }
    return out;
}

float dot(const std::vector<float> &a, const std::vector<float> &b)
{
    if (a.empty() || b.empty())
        return std::numeric_limits<float>::quiet_NaN();
    float sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += a[i] * b[i];
    return sum;
}

// One pair of prints of the fit: the dot products of their parts (NaN where one has no such
// part), the conditions, and whether it is the same voice.
struct Pair
{
    float full = 0, narrow = 0;
    quint8 conditionA = 0, conditionB = 0;
    bool hasFullA = false, hasFullB = false, same = false;
};

std::vector<Pair> pairsOf(const std::vector<Parts> &parts)
{
    std::array<std::vector<Pair>, kThreads> made;
    parallel(size_t(kThreads), [&](size_t t) {
        for (size_t i = t; i < parts.size(); i += kThreads)
            for (size_t j = i + 1; j < parts.size(); ++j) {
                const Parts &a = parts[i], &b = parts[j];
                if (a.from->sentence == b.from->sentence)
                    continue;
                const bool samePerson = a.from->person == b.from->person;
                if (samePerson && a.from->voice != b.from->voice)
                    continue; // the same person through another synthesiser: neither kind
                // Strangers' pairs are many: every third is plenty for choosing.
                if (!samePerson && (i + j) % 3 != 0)
                    continue;
                made[t].push_back({dot(a.full, b.full), dot(a.narrow, b.narrow), quint8(a.condition),
                                   quint8(b.condition), !a.full.empty(), !b.full.empty(), samePerson});
            }
    });
    std::vector<Pair> out;
    for (const auto &m : made)
        out.insert(out.end(), m.begin(), m.end());
    return out;
}

Score scoreOf(const std::vector<Pair> &pairs, float fullWeight, float offset)
{
    const size_t conditions = size_t(kFitConditions.size());
    constexpr int kBins = 800; // 0.0025 apart over [0, 2]
    struct Counts
    {
        double same = 0, rejected = 0, different = 0, accepted = 0;
    };
    std::vector<Counts> counts(conditions * conditions);
    std::vector<double> sameBins(kBins + 1, 0), differentBins(kBins + 1, 0);
    const double w2 = double(fullWeight) * fullWeight, c2 = double(offset) * offset;
    for (const Pair &p : pairs) {
        const bool fa = p.hasFullA && fullWeight > 0, fb = p.hasFullB && fullWeight > 0;
        const bool narrow = p.narrow == p.narrow;
        const double na = (fa ? w2 : 0) + (narrow ? 1 : 0) + c2;
        const double nb = (fb ? w2 : 0) + (narrow ? 1 : 0) + c2;
        const double d =
            1 - ((fa && fb ? w2 * p.full : 0) + (narrow ? double(p.narrow) : 0) + c2) / std::sqrt(na * nb);
        const size_t a = std::min(p.conditionA, p.conditionB), b = std::max(p.conditionA, p.conditionB);
        Counts &into = counts[a * conditions + b];
        const int bin = std::clamp(int(std::ceil(d / 0.0025)), 0, kBins);
        if (p.same) {
            into.same += 1;
            into.rejected += d > double(kJoin);
            sameBins[size_t(bin)] += 1;
        } else {
            into.different += 1;
            into.accepted += d <= double(kJoin);
            differentBins[size_t(bin)] += 1;
        }
    }
    Score s;
    s.worst = 0;
    const auto consider = [&](double ratio, const QString &what) {
        if (ratio > s.worst) {
            s.worst = ratio;
            s.what = what;
        }
    };
    for (size_t k = 0; k < conditions; ++k)
        for (const size_t other : k == 0 ? std::vector<size_t>{0} : std::vector<size_t>{k, 0}) {
            const Counts &n = counts[std::min(k, other) * conditions + std::max(k, other)];
            const QString name =
                kFitConditions[qsizetype(k)] + (other == k ? QString() : QStringLiteral(" v clean"));
            const bool noise = isNoise(kFitConditions[qsizetype(k)]);
            const double reject = n.rejected / std::max(1.0, n.same);
            const double accept = n.accepted / std::max(1.0, n.different);
            (noise ? s.noisyReject : s.otherReject) = std::max(noise ? s.noisyReject : s.otherReject, reject);
            s.accept = std::max(s.accept, accept);
            consider(reject / (noise ? 0.10 : 0.05), name + QStringLiteral(" same rejected"));
            consider(accept / 0.05, name + QStringLiteral(" strangers accepted"));
        }
    // The equal-error rate over every pair.
    double sameTotal = 0, differentTotal = 0;
    for (int i = 0; i <= kBins; ++i) {
        sameTotal += sameBins[size_t(i)];
        differentTotal += differentBins[size_t(i)];
    }
    double sameBelow = 0, differentBelow = 0, best = 2;
    for (int i = 0; i <= kBins; ++i) {
        sameBelow += sameBins[size_t(i)];
        differentBelow += differentBins[size_t(i)];
        const double fa = differentBelow / std::max(1.0, differentTotal);
        const double fr = 1 - sameBelow / std::max(1.0, sameTotal);
        if (std::fabs(fa - fr) < best) {
            best = std::fabs(fa - fr);
            s.eer = (fa + fr) / 2;
        }
    }
    consider(s.eer / 0.05, QStringLiteral("mixed equal-error rate"));
    return s;
}

// A meeting: the people take turns, up to 20 lines each, every line through the real clusterer.
// The label each person's lines got, in order, and the number of voices it ended with.
struct Meeting
{
    std::vector<std::vector<QString>> labels;
    size_t voices = 0;

    // Two people whose lines went mostly to the same voice: named as one.
    [[nodiscard]] bool merged() const
    {
        std::set<QString> seen;
        for (const auto &list : labels) {
            std::map<QString, int> count;
            for (const QString &l : list)
                ++count[l];
            const auto top = std::max_element(
                count.begin(), count.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
            if (top != count.end() && !seen.insert(top->first).second)
                return true;
        }
        return false;
    }
};

Meeting meeting(const std::vector<const std::vector<Print1> *> &people)
{
    VoiceClusterer clusterer;
    Meeting out{std::vector<std::vector<QString>>(people.size()), 0};
    size_t lines = 20;
    for (const auto *p : people)
        lines = std::min(lines, p->size());
    for (size_t i = 0; i < lines; ++i)
        for (size_t k = 0; k < people.size(); ++k) {
            const Print1 &line = (*people[k])[i];
            out.labels[k].push_back(
                clusterer.label(line.print, std::chrono::milliseconds(qint64(line.from->samples.size() / 16)))
                    .label);
        }
    out.voices = clusterer.voices().size();
    return out;
}

// Every meeting of `size` different people among `prints` (each voice's lines in order), or every
// `every`th of them: how many ended with each number of voices, and how many named two people as
// one.
struct Meetings
{
    std::map<size_t, int> ended;
    // The voices of each meeting that ended with one voice, joined by " + ".
    QStringList oneVoice;
    // How often each voice was among the people of a meeting that ended with more voices than people.
    std::map<QString, int> inSplit;
    int merged = 0, total = 0;

    [[nodiscard]] int endedWith(size_t n) const
    {
        const auto found = ended.find(n);
        return found == ended.end() ? 0 : found->second;
    }
    [[nodiscard]] int endedWithMore(size_t n) const
    {
        int more = 0;
        for (const auto &[voices, count] : ended)
            more += voices > n ? count : 0;
        return more;
    }
};

Meetings meetings(const std::vector<Print1> &prints, size_t size, size_t every = 1)
{
    std::map<QString, std::vector<Print1>> byVoice;
    for (const Print1 &p : prints)
        byVoice[p.from->voice].push_back(p);
    std::vector<const std::vector<Print1> *> voices;
    for (const auto &[voice, list] : byVoice)
        voices.push_back(&list);
    Meetings out;
    size_t seen = 0;
    std::vector<size_t> pick(size);
    const std::function<void(size_t, size_t)> choose = [&](size_t from, size_t depth) {
        if (depth == size) {
            std::set<QString> people;
            std::vector<const std::vector<Print1> *> members;
            for (const size_t i : pick) {
                people.insert(voices[i]->front().from->person);
                members.push_back(voices[i]);
            }
            if (people.size() != size || seen++ % every != 0)
                return;
            const Meeting m = meeting(members);
            ++out.ended[m.voices];
            if (m.voices == 1) {
                QStringList names;
                for (const auto *member : members)
                    names << member->front().from->voice;
                out.oneVoice << names.join(QStringLiteral(" + "));
            }
            if (m.voices > size)
                for (const auto *member : members)
                    ++out.inSplit[member->front().from->voice];
            out.merged += m.merged();
            ++out.total;
            return;
        }
        for (size_t i = from; i < voices.size(); ++i) {
            pick[depth] = i;
            choose(i + 1, depth + 1);
        }
    };
    choose(0, 0);
    return out;
}

// The conditions two-speaker meetings are judged in.
const QStringList kMeetingConditions = {QStringLiteral("clean"), QStringLiteral("white-15"),
                                        QStringLiteral("pink-15"), QStringLiteral("phone")};

// The share of two-speaker meetings that end with other than two voices, over every pair of
// different people among `prints` (each person's lines in order).
double badMeetings(const std::vector<Print1> &prints)
{
    const Meetings m = meetings(prints, 2);
    return double(m.total - m.endedWith(2)) / std::max(1, m.total);
}

void printRow(const char *name, const Distances &d)
{
    const auto [eer, at] = equalError(d);
    std::printf("%-10s %8.2f%% %8.2f%% %10.2f%%   %6.2f%% at %.3f   same %s | different %s\n", name,
                100 * rate(d.same, kJoin, true), 100 * rate(d.different, kJoin, false),
                100 * rate(d.crossSynth, kJoin, true), 100 * eer, double(at), qPrintable(quantiles(d.same)),
                qPrintable(quantiles(d.different)));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s manifest.tsv model.json\n", argv[0]);
        return 2;
    }
    QFile manifest(QString::fromLocal8Bit(argv[1]));
    if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<Recording> fitRecordings, reportRecordings;
    while (!manifest.atEnd()) {
        const QStringList f = QString::fromUtf8(manifest.readLine()).trimmed().split(QLatin1Char('\t'));
        if (f.size() != 6)
            continue;
        Recording r{f[0], f[1], f[2], f[3], f[4].toInt(), trimmed(readWav(f[5]))};
        if (r.samples.size() < size_t(kRate))
            continue;
        if (r.set == QLatin1String("fit") && r.sentence % 2 == 0)
            fitRecordings.push_back(std::move(r));
        else if (r.set == QLatin1String("report") && r.sentence % 2 == 1)
            reportRecordings.push_back(std::move(r));
    }
    const Conditions fit = conditionsOf(fitRecordings);
    const Conditions reported = conditionsOf(reportRecordings);
    std::set<QString> fitVoices, reportVoices;
    for (const Recording &r : fitRecordings)
        fitVoices.insert(r.voice);
    for (const Recording &r : reportRecordings)
        reportVoices.insert(r.voice);
    std::fprintf(stderr, "%zu fit recordings of %zu voices, %zu reported of %zu voices\n",
                 fitRecordings.size(), fitVoices.size(), reportRecordings.size(), reportVoices.size());

    // Choices are made on the fit voices alone, by two-fold cross-validation: the constants fitted
    // on half of them (every other voice) are scored on the other half, and the other way round,
    // the pairs of both halves scored together.
    std::vector<QString> voiceList(fitVoices.begin(), fitVoices.end());
    const auto half = [&](int which) {
        return [&, which](const Recording &r) {
            const auto at = std::find(voiceList.begin(), voiceList.end(), r.voice) - voiceList.begin();
            return int(at % 2) == which;
        };
    };
    struct Choice
    {
        Fit fit;
        Score score;
    };
    const std::vector<float> kOffsets = {0.0f,  0.1f, 0.15f, 0.2f, 0.25f, 0.3f,
                                         0.35f, 0.4f, 0.45f, 0.5f, 0.6f};
    const std::vector<float> kFullWeights = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.5f};
    // The best choice for one front end, among full weights `weights`; with `like`, only its weight
    // power and nuisance directions are tried (the other front ends, measured beside the shipped one).
    const auto bestFor = [&](const Stats &stats, const std::vector<float> &weights,
                             const std::optional<Fit> &like) {
        const std::array byVoice = {groupByVoice(fit, stats, half(0)), groupByVoice(fit, stats, half(1))};
        const bool fullUsed = std::any_of(weights.begin(), weights.end(), [](float w) { return w > 0; });
        Choice best;
        std::map<float, Choice> bestByWeight;
        std::vector<Choice> tried;
        for (const double power : {0.0, 0.5})
            for (const int removedFull : {2, 4, 6})
                for (const int removedNarrow : {0, 2, 4, 6, 8}) {
                    if (!fullUsed && removedFull != 2)
                        continue; // (no full part: its directions change nothing)
                    if (like && (power != like->power || (fullUsed && removedFull != like->removedFull) ||
                                 removedNarrow != like->removedNarrow))
                        continue;
                    std::vector<Pair> pairs;
                    for (const int which : {0, 1}) {
                        const Constants c =
                            fitted(byVoice[size_t(which)], {power, removedFull, removedNarrow});
                        const auto more = pairsOf(partsOf(fit, stats, c, half(1 - which)));
                        pairs.insert(pairs.end(), more.begin(), more.end());
                    }
                    std::vector<std::pair<float, float>> candidates;
                    for (const float w : weights)
                        for (const float offset : kOffsets)
                            candidates.emplace_back(w, offset);
                    std::vector<Score> scores(candidates.size());
                    parallel(candidates.size(), [&](size_t i) {
                        scores[i] = scoreOf(pairs, candidates[i].first, candidates[i].second);
                    });
                    for (size_t i = 0; i < candidates.size(); ++i) {
                        const Choice c{
                            {power, removedFull, removedNarrow, candidates[i].second, candidates[i].first},
                            scores[i]};
                        if (c.score.worst < best.score.worst)
                            best = c;
                        if (c.score.worst < bestByWeight[c.fit.fullWeight].score.worst)
                            bestByWeight[c.fit.fullWeight] = c;
                        tried.push_back(c);
                    }
                    std::fprintf(stderr, "  power %.1f removed %d/%d: best so far %.2f (%s)\n", power,
                                 removedFull, removedNarrow, best.score.worst, qPrintable(best.score.what));
                }
        for (const auto &[weight, c] : bestByWeight)
            std::fprintf(
                stderr,
                "  full weight %.2f: power %.1f removed %d/%d offset %.2f: worst %.2f (%s), rejects %.1f%% / "
                "%.1f%%, accepts %.1f%%, EER %.2f%%\n",
                double(weight), c.fit.power, c.fit.removedFull, c.fit.removedNarrow, double(c.fit.offset),
                c.score.worst, qPrintable(c.score.what), 100 * c.score.noisyReject, 100 * c.score.otherReject,
                100 * c.score.accept, 100 * c.score.eer);
        // Two speakers taking turns should end as two voices: the best choices by the pairs are
        // run through two-speaker meetings at 15 dB SNR (every pair of people of each half, the
        // constants fitted on the other half), and more than one meeting in five ending with
        // another number of voices counts against a choice like a goal missed.
        std::sort(tried.begin(), tried.end(),
                  [](const Choice &a, const Choice &b) { return a.score.worst < b.score.worst; });
        tried.resize(std::min<size_t>(tried.size(), 24));
        std::vector<double> bad(tried.size(), 0);
        parallel(tried.size(), [&](size_t i) {
            for (const int which : {0, 1})
                bad[i] +=
                    badMeetings(printsOf(fit, stats, QStringLiteral("pink-15"),
                                         fitted(byVoice[size_t(which)], tried[i].fit), half(1 - which))) /
                    2;
        });
        best = {};
        for (size_t i = 0; i < tried.size(); ++i) {
            Choice c = tried[i];
            c.score.meetings = bad[i];
            if (bad[i] / 0.20 > c.score.worst) {
                c.score.worst = bad[i] / 0.20;
                c.score.what = QStringLiteral("meetings not ending with two voices");
            }
            std::fprintf(
                stderr,
                "  weight %.2f power %.1f removed %d/%d offset %.2f: worst %.2f (%s), meetings %.0f%%\n",
                double(c.fit.fullWeight), c.fit.power, c.fit.removedFull, c.fit.removedNarrow,
                double(c.fit.offset), c.score.worst, qPrintable(c.score.what), 100 * bad[i]);
            if (c.score.worst < best.score.worst)
                best = c;
        }
        return best;
    };

    // The front end's steps, each left out in turn from the shipped set, then the shipped set.
    const Options shipped;
    struct Variant
    {
        const char *name;
        Options options;
        std::vector<float> weights;
    };
    std::vector<Variant> variants = {{"shipped front end", shipped, kFullWeights}};
    {
        Options o = shipped;
        o.pitch = false;
        variants.push_back({"without pitch", o, kFullWeights});
        o = shipped;
        o.detectNarrowBand = !shipped.detectNarrowBand;
        variants.push_back({shipped.detectNarrowBand ? "telephone lines keep their full part"
                                                     : "telephone lines lose their full part",
                            o, kFullWeights});
        o = shipped;
        o.detectNarrowBand = false;
        o.narrowPart = false;
        variants.push_back({"no narrow-band part (as logmel-3)", o, {1.0f}});
    }
    // The steps the front end shares with the last model, measured again on request (they take
    // most of an hour).
    if (qEnvironmentVariableIsSet("DALORO_CALIBRATION_ALL_STEPS")) {
        Options o = shipped;
        o.subtractFloor = 0;
        variants.push_back({"without spectral subtraction", o, kFullWeights});
        o = shipped;
        o.maskBelowSpeechDb = 0;
        variants.push_back({"without the floor-relative mask", o, kFullWeights});
        o = shipped;
        o.speechAboveFloorDb = 0;
        variants.push_back({"without speech-frame selection", o, kFullWeights});
        o = shipped;
        o.deltas = !shipped.deltas;
        variants.push_back({shipped.deltas ? "without deltas" : "with deltas", o, kFullWeights});
        o = shipped;
        o.normaliseMean = true;
        variants.push_back({"with cepstral mean normalisation", o, kFullWeights});
    }
    if (qEnvironmentVariableIsSet("DALORO_CALIBRATION_ONLY_SHIPPED"))
        variants.resize(1);
    std::vector<std::pair<const Variant *, Choice>> table;
    Stats fitStats;
    for (const Variant &v : variants) {
        Stats stats = statisticsOf(fit, v.options);
        const Choice c =
            bestFor(stats, v.weights, table.empty() ? std::nullopt : std::optional(table.front().second.fit));
        std::fprintf(
            stderr,
            "%-40s power %.1f removed %d/%d offset %.2f weight %.2f: worst %.2f (%s), rejects %.1f%% / "
            "%.1f%%, accepts %.1f%%, EER %.2f%%\n",
            v.name, c.fit.power, c.fit.removedFull, c.fit.removedNarrow, double(c.fit.offset),
            double(c.fit.fullWeight), c.score.worst, qPrintable(c.score.what), 100 * c.score.noisyReject,
            100 * c.score.otherReject, 100 * c.score.accept, 100 * c.score.eer);
        table.emplace_back(&v, c);
        if (&v == &variants.front())
            fitStats = std::move(stats);
    }

    // The shipped front end with its best choice, fitted on every fit voice.
    const Choice chosen = table.front().second;
    const auto fitByVoice = groupByVoice(fit, fitStats, [](const Recording &) { return true; });
    const Constants constants = fitted(fitByVoice, chosen.fit);
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly) || out.write(LogMelVoiceModel::serialize(constants)) < 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    out.close();

    std::printf("voice-print calibration: model %s\n", LogMelVoiceModel::kFamily);
    std::printf(
        "synthetic voices only. Fitted on %zu voices saying the even-numbered sentences (%zu recordings);\n"
        "reported on %zu other voices of other people saying the odd-numbered ones (%zu recordings).\n",
        fitVoices.size(), fitRecordings.size(), reportVoices.size(), reportRecordings.size());
    std::printf(
        "weight power %.1f, %d nuisance directions removed from the full part and %d from the narrow\n"
        "part, offset %.2f, full part weighted %.2f (chosen by two-fold cross-validation over the fit\n"
        "voices)\n",
        chosen.fit.power, chosen.fit.removedFull, chosen.fit.removedNarrow, double(chosen.fit.offset),
        double(chosen.fit.fullWeight));
    std::printf("SNR is the mean power of the trimmed sentence over that of the noise.\n");

    std::printf(
        "\n== what each step of the front end buys (fit voices, cross-validated; at %.2f, the worst\n"
        "   condition's same voice rejected in noise / elsewhere, within it or against clean lines,\n"
        "   the worst condition's strangers accepted, the mixed conditions' equal-error rate, and the\n"
        "   two-speaker meetings at 15 dB SNR (pink) that end with other than two voices)\n",
        double(kJoin));
    for (const auto &[v, c] : table)
        std::printf(
            "%-38s rejects %5.1f%% / %5.1f%%  accepts %5.1f%%  EER %5.2f%%  meetings %3.0f%%  (power %.1f, "
            "%d/%d removed, offset %.2f, weight %.2f)\n",
            v->name, 100 * c.score.noisyReject, 100 * c.score.otherReject, 100 * c.score.accept,
            100 * c.score.eer, 100 * c.score.meetings, c.fit.power, c.fit.removedFull, c.fit.removedNarrow,
            double(c.fit.offset), double(c.fit.fullWeight));

    const auto all = [](const Recording &) { return true; };
    for (const auto &[title, conditions] :
         {std::pair{"reported voices (never heard by the fit)", &reported}, std::pair{"fit voices", &fit}}) {
        const Stats stats = statisticsOf(*conditions, shipped);
        std::map<QString, std::vector<Print1>> prints;
        for (const QString &condition : kConditionOrder)
            prints[condition] = printsOf(*conditions, stats, condition, constants, all);
        const auto clean = [&](const QString &condition) {
            return across(prints[QStringLiteral("clean")], prints[condition]);
        };
        std::map<QString, Meetings> two;
        for (const QString &condition : kMeetingConditions)
            two[condition] = meetings(prints[condition], 2);

        if (conditions == &reported) {
            // The goals, each condition's figure at the join threshold.
            std::printf("\n== %s: the goals at %.2f\n", title, double(kJoin));
            const auto worst = [&](const QStringList &names, bool strangers, bool againstClean) {
                double w = 0;
                for (const QString &n : names) {
                    const Distances d = againstClean ? clean(n) : within(prints[n]);
                    w = std::max(w, strangers ? rate(d.different, kJoin, false) : rate(d.same, kJoin, true));
                }
                return 100 * w;
            };
            const auto both = [&](const QStringList &names) {
                return std::max(worst(names, false, false), worst(names, false, true));
            };
            const QStringList quietRooms = {QStringLiteral("clean"), QStringLiteral("slower"),
                                            QStringLiteral("faster")};
            QStringList every = kConditionOrder;
            every.removeAll(QStringLiteral("short-2s"));
            QStringList everyButClean = every;
            everyButClean.removeAll(QStringLiteral("clean"));
            std::vector<Print1> mixedSet;
            for (const QString &condition : every)
                mixedSet.insert(mixedSet.end(), prints[condition].begin(), prints[condition].end());
            int one = 0, twoVoices = 0, total = 0;
            for (const auto &[condition, m] : two) {
                one += m.endedWith(1);
                twoVoices += m.endedWith(2);
                total += m.total;
            }
            // Each goal's line ends with whether the figure meets it.
            const auto met = [](bool ok) { return ok ? "met" : "not met"; };
            const auto goal = [&](const char *what, double figure, double limit) {
                std::printf("%-66s %6.2f%%  (goal %g%%: %s)\n", what, figure, limit, met(figure <= limit));
            };
            const double twoShare = 100.0 * twoVoices / std::max(1, total);
            std::printf(
                "two-speaker meetings (clean, 15 dB SNR white and pink, phone band): %d of %d end with "
                "one voice (goal none: %s), %.1f%% with two (goal 95%%: %s)\n",
                one, total, met(one == 0), twoShare, met(twoShare >= 95));
            Meetings four;
            for (const QString &condition :
                 {QStringLiteral("clean"), QStringLiteral("white-15"), QStringLiteral("phone")}) {
                const Meetings m = meetings(prints[condition], 4);
                four.merged += m.merged;
                four.total += m.total;
                for (const auto &[voices, n] : m.ended)
                    four.ended[voices] += n;
            }
            std::printf(
                "four-speaker meetings (every four people; clean, 15 dB SNR white, phone band): %d of %d "
                "named two people as one (goal none: %s); %d ended with four voices\n",
                four.merged, four.total, met(four.merged == 0), four.endedWith(4));
            goal("same person saved clean, heard on the telephone band: rejected",
                 worst({QStringLiteral("phone")}, false, true), 5);
            goal("same person at 15 dB SNR, within and against clean: rejected",
                 both({QStringLiteral("white-15"), QStringLiteral("pink-15")}), 5);
            goal("same person at 10 dB SNR, within and against clean: rejected",
                 both({QStringLiteral("white-10"), QStringLiteral("pink-10")}), 10);
            goal("same person clean, slower, faster (and against clean): rejected", both(quietRooms), 3);
            const Distances shortLines = within(prints[QStringLiteral("short-2s")]);
            goal("2 s lines: equal-error rate", 100 * equalError(shortLines).first, 5);
            std::printf("  (2 s lines against clean lines: equal-error rate %.2f%%)\n",
                        100 * equalError(clean(QStringLiteral("short-2s"))).first);
            goal("strangers, worst condition (within and against clean): accepted",
                 std::max(worst(every, true, false), worst(everyButClean, true, true)), 5);
            goal("mixed conditions: equal-error rate", 100 * equalError(within(mixedSet)).first, 4);
        }

        std::printf("\n== %s, long lines (whole sentences of 2.5 s or more) unless named\n", title);
        std::printf("   within a condition: both lines of a pair in it; against clean: one line clean, the "
                    "other in it\n");
        std::printf("%-10s %9s %9s %11s   %-16s\n", "condition", "same rej.", "diff acc.", "cross-synth",
                    "equal-error rate");
        for (const QString &condition : kConditionOrder)
            printRow(qPrintable(condition), within(prints[condition]));
        std::printf("-- against clean lines\n");
        for (const QString &condition : kConditionOrder)
            if (condition != QLatin1String("clean"))
                printRow(qPrintable(condition), clean(condition));
        std::vector<Print1> mixedSet;
        for (const QString &condition : kConditionOrder)
            if (condition != QLatin1String("short-2s"))
                mixedSet.insert(mixedSet.end(), prints[condition].begin(), prints[condition].end());
        std::printf("-- mixed set (every condition but short lines, every pair)\n");
        printRow("mixed", within(mixedSet));

        // Two-speaker meetings: every pair of different people, 20 lines each.
        for (const QString &condition : kMeetingConditions) {
            const Meetings &m = two[condition];
            std::printf("-- two-speaker meetings of up to 40 lines, %s, every pair of people:",
                        qPrintable(condition));
            for (const auto &[voices, n] : m.ended)
                std::printf(" %d ended with %zu voices;", n, voices);
            std::printf(" %d named both as one; %d meetings\n", m.merged, m.total);
            if (conditions != &reported)
                continue;
            if (!m.oneVoice.isEmpty())
                std::printf("   ended with one voice: %s\n",
                            qPrintable(m.oneVoice.join(QStringLiteral(", "))));
            if (!m.inSplit.empty()) {
                std::printf("   voices in the meetings that ended with more than two:");
                for (const auto &[voice, n] : m.inSplit)
                    std::printf(" %s %d;", qPrintable(voice), n);
                std::printf("\n");
            }
        }
        if (conditions == &reported)
            for (const QString &condition :
                 {QStringLiteral("clean"), QStringLiteral("white-15"), QStringLiteral("phone")}) {
                const Meetings m = meetings(prints[condition], 4);
                std::printf("-- four-speaker meetings of up to 80 lines, %s, every four people:",
                            qPrintable(condition));
                for (const auto &[voices, n] : m.ended)
                    std::printf(" %d ended with %zu voices;", n, voices);
                std::printf(" %d named two people as one; %d meetings\n", m.merged, m.total);
            }

        // Saved from clean speech, heard on the telephone band: each voice saved as the sum of its
        // first five clean lines, then every telephone line of another sentence matched against all
        // the saved voices as a meeting matches a speaker.
        std::map<QString, std::vector<Print>> saved;
        for (const Print1 &p : prints[QStringLiteral("clean")])
            if (saved[p.from->voice].size() < 5)
                saved[p.from->voice].push_back(p.print);
        std::map<QString, Print> savedPrint;
        std::map<QString, QString> personOf;
        for (const Print1 &p : prints[QStringLiteral("clean")])
            personOf[p.from->voice] = p.from->person;
        for (const auto &[voice, list] : saved)
            if (auto sum = VoicePrint::normalizedSum(list))
                savedPrint[voice] = *sum;
        int recognised = 0, wrong = 0, suggested = 0, lines = 0;
        for (const Print1 &p : prints[QStringLiteral("phone")]) {
            std::vector<std::pair<float, QString>> rows;
            for (const auto &[voice, print] : savedPrint)
                // The same person through another synthesiser is neither this voice nor a stranger.
                if (voice == p.from->voice || personOf[voice] != p.from->person)
                    rows.emplace_back(VoicePrint::cosineDistance(p.print, print), voice);
            if (rows.empty())
                continue;
            std::sort(rows.begin(), rows.end());
            VoiceComparison match{rows[0].second, rows[0].first, std::nullopt};
            if (rows.size() > 1)
                match.runnerUpDistance = rows[1].first;
            ++lines;
            if (match.isConfident())
                ++(match.name == p.from->voice ? recognised : wrong);
            else if (match.isTentative() && match.name == p.from->voice)
                ++suggested;
        }
        std::printf(
            "-- saved from five clean lines, each telephone line matched against every saved voice: %d lines,"
            " %d recognised, %d named wrongly, %d suggested\n",
            lines, recognised, wrong, suggested);
    }
    return 0;
}

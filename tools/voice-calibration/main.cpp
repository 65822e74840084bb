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

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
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
using Stats = std::map<QString, std::vector<std::optional<Print>>>;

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
        if (!s[i] || !keep(list[i]))
            continue;
        // A long line is printed only from 2.5 s up; a short line is what it is.
        if (condition != QLatin1String("short-2s") && list[i].samples.size() < size_t(2.5 * kRate))
            continue;
        Print p = LogMelVoiceModel::standardise(*s[i], constants);
        if (VoicePrint::isValid(p))
            out.push_back({&list[i], condition, std::move(p)});
    }
    return out;
}

// The constants from raw statistics grouped by voice: each statistic centred on the mean of all,
// divided by its spread within a voice (across sentences and conditions) and weighted by a power
// of its between-voice to within-voice ratio.
struct Moments
{
    std::vector<double> mean, within, between;
};

Moments momentsOf(const std::map<QString, std::vector<Print>> &byVoice)
{
    const size_t dim = LogMelVoiceModel::kStatistics;
    Moments m{std::vector<double>(dim, 0), std::vector<double>(dim, 0), std::vector<double>(dim, 0)};
    size_t total = 0;
    for (const auto &[voice, prints] : byVoice)
        for (const Print &p : prints) {
            ++total;
            for (size_t i = 0; i < dim; ++i)
                m.mean[i] += p[i];
        }
    for (double &x : m.mean)
        x /= double(std::max<size_t>(1, total));
    for (const auto &[voice, prints] : byVoice) {
        std::vector<double> centre(dim, 0);
        for (const Print &p : prints)
            for (size_t i = 0; i < dim; ++i)
                centre[i] += p[i] / double(prints.size());
        for (const Print &p : prints)
            for (size_t i = 0; i < dim; ++i)
                m.within[i] += (p[i] - centre[i]) * (p[i] - centre[i]) / double(total);
        for (size_t i = 0; i < dim; ++i)
            m.between[i] += (centre[i] - m.mean[i]) * (centre[i] - m.mean[i]) / double(byVoice.size());
    }
    return m;
}

Constants constantsOf(const Moments &m, double power, float offset)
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
    c.offset = offset;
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

// The directions in which one voice varies most (across sentences and conditions), in the weighted
// space of `c`, largest first.
std::vector<std::vector<double>> nuisanceOf(const std::map<QString, std::vector<Print>> &byVoice,
                                            const Constants &c)
{
    const size_t n = LogMelVoiceModel::kStatistics;
    std::vector<std::vector<double>> scatter(n, std::vector<double>(n, 0));
    for (const auto &[voice, prints] : byVoice) {
        std::vector<std::vector<double>> z;
        std::vector<double> centre(n, 0);
        for (const Print &p : prints) {
            std::vector<double> w(n);
            for (size_t i = 0; i < n; ++i)
                w[i] = (p[i] - c.mean[i]) * c.scale[i];
            for (size_t i = 0; i < n; ++i)
                centre[i] += w[i] / double(prints.size());
            z.push_back(std::move(w));
        }
        for (auto &w : z) {
            for (size_t i = 0; i < n; ++i)
                w[i] -= centre[i];
            for (size_t i = 0; i < n; ++i)
                for (size_t j = 0; j < n; ++j)
                    scatter[i][j] += w[i] * w[j];
        }
    }
    return eigenvectors(scatter);
}

// The projection that removes the first `k` nuisance directions.
std::vector<float> projectionOf(const std::vector<std::vector<double>> &nuisance, int k)
{
    if (k <= 0)
        return {};
    const size_t n = LogMelVoiceModel::kStatistics;
    std::vector<float> p(n * n, 0.0f);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            double x = i == j ? 1 : 0;
            for (int d = 0; d < k; ++d)
                x -= nuisance[size_t(d)][i] * nuisance[size_t(d)][j];
            p[i * n + j] = float(x);
        }
    return p;
}

// The conditions the constants are fitted on (every kind, one noise level of each colour between
// the reported ones, so the fit sees noise without seeing the reported levels' exact audio).
const QStringList kFitConditions = {QStringLiteral("clean"),    QStringLiteral("white-20"),
                                    QStringLiteral("white-10"), QStringLiteral("pink-15"),
                                    QStringLiteral("babble"),   QStringLiteral("phone"),
                                    QStringLiteral("slower"),   QStringLiteral("faster")};

std::map<QString, std::vector<Print>> groupByVoice(const Conditions &c, const Stats &stats,
                                                   const std::function<bool(const Recording &)> &keep)
{
    std::map<QString, std::vector<Print>> out;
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

// What the choices are judged by: the worst of the goals' ratios (at the join threshold, the same
// person rejected in noise against 10 % and elsewhere against 5 %, strangers accepted against 5 %;
// the equal-error rate of the mixed conditions against 5 %).
struct Score
{
    double noisyReject = 0, otherReject = 0, accept = 0, eer = 0;
    [[nodiscard]] double worst() const
    {
        return std::max({noisyReject / 0.10, otherReject / 0.05, accept / 0.05, eer / 0.05});
    }
};

Score scoreOf(const Conditions &c, const Stats &stats, const Constants &constants,
              const std::function<bool(const Recording &)> &keep)
{
    Score s;
    std::vector<Print1> all;
    Distances noisy, other;
    for (const QString &condition : kFitConditions) {
        const auto prints = printsOf(c, stats, condition, constants, keep);
        Distances d = within(prints);
        const bool isNoise = condition.contains(QLatin1Char('-')) || condition == QLatin1String("babble");
        Distances &into = isNoise ? noisy : other;
        into.same.insert(into.same.end(), d.same.begin(), d.same.end());
        into.different.insert(into.different.end(), d.different.begin(), d.different.end());
        all.insert(all.end(), prints.begin(), prints.end());
    }
    const Distances mixedPairs = within(all);
    s.noisyReject = rate(noisy.same, kJoin, true);
    s.otherReject = rate(other.same, kJoin, true);
    s.accept = rate(mixedPairs.different, kJoin, false);
    s.eer = equalError(mixedPairs).first;
    return s;
}

// A two-speaker meeting of 40 lines: two voices take turns, every line through the real clusterer.
// The number of voices it ends with.
size_t meeting(const std::vector<Print1> &a, const std::vector<Print1> &b)
{
    VoiceClusterer clusterer;
    for (size_t i = 0; i < 20 && i < a.size() && i < b.size(); ++i)
        for (const Print1 *line : {&a[i], &b[i]})
            clusterer.label(line->print, std::chrono::milliseconds(qint64(line->from->samples.size() / 16)));
    return clusterer.voices().size();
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
    // on half of them (every other voice) are scored on the other half, and the other way round.
    std::vector<QString> voiceList(fitVoices.begin(), fitVoices.end());
    const auto half = [&](int which) {
        return [&, which](const Recording &r) {
            const auto at = std::find(voiceList.begin(), voiceList.end(), r.voice) - voiceList.begin();
            return int(at % 2) == which;
        };
    };
    const auto crossValidated = [&](const Stats &stats, double power, int removed, float offset) {
        Score total;
        for (const int which : {0, 1}) {
            const auto byVoice = groupByVoice(fit, stats, half(which));
            Constants constants = constantsOf(momentsOf(byVoice), power, offset);
            constants.projection = projectionOf(nuisanceOf(byVoice, constants), removed);
            const Score s = scoreOf(fit, stats, constants, half(1 - which));
            total.noisyReject += s.noisyReject / 2;
            total.otherReject += s.otherReject / 2;
            total.accept += s.accept / 2;
            total.eer += s.eer / 2;
        }
        return total;
    };
    // The best weight power and offset for one front end.
    struct Choice
    {
        double power = 0;
        int removed = 0;
        float offset = 0;
        Score score;
    };
    const auto bestFor = [&](const Stats &stats) {
        Choice best;
        best.score.noisyReject = 1e9;
        for (const double power : {0.0, 0.5, 1.0})
            for (const int removed : {0, 2, 3, 4, 6, 8})
                for (const float offset : {0.25f, 0.3f, 0.35f, 0.4f, 0.45f, 0.5f, 0.6f, 0.75f}) {
                    const Score s = crossValidated(stats, power, removed, offset);
                    if (s.worst() < best.score.worst())
                        best = {power, removed, offset, s};
                }
        return best;
    };

    // The front end's steps, each left out in turn from the shipped set, then the shipped set.
    const Options shipped;
    struct Variant
    {
        const char *name;
        Options options;
    };
    std::vector<Variant> variants = {{"shipped front end", shipped}};
    {
        Options o = shipped;
        o.subtractFloor = 0;
        variants.push_back({"without spectral subtraction", o});
        o = shipped;
        o.maskBelowSpeechDb = 0;
        variants.push_back({"without the floor-relative mask", o});
        o = shipped;
        o.speechAboveFloorDb = 0;
        variants.push_back({"without speech-frame selection", o});
        o = shipped;
        o.deltas = !shipped.deltas;
        variants.push_back({shipped.deltas ? "without deltas" : "with deltas", o});
        o = shipped;
        o.normaliseMean = true;
        variants.push_back({"with cepstral mean normalisation", o});
        o = Options{0.10, 0, 0, 0, false, false};
        variants.push_back({"none of these steps", o});
    }
    if (qEnvironmentVariableIsSet("DALORO_CALIBRATION_TRY")) {
        if (qEnvironmentVariableIsSet("DALORO_CALIBRATION_ONLY_TRY"))
            variants.resize(1);
        // Extra front ends while iterating: "subtract,mask,above;..." per variant.
        for (const QString &v : qEnvironmentVariable("DALORO_CALIBRATION_TRY").split(QLatin1Char(';'))) {
            const QStringList n = v.split(QLatin1Char(','));
            if (n.size() != 3)
                continue;
            Options o = shipped;
            o.subtractFloor = n[0].toDouble();
            o.maskBelowSpeechDb = n[1].toDouble();
            o.speechAboveFloorDb = n[2].toDouble();
            variants.push_back({strdup(qPrintable(v)), o});
        }
    }
    std::vector<std::pair<const Variant *, Choice>> table;
    for (const Variant &v : variants) {
        const Stats stats = statisticsOf(fit, v.options);
        const Choice c = bestFor(stats);
        std::fprintf(stderr,
                     "%-40s power %.1f removed %d offset %.2f: worst %.2f, rejects %.1f%% / %.1f%%, accepts "
                     "%.1f%%, EER %.2f%%\n",
                     v.name, c.power, c.removed, double(c.offset), c.score.worst(), 100 * c.score.noisyReject,
                     100 * c.score.otherReject, 100 * c.score.accept, 100 * c.score.eer);
        table.emplace_back(&v, c);
    }
    if (qEnvironmentVariableIsSet("DALORO_CALIBRATION_ONLY_TRY"))
        return 0;

    // The shipped front end with its best power and offset, fitted on every fit voice.
    const Choice chosen = table.front().second;
    const Stats fitStats = statisticsOf(fit, shipped);
    const auto fitByVoice = groupByVoice(fit, fitStats, [](const Recording &) { return true; });
    Constants constants = constantsOf(momentsOf(fitByVoice), chosen.power, chosen.offset);
    constants.projection = projectionOf(nuisanceOf(fitByVoice, constants), chosen.removed);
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
    std::printf("weight power %.1f, %d nuisance directions removed, offset %.2f (chosen by two-fold\n"
                "cross-validation over the fit voices)\n",
                chosen.power, chosen.removed, double(chosen.offset));
    std::printf("SNR is the mean power of the trimmed sentence over that of the noise.\n");

    std::printf(
        "\n== what each step of the front end buys (fit voices, cross-validated, mixed conditions;\n"
        "   rejects: same voice above %.2f in noise / elsewhere; accepts: different people at or below)\n",
        double(kJoin));
    for (const auto &[v, c] : table)
        std::printf("%-40s rejects %5.1f%% / %5.1f%%  accepts %5.1f%%  EER %5.2f%%  (power %.1f, %d removed, "
                    "offset %.2f)\n",
                    v->name, 100 * c.score.noisyReject, 100 * c.score.otherReject, 100 * c.score.accept,
                    100 * c.score.eer, c.power, c.removed, double(c.offset));

    const LogMelVoiceModel model(constants);
    const auto all = [](const Recording &) { return true; };
    for (const auto &[title, conditions] :
         {std::pair{"reported voices (never heard by the fit)", &reported}, std::pair{"fit voices", &fit}}) {
        const Stats stats = statisticsOf(*conditions, shipped);
        std::printf("\n== %s, long lines (whole sentences of 2.5 s or more) unless named\n", title);
        std::printf("   within a condition: both lines of a pair in it; against clean: one line clean, the "
                    "other in it\n");
        std::printf("%-10s %9s %9s %11s   %-16s\n", "condition", "same rej.", "diff acc.", "cross-synth",
                    "equal-error rate");
        std::map<QString, std::vector<Print1>> prints;
        for (const QString &condition : kConditionOrder)
            prints[condition] = printsOf(*conditions, stats, condition, constants, all);
        for (const QString &condition : kConditionOrder)
            printRow(qPrintable(condition), within(prints[condition]));
        std::printf("-- against clean lines\n");
        for (const QString &condition : kConditionOrder)
            if (condition != QLatin1String("clean"))
                printRow(qPrintable(condition), across(prints[QStringLiteral("clean")], prints[condition]));
        std::vector<Print1> mixedSet;
        for (const QString &condition : kConditionOrder)
            if (condition != QLatin1String("short-2s"))
                mixedSet.insert(mixedSet.end(), prints[condition].begin(), prints[condition].end());
        std::printf("-- mixed set (every condition but short lines, every pair)\n");
        printRow("mixed", within(mixedSet));

        // Two-speaker meetings at 15 dB SNR: every pair of different people, 20 lines each.
        std::map<QString, std::vector<Print1>> byVoice;
        for (const Print1 &p : prints[QStringLiteral("white-15")])
            byVoice[p.from->voice].push_back(p);
        std::map<size_t, int> ended;
        int meetings = 0;
        for (auto a = byVoice.begin(); a != byVoice.end(); ++a)
            for (auto b = std::next(a); b != byVoice.end(); ++b) {
                if (a->second.front().from->person == b->second.front().from->person)
                    continue;
                ++ended[meeting(a->second, b->second)];
                ++meetings;
            }
        std::printf("-- two-speaker meetings of up to 40 lines at 15 dB SNR (white), every pair of people:");
        for (const auto &[voices, n] : ended)
            std::printf(" %d ended with %zu voices;", n, voices);
        std::printf(" %d meetings\n", meetings);
    }
    return 0;
}

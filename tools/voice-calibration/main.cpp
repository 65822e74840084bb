// Fits the standardisation constants of the log-mel voice-print model on synthetic voices and
// reports, per duration class, how the voice thresholds separate same-speaker from
// different-speaker prints. Input: the manifest the recipe writes (person, voice, variant,
// sentence number, 16 kHz mono WAV path, tab-separated). Output: the model file, and the report
// on standard output.

#include "voice/LogMelVoiceModel.h"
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
#include <map>
#include <vector>

using namespace daloro;
using Print = VoicePrint::Print;

namespace {

constexpr qsizetype kRate = 16000;

struct Utterance
{
    QString person;
    QString voice;   // engine:voice — a person may have several
    QString variant; // clean, quiet, noisy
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

struct Item
{
    QString person;
    QString voice;
    Print print;
    int group = 0; // items of one group never pair with each other (the same audio)
};

struct Class
{
    QString name;
    std::vector<Item> items;
};

struct Distances
{
    std::vector<float> same;       // same voice
    std::vector<float> crossSynth; // same person, another synthesiser
    std::vector<float> different;  // different people
};

Distances pairs(const std::vector<Item> &items)
{
    Distances d;
    for (size_t i = 0; i < items.size(); ++i)
        for (size_t j = i + 1; j < items.size(); ++j) {
            if (items[i].group == items[j].group)
                continue;
            const float distance = VoicePrint::cosineDistance(items[i].print, items[j].print);
            if (items[i].person != items[j].person)
                d.different.push_back(distance);
            else if (items[i].voice == items[j].voice)
                d.same.push_back(distance);
            else
                d.crossSynth.push_back(distance);
        }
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
    double best = 2;
    float at = 0;
    double eer = 1;
    for (float t = 0; t <= 2.0f; t += 0.005f) {
        const double fa = rate(d.different, t, false);
        const double fr = rate(d.same, t, true);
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
    return QStringLiteral("n=%1 min %2  p5 %3  p25 %4  median %5  p75 %6  p95 %7  max %8")
        .arg(v.size())
        .arg(q(0), 0, 'f', 3)
        .arg(q(0.05), 0, 'f', 3)
        .arg(q(0.25), 0, 'f', 3)
        .arg(q(0.5), 0, 'f', 3)
        .arg(q(0.75), 0, 'f', 3)
        .arg(q(0.95), 0, 'f', 3)
        .arg(q(1), 0, 'f', 3);
}

QString histogram(const std::vector<float> &v)
{
    std::vector<int> bins(20, 0);
    for (const float x : v)
        if (x == x)
            ++bins[size_t(std::clamp(int(x / 0.1f), 0, 19))];
    QStringList cells;
    for (size_t i = 0; i < bins.size(); ++i)
        cells << QString::number(bins[i]);
    return cells.join(QLatin1Char(' '));
}

void report(const Class &c, const std::vector<std::pair<float, const char *>> &thresholds)
{
    const Distances d = pairs(c.items);
    std::printf("\n== %s (%zu prints)\n", qPrintable(c.name), c.items.size());
    std::printf("same voice:           %s\n", qPrintable(quantiles(d.same)));
    std::printf("same person, other synthesiser: %s\n", qPrintable(quantiles(d.crossSynth)));
    std::printf("different people:     %s\n", qPrintable(quantiles(d.different)));
    std::printf("histogram by 0.1 from 0 to 2 (same | different):\n  %s\n  %s\n",
                qPrintable(histogram(d.same)), qPrintable(histogram(d.different)));
    std::printf("%-10s %-44s %10s %10s %14s\n", "threshold", "meaning", "false acc.", "false rej.",
                "cross-synth rej.");
    for (const auto &[t, meaning] : thresholds)
        std::printf("%-10.2f %-44s %9.2f%% %9.2f%% %13.2f%%\n", double(t), meaning,
                    100 * rate(d.different, t, false), 100 * rate(d.same, t, true),
                    100 * rate(d.crossSynth, t, true));
    const auto [eer, at] = equalError(d);
    std::printf("equal-error rate %.2f%% at distance %.3f\n", 100 * eer, double(at));
}

Print normalizedSum(const std::vector<Print> &prints)
{
    return VoicePrint::normalizedSum(prints).value_or(Print());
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
    std::vector<Utterance> utterances;
    while (!manifest.atEnd()) {
        const QStringList f = QString::fromUtf8(manifest.readLine()).trimmed().split(QLatin1Char('\t'));
        if (f.size() != 5)
            continue;
        Utterance u{f[0], f[1], f[2], f[3].toInt(), trimmed(readWav(f[4]))};
        if (u.samples.size() >= size_t(kRate))
            utterances.push_back(std::move(u));
    }
    std::fprintf(stderr, "%zu recordings\n", utterances.size());

    // Fit: the raw statistics of whole even-numbered sentences.
    std::map<QString, std::vector<Print>> byVoice;
    std::vector<Print> all;
    for (const Utterance &u : utterances) {
        if (u.sentence % 2 != 0)
            continue;
        if (auto stats = LogMelVoiceModel::statistics(u.samples)) {
            byVoice[u.voice].push_back(*stats);
            all.push_back(*stats);
        }
    }
    const size_t dim = LogMelVoiceModel::kDimension;
    std::vector<double> mean(dim, 0), within(dim, 0), between(dim, 0);
    for (const Print &p : all)
        for (size_t i = 0; i < dim; ++i)
            mean[i] += p[i] / double(all.size());
    for (const auto &[voice, prints] : byVoice) {
        std::vector<double> m(dim, 0);
        for (const Print &p : prints)
            for (size_t i = 0; i < dim; ++i)
                m[i] += p[i] / double(prints.size());
        for (const Print &p : prints)
            for (size_t i = 0; i < dim; ++i)
                within[i] += (p[i] - m[i]) * (p[i] - m[i]) / double(all.size());
        for (size_t i = 0; i < dim; ++i)
            between[i] += (m[i] - mean[i]) * (m[i] - mean[i]) / double(byVoice.size());
    }

    // Each statistic is standardised by its within-voice spread and weighted by a power of its
    // between/within ratio; the power that gives the lowest long-line equal-error rate on the
    // fitting sentences wins.
    const auto constantsFor = [&](double power) {
        LogMelVoiceModel::Constants c;
        for (size_t i = 0; i < dim; ++i) {
            const double sw = std::sqrt(std::max(within[i], 1e-12));
            const double ratio = between[i] / std::max(within[i], 1e-12);
            c.mean.push_back(float(mean[i]));
            c.scale.push_back(float(std::pow(ratio, power / 2) / sw));
        }
        return c;
    };
    const auto longLines = [&](const LogMelVoiceModel &model, int parity) {
        std::vector<Item> items;
        int group = 0;
        for (const Utterance &u : utterances) {
            ++group;
            if (u.sentence % 2 != parity || u.samples.size() < size_t(2.5 * kRate))
                continue;
            if (auto p = VoicePrintEmbedder::embedWith(model, u.samples); p.ok())
                items.push_back({u.person, u.voice, *p, u.sentence});
        }
        return items;
    };
    double bestPower = 0, bestEer = 2;
    for (const double power : {0.0, 0.5, 1.0, 1.5}) {
        const LogMelVoiceModel model(constantsFor(power));
        const double eer = equalError(pairs(longLines(model, 0))).first;
        std::fprintf(stderr, "weight power %.1f: long-line equal-error rate %.2f%%\n", power, 100 * eer);
        if (eer < bestEer) {
            bestEer = eer;
            bestPower = power;
        }
    }
    const LogMelVoiceModel::Constants constants = constantsFor(bestPower);
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly) || out.write(LogMelVoiceModel::serialize(constants)) < 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    out.close();
    const LogMelVoiceModel model(constants);

    // Report on the held-out (odd) sentences.
    std::printf("voice-print calibration: model %s, weight power %.1f\n", LogMelVoiceModel::kFamily,
                bestPower);
    std::printf("synthetic voices only: %zu recordings of %zu voices; fitted on even sentences, reported on "
                "odd ones\n",
                utterances.size(), byVoice.size());
    Class shortLines{QStringLiteral("short lines (2.0 s cut from a sentence)"), {}};
    Class lines{QStringLiteral("long lines (whole sentences of 2.5 s or more)"), longLines(model, 1)};
    Class centroid{QStringLiteral("a long line against a voice's centroid of 5 other lines"), {}};
    Class clip10{QStringLiteral("10 s clips"), {}};
    Class clip20{QStringLiteral("20 s clips"), {}};
    for (const Utterance &u : utterances) {
        if (u.sentence % 2 != 1 || u.samples.size() < size_t(2 * kRate))
            continue;
        if (auto p = VoicePrintEmbedder::embedWith(model, std::span(u.samples).first(size_t(2 * kRate)));
            p.ok())
            shortLines.items.push_back({u.person, u.voice, *p, u.sentence});
    }
    // Per voice and variant: centroids and clips from runs of consecutive held-out sentences,
    // each run its own group so that no audio is compared with itself.
    std::map<QString, std::vector<const Utterance *>> series;
    for (const Utterance &u : utterances)
        if (u.sentence % 2 == 1)
            series[u.voice + QLatin1Char('/') + u.variant].push_back(&u);
    int group = 1000;
    for (const auto &[key, list] : series) {
        // Centroid of the first five long lines; the others are lines tested against it.
        std::vector<Print> firstFive;
        for (const Utterance *u : list)
            if (firstFive.size() < 5 && u->samples.size() >= size_t(2.5 * kRate))
                if (auto p = VoicePrintEmbedder::embedWith(model, u->samples); p.ok())
                    firstFive.push_back(*p);
        if (firstFive.size() == 5)
            centroid.items.push_back(
                {list.front()->person, list.front()->voice, normalizedSum(firstFive), ++group});
        for (const double seconds : {10.0, 20.0}) {
            std::vector<float> clip;
            for (const Utterance *u : list) {
                clip.insert(clip.end(), u->samples.begin(), u->samples.end());
                if (clip.size() >= size_t(seconds * kRate)) {
                    clip.resize(size_t(seconds * kRate));
                    if (auto p = VoicePrintEmbedder::embedWith(model, clip); p.ok())
                        (seconds < 15 ? clip10 : clip20).items.push_back({u->person, u->voice, *p, ++group});
                    clip.clear();
                }
            }
        }
    }
    const std::vector<std::pair<float, const char *>> shortT = {
        {0.01f, "near-duplicate (must never hold across people)"},
        {0.30f, "short line joins its nearest voice"},
        {0.40f, "uncertain line above this"},
        {0.60f, "short line leaves the previous speaker"}};
    const std::vector<std::pair<float, const char *>> longT = {
        {0.01f, "near-duplicate (must never hold across people)"},
        {0.25f, "learned by a voice of 1-2 lines"},
        {0.30f, "automatic match adds the print"},
        {0.35f, "learned by a voice of 3+ lines"},
        {0.40f, "confident match / sound-alike / uncertain"},
        {0.45f, "long line joins its nearest voice"},
        {0.50f, "confident match with a wide margin"},
        {0.55f, "candidate in the naming popover"},
        {0.60f, "leaves the previous speaker"}};
    report(shortLines, shortT);
    report(lines, longT);
    // A line against a centroid: each centroid with every held-out long line (lines of its own
    // five included: the centroid is the clusterer's view of lines it learned).
    {
        Distances d;
        for (const Item &c : centroid.items)
            for (const Item &l : lines.items) {
                const float distance = VoicePrint::cosineDistance(c.print, l.print);
                (c.person != l.person ? d.different
                 : c.voice == l.voice ? d.same
                                      : d.crossSynth)
                    .push_back(distance);
            }
        std::printf("\n== %s (%zu centroids, %zu lines)\n", qPrintable(centroid.name), centroid.items.size(),
                    lines.items.size());
        std::printf("same voice:           %s\n", qPrintable(quantiles(d.same)));
        std::printf("same person, other synthesiser: %s\n", qPrintable(quantiles(d.crossSynth)));
        std::printf("different people:     %s\n", qPrintable(quantiles(d.different)));
        for (const auto &[t, meaning] : longT)
            std::printf("%-10.2f %-44s %9.2f%% %9.2f%% %13.2f%%\n", double(t), meaning,
                        100 * rate(d.different, t, false), 100 * rate(d.same, t, true),
                        100 * rate(d.crossSynth, t, true));
        const auto [eer, at] = equalError(d);
        std::printf("equal-error rate %.2f%% at distance %.3f\n", 100 * eer, double(at));
    }
    report(clip10, longT);
    report(clip20, longT);
    return 0;
}

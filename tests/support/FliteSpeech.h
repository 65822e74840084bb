#pragma once

// Speech made at run time by flite, for tests of the voice side on real audio. Users link libsndfile
// (pkg-config "sndfile").

#include "support/TempHome.h"

#include <QProcess>
#include <QStandardPaths>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace daloro::test {

[[nodiscard]] inline bool haveFlite()
{
    return !QStandardPaths::findExecutable(QStringLiteral("flite")).isEmpty();
}

// `samples` without the silence before and after the speech; empty when all of it is silence.
[[nodiscard]] inline std::vector<float> trimmed(const std::vector<float> &samples)
{
    const auto loud = [](float x) { return std::fabs(x) > 0.01f; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    return first < last ? std::vector<float>(first, last) : std::vector<float>();
}

// One sentence spoken by a flite voice (awb, slt, rms, kal16), as 16 kHz floats with the silence
// around it trimmed; empty when flite failed.
[[nodiscard]] inline std::vector<float> speak(const TempHome &home, const QString &voice, const QString &text)
{
    const QString wav = home.filePath(voice + QString::number(qHash(text)) + QStringLiteral(".wav"));
    QProcess flite;
    flite.start(QStringLiteral("flite"),
                {QStringLiteral("-voice"), voice, QStringLiteral("-t"), text, QStringLiteral("-o"), wav});
    if (!flite.waitForFinished(60000) || flite.exitCode() != 0)
        return {};
    SF_INFO info{};
    SNDFILE *file = sf_open(wav.toLocal8Bit().constData(), SFM_READ, &info);
    if (!file || info.samplerate != 16000 || info.channels != 1) {
        if (file)
            sf_close(file);
        return {};
    }
    std::vector<float> samples(static_cast<size_t>(info.frames));
    sf_read_float(file, samples.data(), info.frames);
    sf_close(file);
    return trimmed(samples);
}

// Six sentences of about 3 s each.
inline const QStringList kSentences = {
    QStringLiteral("The birch canoe slid on the smooth planks of the old wooden dock."),
    QStringLiteral("Glue the sheet to the dark blue background before the paint dries."),
    QStringLiteral("Rice is often served in round bowls at the little place down the road."),
    QStringLiteral("Four hours of steady work faced us before we could go back home."),
    QStringLiteral("The source of the huge river is the clear spring high in the hills."),
    QStringLiteral("A pot of tea helps to pass the evening when the rain will not stop."),
};

enum class Noise { white, pink };

// `speech` with noise of that colour added at `snrDb` below its mean power; the same seed gives the
// same noise on every run. Pink noise is white noise through Paul Kellet's filter.
[[nodiscard]] inline std::vector<float> withNoise(const std::vector<float> &speech, Noise colour,
                                                  double snrDb, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0, 1);
    std::vector<double> noise(speech.size());
    double b[7] = {};
    for (double &x : noise) {
        const double w = normal(random);
        if (colour == Noise::white) {
            x = w;
            continue;
        }
        b[0] = 0.99886 * b[0] + w * 0.0555179;
        b[1] = 0.99332 * b[1] + w * 0.0750759;
        b[2] = 0.96900 * b[2] + w * 0.1538520;
        b[3] = 0.86650 * b[3] + w * 0.3104856;
        b[4] = 0.55000 * b[4] + w * 0.5329522;
        b[5] = -0.7616 * b[5] - w * 0.0168980;
        x = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
        b[6] = w * 0.115926;
    }
    double speechPower = 0, noisePower = 0;
    for (size_t i = 0; i < speech.size(); ++i) {
        speechPower += double(speech[i]) * speech[i];
        noisePower += noise[i] * noise[i];
    }
    const double gain = noisePower > 0 ? std::sqrt(speechPower / noisePower / std::pow(10.0, snrDb / 10)) : 0;
    std::vector<float> out(speech.size());
    for (size_t i = 0; i < speech.size(); ++i)
        out[i] = speech[i] + float(gain * noise[i]);
    return out;
}

// `speech` as a telephone line carries it: the band from 300 to 3400 Hz, down to 8 kHz and back to
// 16 kHz (a dial-in participant heard through the meeting). The band is a windowed-sinc filter of
// 511 taps (Blackman: about 74 dB down outside the band); it also takes away the images that the
// way back to 16 kHz makes.
[[nodiscard]] inline std::vector<float> telephoneBand(const std::vector<float> &speech)
{
    constexpr int kTaps = 511;
    constexpr double kRate = 16000, kLow = 300, kHigh = 3400;
    std::vector<double> taps(kTaps);
    for (int i = 0; i < kTaps; ++i) {
        const double t = i - (kTaps - 1) / 2.0;
        const auto lowPass = [&](double cutoff) {
            const double w = 2 * cutoff / kRate;
            return t == 0 ? w : std::sin(M_PI * w * t) / (M_PI * t);
        };
        const double window =
            0.42 - 0.5 * std::cos(2 * M_PI * i / (kTaps - 1)) + 0.08 * std::cos(4 * M_PI * i / (kTaps - 1));
        taps[size_t(i)] = (lowPass(kHigh) - lowPass(kLow)) * window;
    }
    const auto band = [&](const std::vector<double> &x, double gain) {
        std::vector<double> y(x.size(), 0.0);
        for (size_t n = 0; n < x.size(); ++n) {
            double sum = 0;
            for (int k = 0; k < kTaps; ++k) {
                const qsizetype at = qsizetype(n) + (kTaps - 1) / 2 - k;
                if (at >= 0 && at < qsizetype(x.size()))
                    sum += taps[size_t(k)] * x[size_t(at)];
            }
            y[n] = gain * sum;
        }
        return y;
    };
    std::vector<double> x(speech.begin(), speech.end());
    x = band(x, 1);
    // Every other sample is all an 8 kHz line keeps.
    for (size_t n = 1; n < x.size(); n += 2)
        x[n] = 0;
    x = band(x, 2);
    return std::vector<float>(x.begin(), x.end());
}

// kSentences spoken by two flite voices that are two different people; made once per process.
struct FliteSpeakers
{
    std::vector<std::vector<float>> awb, slt;
};

inline const FliteSpeakers &fliteSpeakers()
{
    static const FliteSpeakers made = [] {
        TempHome home;
        FliteSpeakers s;
        for (const QString &sentence : kSentences) {
            s.awb.push_back(speak(home, QStringLiteral("awb"), sentence));
            s.slt.push_back(speak(home, QStringLiteral("slt"), sentence));
        }
        return s;
    }();
    return made;
}

} // namespace daloro::test

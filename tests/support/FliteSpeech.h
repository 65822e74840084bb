#pragma once

// Speech made at run time by flite, for tests of the voice side on real audio. Users link libsndfile
// (pkg-config "sndfile").

#include "support/TempHome.h"

#include <QProcess>
#include <QStandardPaths>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace daloro::test {

[[nodiscard]] inline bool haveFlite()
{
    return !QStandardPaths::findExecutable(QStringLiteral("flite")).isEmpty();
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
    const auto loud = [](float x) { return std::fabs(x) > 0.01f; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    return first < last ? std::vector<float>(first, last) : std::vector<float>();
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

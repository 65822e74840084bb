// The real embedder, clusterer, labeller and saved voices on speech made at run time by flite
// (two of its voices, which are two different people).

#include "voice/LogMelVoiceModel.h"
#include "voice/VoiceLabeler.h"
#include "voice/VoicePrintEmbedder.h"
#include "voice/VoiceProfileStore.h"

#include "support/TempHome.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <sndfile.h>

#include <algorithm>
#include <cmath>

using namespace daloro;

namespace {

const QStringList kSentences = {
    QStringLiteral("The birch canoe slid on the smooth planks of the old wooden dock."),
    QStringLiteral("Glue the sheet to the dark blue background before the paint dries."),
    QStringLiteral("Rice is often served in round bowls at the little place down the road."),
    QStringLiteral("Four hours of steady work faced us before we could go back home."),
    QStringLiteral("The source of the huge river is the clear spring high in the hills."),
    QStringLiteral("A pot of tea helps to pass the evening when the rain will not stop."),
};

// One sentence spoken by a flite voice, as 16 kHz floats with the silence around it trimmed.
std::vector<float> speak(const test::TempHome &home, const QString &voice, const QString &text)
{
    const QString wav = home.filePath(voice + QString::number(qHash(text)) + QStringLiteral(".wav"));
    QProcess flite;
    flite.start(QStringLiteral("flite"),
                {QStringLiteral("-voice"), voice, QStringLiteral("-t"), text, QStringLiteral("-o"), wav});
    if (!flite.waitForFinished(60000) || flite.exitCode() != 0)
        return {};
    SF_INFO info{};
    SNDFILE *file = sf_open(wav.toLocal8Bit().constData(), SFM_READ, &info);
    if (!file || info.samplerate != 16000 || info.channels != 1)
        return {};
    std::vector<float> samples(static_cast<size_t>(info.frames));
    sf_read_float(file, samples.data(), info.frames);
    sf_close(file);
    const auto loud = [](float x) { return std::fabs(x) > 0.01f; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    return first < last ? std::vector<float>(first, last) : std::vector<float>();
}

struct Speakers
{
    std::vector<std::vector<float>> awb, slt;
};

const Speakers &speakers()
{
    static const Speakers made = [] {
        test::TempHome home;
        Speakers s;
        for (const QString &sentence : kSentences) {
            s.awb.push_back(speak(home, QStringLiteral("awb"), sentence));
            s.slt.push_back(speak(home, QStringLiteral("slt"), sentence));
        }
        return s;
    }();
    return made;
}

SpeakerLabel labelLine(VoiceLabeler &labeler, const std::vector<float> &samples)
{
    auto result = test::runTask(labeler.label(samples, std::nullopt), std::chrono::seconds(60));
    EXPECT_TRUE(result.has_value());
    return result.value_or(SpeakerLabel{});
}

} // namespace

class VoiceEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("flite")).isEmpty())
            << "flite is needed (scripts/bootstrap installs it)";
        for (const auto *list : {&speakers().awb, &speakers().slt})
            for (const auto &line : *list)
                ASSERT_GE(line.size(), size_t(VoiceLabeler::kPrintedLine)) << "a sentence came out too short";
    }
};

TEST_F(VoiceEndToEndTest, twoSpeakersTakingTurnsGetTwoLabels)
{
    auto embedder = std::make_shared<VoicePrintEmbedder>();
    auto labeler = VoiceLabeler::create(embedder);
    QStringList awbLabels, sltLabels;
    for (qsizetype i = 0; i < kSentences.size(); ++i) {
        const SpeakerLabel a = labelLine(*labeler, speakers().awb[size_t(i)]);
        const SpeakerLabel b = labelLine(*labeler, speakers().slt[size_t(i)]);
        awbLabels << a.label;
        sltLabels << b.label;
        // Lines of 2.5 s or more hand back their print.
        EXPECT_TRUE(a.embedding && b.embedding);
    }
    EXPECT_EQ(awbLabels, QStringList(kSentences.size(), QStringLiteral("1")));
    EXPECT_EQ(sltLabels, QStringList(kSentences.size(), QStringLiteral("2")));
    EXPECT_EQ(labeler->clusterer().voices().size(), 2u);
}

TEST_F(VoiceEndToEndTest, aSpeakerNamedInOneRunIsRecognisedInTheNext)
{
    test::TempHome home;
    auto embedder = std::make_shared<VoicePrintEmbedder>();
    VoiceProfileStore store(embedder->family());
    store.use(home.filePath(QStringLiteral("voices.json")));

    // First run: the first half of each speaker's sentences; the user names both speakers, which
    // files each one's centroid under the name.
    auto first = VoiceLabeler::create(embedder);
    for (qsizetype i = 0; i < 3; ++i) {
        labelLine(*first, speakers().awb[size_t(i)]);
        labelLine(*first, speakers().slt[size_t(i)]);
    }
    ASSERT_TRUE(first->clusterer().centroid(QStringLiteral("1")));
    ASSERT_TRUE(first->clusterer().centroid(QStringLiteral("2")));
    EXPECT_TRUE(
        store.reassign(QStringLiteral("Alan"), *first->clusterer().centroid(QStringLiteral("1"))).isEmpty());
    EXPECT_TRUE(
        store.reassign(QStringLiteral("Sally"), *first->clusterer().centroid(QStringLiteral("2"))).isEmpty());

    // Next run (a new process reading the file): the other sentences, in the other order.
    VoiceProfileStore reread(embedder->family());
    reread.use(home.filePath(QStringLiteral("voices.json")));
    auto next = VoiceLabeler::create(embedder);
    for (qsizetype i = 3; i < kSentences.size(); ++i) {
        const SpeakerLabel s = labelLine(*next, speakers().slt[size_t(i)]);
        const SpeakerLabel a = labelLine(*next, speakers().awb[size_t(i)]);
        ASSERT_TRUE(s.embedding && a.embedding);
        const auto sally = reread.bestMatch(*next->clusterer().centroid(s.label));
        const auto alan = reread.bestMatch(*next->clusterer().centroid(a.label));
        ASSERT_TRUE(sally && alan);
        EXPECT_EQ(sally->name, QStringLiteral("Sally"));
        EXPECT_TRUE(sally->isConfident()) << sally->distance << " / " << sally->runnerUpDistance.value_or(-1);
        EXPECT_EQ(alan->name, QStringLiteral("Alan"));
        EXPECT_TRUE(alan->isConfident()) << alan->distance << " / " << alan->runnerUpDistance.value_or(-1);
    }
}

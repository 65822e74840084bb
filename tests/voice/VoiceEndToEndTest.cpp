// The real embedder, clusterer, labeller and saved voices on speech made at run time by flite
// (two of its voices, which are two different people) and, for a meeting of four, by espeak-ng.

#include "voice/LogMelVoiceModel.h"
#include "voice/VoiceLabeler.h"
#include "voice/VoicePrintEmbedder.h"
#include "voice/VoiceProfileStore.h"

#include "support/EspeakSpeech.h"
#include "support/FliteSpeech.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QSet>

#include <functional>

using namespace daloro;

namespace {

using test::kSentences;

const test::FliteSpeakers &speakers()
{
    return test::fliteSpeakers();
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
        ASSERT_TRUE(test::haveFlite()) << "flite is needed (scripts/bootstrap installs it)";
        for (const auto *list : {&speakers().awb, &speakers().slt})
            for (const auto &line : *list)
                ASSERT_GE(line.size(), size_t(VoiceLabeler::kPrintedLine)) << "a sentence came out too short";
    }
};

TEST_F(VoiceEndToEndTest, TwoSpeakersTakingTurnsGetTwoLabels)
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

TEST_F(VoiceEndToEndTest, ASpeakerNamedInOneRunIsRecognisedInTheNext)
{
    test::TempHome home;
    auto embedder = std::make_shared<VoicePrintEmbedder>();
    VoiceProfileStore store(embedder->family(), std::make_shared<SystemClock>());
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
    VoiceProfileStore reread(embedder->family(), std::make_shared<SystemClock>());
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

// A meeting in a noisy room, or with both speakers dialled in: the same two speakers take turns
// with noise at 15 dB SNR under every line (a different stretch of noise each time), or heard
// through the telephone band. Each speaker's lines all join their own voice and the other speaker
// never joins it.
TEST_F(VoiceEndToEndTest, TwoSpeakersInNoiseOrOnTheTelephoneStayTwoVoices)
{
    using Line = std::function<std::vector<float>(const std::vector<float> &, unsigned seed)>;
    struct Case
    {
        const char *what;
        Line line;
    };
    const auto noise = [](test::Noise colour, double snrDb) -> Line {
        return [=](const std::vector<float> &speech, unsigned seed) {
            return test::withNoise(speech, colour, snrDb, seed);
        };
    };
    const std::vector<Case> cases = {
        {"white noise at 15 dB", noise(test::Noise::white, 15)},
        {"pink noise at 15 dB", noise(test::Noise::pink, 15)},
        {"the telephone band",
         [](const std::vector<float> &speech, unsigned) { return test::telephoneBand(speech); }},
    };
    auto embedder = std::make_shared<VoicePrintEmbedder>();
    for (const Case &c : cases) {
        auto labeler = VoiceLabeler::create(embedder);
        QStringList awbLabels, sltLabels;
        unsigned seed = 1;
        for (qsizetype i = 0; i < kSentences.size(); ++i) {
            awbLabels << labelLine(*labeler, c.line(speakers().awb[size_t(i)], ++seed)).label;
            sltLabels << labelLine(*labeler, c.line(speakers().slt[size_t(i)], ++seed)).label;
        }
        EXPECT_EQ(awbLabels, QStringList(kSentences.size(), QStringLiteral("1"))) << c.what;
        EXPECT_EQ(sltLabels, QStringList(kSentences.size(), QStringLiteral("2"))) << c.what;
    }
}

// Four people taking turns, two of flite's voices and two of espeak-ng's (a man and a woman): each
// person's lines all go to one voice of their own, and the meeting ends with four voices.
TEST_F(VoiceEndToEndTest, FourSpeakersTakingTurnsKeepFourVoices)
{
    std::vector<std::vector<std::vector<float>>> people = {speakers().awb, speakers().slt, {}, {}};
    for (const QString &sentence : kSentences) {
        people[2].push_back(test::espeakSpeak(QStringLiteral("en+m2"), sentence));
        people[3].push_back(test::espeakSpeak(QStringLiteral("en+f1"), sentence));
        ASSERT_GE(people[2].back().size(), size_t(VoiceLabeler::kPrintedLine))
            << "espeak-ng failed or was short";
        ASSERT_GE(people[3].back().size(), size_t(VoiceLabeler::kPrintedLine))
            << "espeak-ng failed or was short";
    }
    auto embedder = std::make_shared<VoicePrintEmbedder>();
    auto labeler = VoiceLabeler::create(embedder);
    std::vector<QStringList> labels(people.size());
    for (qsizetype i = 0; i < kSentences.size(); ++i)
        for (size_t k = 0; k < people.size(); ++k)
            labels[k] << labelLine(*labeler, people[k][size_t(i)]).label;
    QSet<QString> taken;
    for (size_t k = 0; k < people.size(); ++k) {
        const QString own = labels[k].first();
        EXPECT_EQ(labels[k], QStringList(kSentences.size(), own)) << "person " << k;
        EXPECT_FALSE(taken.contains(own)) << "person " << k << " was named as another";
        taken.insert(own);
    }
    EXPECT_EQ(labeler->clusterer().voices().size(), people.size());
}

// Short lines (2 s, under the long-line bound) between two speakers whose voices the first whole
// sentences made: each short line goes to its own speaker, and no voice is added.
TEST_F(VoiceEndToEndTest, ShortLinesOfTwoSpeakersStayWithTheirVoices)
{
    auto embedder = std::make_shared<VoicePrintEmbedder>();
    auto labeler = VoiceLabeler::create(embedder);
    EXPECT_EQ(labelLine(*labeler, speakers().awb[0]).label, QStringLiteral("1"));
    EXPECT_EQ(labelLine(*labeler, speakers().slt[0]).label, QStringLiteral("2"));
    const auto twoSeconds = [](const std::vector<float> &line) {
        return std::vector<float>(line.begin(), line.begin() + 32000);
    };
    QStringList awbLabels, sltLabels;
    for (qsizetype i = 1; i < kSentences.size(); ++i) {
        const SpeakerLabel a = labelLine(*labeler, twoSeconds(speakers().awb[size_t(i)]));
        const SpeakerLabel b = labelLine(*labeler, twoSeconds(speakers().slt[size_t(i)]));
        EXPECT_FALSE(a.embedding || b.embedding) << "short lines hand back no print";
        awbLabels << a.label;
        sltLabels << b.label;
    }
    EXPECT_EQ(awbLabels, QStringList(kSentences.size() - 1, QStringLiteral("1")));
    EXPECT_EQ(sltLabels, QStringList(kSentences.size() - 1, QStringLiteral("2")));
    EXPECT_EQ(labeler->clusterer().voices().size(), 2u);
}

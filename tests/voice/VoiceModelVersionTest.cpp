// The model version: the calibration report describes the model that ships, and saved voices of an
// older version are re-made from their clips while those without a clip stay in their version.

#include "voice/LogMelVoiceModel.h"
#include "voice/VoicePrintEmbedder.h"
#include "voice/VoicePrintUpgrade.h"
#include "voice/VoiceProfileStore.h"

#include "support/FliteSpeech.h"
#include "support/TempHome.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QFile>

#include <functional>

using namespace daloro;
using Print = VoicePrint::Print;

namespace {

const QString kOlder = QStringLiteral("daloro-logmel-2");

// Prints of the older model: any finite vectors of its length (48).
Print olderPrint(int axis)
{
    Print p(48, 0.0f);
    p[size_t(axis)] = 1;
    return p;
}

// An embedder of a newer family that answers with a fixed print, running `during` while it "works".
class FakeEmbedding final : public SpeakerEmbedding
{
public:
    QCoro::Task<Result<void, VoiceError>> prepare() override { co_return {}; }
    QCoro::Task<Result<std::vector<float>, VoiceError>> embed(std::vector<float> samples) override
    {
        lengths.push_back(samples.size());
        if (during)
            during();
        co_return Print{0.0f, 1.0f, 0.0f};
    }
    QString family() const override { return QStringLiteral("fake-3"); }

    std::function<void()> during;
    std::vector<size_t> lengths;
};

} // namespace

TEST(VoiceModelVersionTest, TheCalibrationReportNamesTheShippedModel)
{
    QFile report(QStringLiteral(DALORO_SOURCE_ROOT "/tools/voice-calibration/report.txt"));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString firstLine = QString::fromUtf8(report.readLine()).trimmed();
    EXPECT_EQ(
        firstLine,
        QStringLiteral("voice-print calibration: model %1").arg(QLatin1String(LogMelVoiceModel::kFamily)));
    // The model file compiled in is of the same version (the loader takes no other).
    EXPECT_TRUE(LogMelVoiceModel::load(QString::fromLatin1(LogMelVoiceModel::kBuiltInPath)).ok());
}

// An account saved by the older model: Alan has a clip, Olive has none. After the upgrade Alan's
// print is of the current model, made from his clip, and recognises him in a new sentence; Olive
// keeps her older samples, compared only within their version.
TEST(VoiceModelVersionTest, OlderVoicesWithAClipAreRemadeFromItAndOthersStayInTheirVersion)
{
    ASSERT_TRUE(test::haveFlite()) << "flite is needed (scripts/bootstrap installs it)";
    test::TempHome home;
    const QString file = home.filePath(QStringLiteral("voices.json"));
    const auto &speakers = test::fliteSpeakers();
    {
        VoiceProfileStore older(kOlder, std::make_shared<SystemClock>());
        older.use(file);
        older.remember(QStringLiteral("Alan"), olderPrint(0));
        older.remember(QStringLiteral("Olive"), olderPrint(1));
        std::vector<float> clip = speakers.awb[0];
        clip.insert(clip.end(), speakers.awb[1].begin(), speakers.awb[1].end());
        older.saveClip(clip, QStringLiteral("Alan"), true, 16000);
    }
    auto embedder = std::make_shared<VoicePrintEmbedder>();
    VoiceProfileStore store(embedder->family(), std::make_shared<SystemClock>());
    store.use(file);
    const auto heard = VoicePrintEmbedder::embedWith(
        **LogMelVoiceModel::load(QString::fromLatin1(LogMelVoiceModel::kBuiltInPath)), speakers.awb[4]);
    ASSERT_TRUE(heard.ok());
    EXPECT_FALSE(store.bestMatch(*heard)) << "nobody of the current model yet";

    EXPECT_EQ(test::runTask(remakeOlderPrints(&store, embedder), std::chrono::seconds(60)), 1);

    const auto check = [&](const VoiceProfileStore &s, const char *what) {
        const auto alan = s.profile(QStringLiteral("Alan"));
        const auto olive = s.profile(QStringLiteral("Olive"));
        ASSERT_TRUE(alan && olive) << what;
        EXPECT_EQ(alan->model, embedder->family()) << what;
        EXPECT_EQ(alan->embeddings.size(), 1u) << what;
        EXPECT_EQ(olive->model, kOlder) << what;
        EXPECT_EQ(olive->embeddings, std::vector<Print>{olderPrint(1)}) << what;
        const auto match = s.bestMatch(*heard);
        ASSERT_TRUE(match) << what;
        EXPECT_EQ(match->name, QStringLiteral("Alan")) << what;
        EXPECT_LE(match->distance, 0.45f) << what;
    };
    check(store, "in the store");
    VoiceProfileStore reread(embedder->family(), std::make_shared<SystemClock>());
    reread.use(file);
    check(reread, "read back from the file");
    // Nothing is left that a clip could re-make.
    EXPECT_EQ(test::runTask(remakeOlderPrints(&store, embedder)), 0);
}

// What happens while a clip is being embedded is not undone by the upgrade, and a clip that is not
// ours is skipped.
TEST(VoiceModelVersionTest, TheUpgradeLeavesWhatChangedMeanwhile)
{
    struct Case
    {
        const char *what;
        std::function<void(VoiceProfileStore &, test::TempHome &)> meanwhile;
        bool damagedClip = false;
        // Alan's samples and model afterwards in the first account; none: he is gone.
        std::optional<std::pair<std::vector<Print>, QString>> alan;
        int remade = 0;
    };
    const Print fresh{1.0f, 0.0f, 0.0f};
    const std::vector<Case> cases = {
        {"nothing",
         {},
         false,
         std::pair{std::vector<Print>{{0.0f, 1.0f, 0.0f}}, QStringLiteral("fake-3")},
         1},
        {"given a sample of the current model",
         [&](VoiceProfileStore &s, test::TempHome &) { s.remember(QStringLiteral("Alan"), fresh); }, false,
         std::pair{std::vector<Print>{fresh}, QStringLiteral("fake-3")}, 0},
        {"forgotten",
         [](VoiceProfileStore &s, test::TempHome &) { s.forget(s.profile(QStringLiteral("Alan"))->id); },
         false, std::nullopt, 0},
        {"another account signed in",
         [](VoiceProfileStore &s, test::TempHome &home) {
             s.use(home.filePath(QStringLiteral("other.json")));
         },
         false, std::pair{std::vector<Print>{olderPrint(0)}, kOlder}, 0},
        {"a damaged clip", {}, true, std::pair{std::vector<Print>{olderPrint(0)}, kOlder}, 0},
    };
    for (const Case &c : cases) {
        test::TempHome home;
        const QString file = home.filePath(QStringLiteral("voices.json"));
        {
            VoiceProfileStore older(kOlder, std::make_shared<SystemClock>());
            older.use(file);
            older.remember(QStringLiteral("Alan"), olderPrint(0));
            older.saveClip(std::vector<float>(16000, 0.1f), QStringLiteral("Alan"), true, 16000);
            if (c.damagedClip) {
                QFile clip(*older.existingClipPath(older.profile(QStringLiteral("Alan"))->id));
                ASSERT_TRUE(clip.open(QIODevice::WriteOnly | QIODevice::Truncate));
                clip.write("RIFF\x10\0\0\0WAVEdata", 16);
            }
        }
        auto embedder = std::make_shared<FakeEmbedding>();
        VoiceProfileStore store(embedder->family(), std::make_shared<SystemClock>());
        store.use(file);
        if (c.meanwhile)
            embedder->during = [&] { c.meanwhile(store, home); };
        EXPECT_EQ(test::runTask(remakeOlderPrints(&store, embedder)), c.remade) << c.what;
        EXPECT_EQ(embedder->lengths, c.damagedClip ? std::vector<size_t>{} : std::vector<size_t>{16000})
            << c.what;

        VoiceProfileStore reread(embedder->family(), std::make_shared<SystemClock>());
        reread.use(file);
        const auto alan = reread.profile(QStringLiteral("Alan"));
        ASSERT_EQ(alan.has_value(), c.alan.has_value()) << c.what;
        if (alan) {
            EXPECT_EQ(alan->embeddings, c.alan->first) << c.what;
            EXPECT_EQ(alan->model, c.alan->second) << c.what;
        }
    }
}

// The store going away while a clip is embedded ends the work quietly.
TEST(VoiceModelVersionTest, TheUpgradeEndsWhenTheStoreIsGone)
{
    test::TempHome home;
    const QString file = home.filePath(QStringLiteral("voices.json"));
    {
        VoiceProfileStore older(kOlder, std::make_shared<SystemClock>());
        older.use(file);
        for (const QString &name : {QStringLiteral("Alan"), QStringLiteral("Bea")}) {
            older.remember(name, olderPrint(0));
            older.saveClip(std::vector<float>(16000, 0.1f), name, true, 16000);
        }
    }
    auto embedder = std::make_shared<FakeEmbedding>();
    auto store = std::make_unique<VoiceProfileStore>(embedder->family(), std::make_shared<SystemClock>());
    store->use(file);
    embedder->during = [&] { store.reset(); };
    EXPECT_EQ(test::runTask(remakeOlderPrints(store.get(), embedder)), 0);
    EXPECT_EQ(embedder->lengths.size(), 1u);
}

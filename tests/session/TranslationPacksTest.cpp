#include "session/TranslationPacks.h"
#include "SessionTestSupport.h"
#include "core/SettingsFileFormat.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

#include <QTemporaryDir>

using namespace daloro;
using namespace daloro::test;
using namespace std::chrono_literals;

TEST_F(SessionTest, ARefreshReplacesTheTranslatorOnlyWhenIdleAndThePairChanged)
{
    const auto first = controller->draftTranslator();
    run(controller->refreshTranslationPack());
    EXPECT_EQ(controller->draftTranslator(), first);
    EXPECT_EQ(controller->translationPackStatus(), TranslationPackStatus::installed);

    startListening();
    appSettings->setTargetLanguage(MeetingLanguage::french);
    run(controller->refreshTranslationPack());
    EXPECT_EQ(controller->draftTranslator(), first);
    run(controller->stop());
    run(controller->refreshTranslationPack());
    EXPECT_NE(controller->draftTranslator(), first);
    EXPECT_EQ(controller->draftTranslator()->target(), MeetingLanguage::french);
    EXPECT_EQ(controller->languagePairLabel(), QStringLiteral("English → French"));
}

// The pipeline of an installed pair is started ahead of the first line: by the start of a session
// and by an idle refresh that brings a new pair; a pair without its pack starts none.
TEST_F(SessionTest, TheInstalledPairsPipelineStartsBeforeTheFirstLine)
{
    translation->status = TranslationPackStatus::supported;
    run(controller->refreshTranslationPack());
    settle();
    EXPECT_EQ(translation->sessionsMade.load(), 0);

    translation->status = TranslationPackStatus::installed;
    startListening();
    ASSERT_TRUE(waitUntil([&] { return translation->sessionsMade.load() == 1; }));
    run(controller->stop());

    appSettings->setTargetLanguage(MeetingLanguage::french);
    run(controller->refreshTranslationPack());
    ASSERT_TRUE(waitUntil([&] { return translation->sessionsMade.load() == 2; }));
    // The new translator's first text finds its session made.
    const auto answer = test::runTask(controller->draftTranslator()->translate(QStringLiteral("hola")));
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, QStringLiteral("[fr] hola"));
    EXPECT_EQ(translation->sessionsMade.load(), 2);
}

// The pipeline is made while the session prepares: it is under way while the speech engine is
// still starting, and the first line's instant translation comes from it, not from one made then.
TEST_F(SessionTest, ThePipelineIsMadeWhileTheSessionPreparesAndServesTheFirstLine)
{
    translation->holdMaking(MeetingLanguage::spanish);
    prepare = [](FakeEngine &e) { e.holdStart = true; };
    appSettings->setCaptureMeeting(true);
    appSettings->setCaptureMic(false);
    auto starting = controller->start();
    ASSERT_TRUE(
        waitUntil([&] { return engines[AudioSource::meeting] && engine(AudioSource::meeting).held; }));
    EXPECT_EQ(controller->state(), SessionState::preparing(SessionState::Step::startingRecognition));
    ASSERT_TRUE(waitUntil([&] { return translation->makingHeld.load() == 1; }))
        << "the pipeline is being made before the engines have started";

    translation->holdMaking(std::nullopt);
    engine(AudioSource::meeting).release();
    ASSERT_TRUE(runTask(std::move(starting)));
    ASSERT_EQ(controller->state(), SessionState::listening());
    engine(AudioSource::meeting)
        .sendFinal(FinalUtterance{QStringLiteral("Hello."), QStringLiteral("1"), std::nullopt, false});
    ASSERT_TRUE(waitUntil(
        [&] { return transcript.segments().size() == 1 && transcript.segments()[0].draftTranslation; }));
    EXPECT_EQ(transcript.segments()[0].draftTranslation, QStringLiteral("[es] Hello."));
    EXPECT_EQ(translation->sessionsMade.load(), 1);
    EXPECT_EQ(translation->sessionsAlive.load(), 1);
}

// A new pair taking effect while the old pair's pipeline still loads: the old one is given up,
// not waited for, and only the new pair's pipeline is left. A session whose start failed meanwhile
// changes nothing of that, and with the controller every pipeline goes.
TEST_F(SessionTest, ANewPairGivesUpTheOldPipelineStillLoadingAndNothingOutlivesTheController)
{
    translation->holdMaking(MeetingLanguage::spanish);
    prepare = [](FakeEngine &e) { e.startFailure = kLost; };
    appSettings->setCaptureMeeting(true);
    run(controller->start());
    EXPECT_EQ(controller->state(), SessionState::idle());
    ASSERT_TRUE(waitUntil([&] { return translation->makingHeld.load() == 1; }));

    appSettings->setTargetLanguage(MeetingLanguage::french);
    run(controller->refreshTranslationPack());
    EXPECT_EQ(controller->draftTranslator()->target(), MeetingLanguage::french);
    ASSERT_TRUE(waitUntil([&] { return translation->sessionsAlive.load() == 1; }));
    EXPECT_EQ(translation->makingStopped.load(), 1) << "the old pair's pipeline was given up";
    EXPECT_EQ(translation->makingHeld.load(), 0);
    EXPECT_EQ(translation->sessionsAskedFor(), (QList{MeetingLanguage::spanish, MeetingLanguage::french}));

    // The controller goes while the next pair's pipeline is loading.
    translation->holdMaking(MeetingLanguage::german);
    appSettings->setTargetLanguage(MeetingLanguage::german);
    run(controller->refreshTranslationPack());
    ASSERT_TRUE(waitUntil([&] { return translation->makingHeld.load() == 1; }));
    EXPECT_EQ(translation->sessionsAlive.load(), 0) << "the French pipeline went with its translator";
    controller.reset();
    EXPECT_EQ(translation->makingStopped.load(), 2);
    EXPECT_EQ(translation->makingHeld.load(), 0);
    EXPECT_EQ(translation->sessionsAlive.load(), 0);
}

TEST_F(SessionTest, APackThatCanBeInstalledIsOfferedAtStartAndAFailedInstallSaysWhy)
{
    translation->status = TranslationPackStatus::supported;
    startListening();
    ASSERT_TRUE(controller->translationDownloadOffer());
    EXPECT_EQ(controller->translationDownloadOffer()->target, MeetingLanguage::spanish);
    run(controller->stop());

    translation->installResult = fail(TranslationPackError::noInstaller(QStringLiteral("apertium-eng-spa")));
    run(controller->downloadTranslationPack());
    EXPECT_EQ(controller->lastError(),
              QStringLiteral("Couldn't download the English → Spanish translation pack: ") +
                  TranslationPackError::noInstaller(QStringLiteral("apertium-eng-spa")).message());
    EXPECT_FALSE(controller->translationDownloadOffer());
    EXPECT_EQ(controller->translationPackStatus(), TranslationPackStatus::supported);

    translation->installResult = {};
    run(controller->downloadTranslationPack());
    EXPECT_EQ(controller->translationPackStatus(), TranslationPackStatus::installed);
}

// A pack installed from here starts its pipeline at once, not when the next line needs it; a
// failed install starts none.
TEST_F(SessionTest, AnInstalledPackStartsItsPipeline)
{
    translation->status = TranslationPackStatus::supported;
    run(controller->refreshTranslationPack());
    translation->installResult = fail(TranslationPackError::noInstaller(QStringLiteral("apertium-eng-spa")));
    run(controller->downloadTranslationPack());
    settle();
    EXPECT_EQ(translation->sessionsMade.load(), 0);

    translation->installResult = {};
    run(controller->downloadTranslationPack());
    ASSERT_TRUE(waitUntil([&] { return translation->sessionsAlive.load() == 1; }));
    EXPECT_EQ(translation->sessionsMade.load(), 1);
}

// The packs over plain settings and the fake engine, without a session.
class TranslationPacksTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QSettings file{dir.filePath(QStringLiteral("packs.ini")), daloro::SettingsFileFormat::format()};
    AppSettings settings{file};
    std::shared_ptr<FakeTranslation> engine = std::make_shared<FakeTranslation>();

    void SetUp() override
    {
        settings.setSourceLanguage(MeetingLanguage::english);
        settings.setTargetLanguage(MeetingLanguage::spanish);
    }
};

TEST_F(TranslationPacksTest, ThePackageIsTheEnginesForTheTranslatorsPairAndNoneWithoutAnEngine)
{
    TranslationPacks packs(settings, engine);
    EXPECT_EQ(packs.packageName(), QStringLiteral("pack-en-es"));
    // The settings alone do not move it: only a refresh that may replace the translator does.
    settings.setTargetLanguage(MeetingLanguage::french);
    EXPECT_EQ(packs.packageName(), QStringLiteral("pack-en-es"));
    ASSERT_TRUE(runTask(packs.refresh(false)));
    EXPECT_EQ(packs.packageName(), QStringLiteral("pack-en-es"));
    ASSERT_TRUE(runTask(packs.refresh(true)));
    EXPECT_EQ(packs.packageName(), QStringLiteral("pack-en-fr"));

    TranslationPacks none(settings, nullptr);
    EXPECT_EQ(none.packageName(), std::nullopt);
    ASSERT_TRUE(runTask(none.check()));
    EXPECT_EQ(none.status(), TranslationPackStatus::unsupported);
    QStringList failures;
    QObject::connect(&none, &TranslationPacks::downloadFailed, &none,
                     [&](const QString &message) { failures.append(message); });
    none.prepareDownload();
    ASSERT_TRUE(runTask(none.download()));
    EXPECT_EQ(failures,
              QStringList{QStringLiteral("Couldn't download the English → French translation pack: ") +
                          TranslationPackError::unsupportedPair().message()});
    EXPECT_FALSE(none.downloadOffer());
}

TEST_F(TranslationPacksTest, DestroyedWhileItsCheckWaitsItResumesNothing)
{
    engine->holdChecks = true;
    auto packs = std::make_unique<TranslationPacks>(settings, engine);
    auto checking = packs->check();
    ASSERT_EQ(engine->checks, 1);
    packs.reset();
    LogCapture log;
    engine->release();
    // The check ends without setting a status or logging one on the gone object.
    ASSERT_TRUE(runTask(std::move(checking)));
    EXPECT_FALSE(log.contains(QStringLiteral("translation pack")));
}

// The languages change while a check of the earlier pair is still out: that pair's answer, coming
// last, is not the status of the pair shown.
TEST_F(SessionTest, AnEarlierPairsStatusThatLandsLastIsDropped)
{
    translation->statusOf = [](MeetingLanguage, MeetingLanguage target) {
        return target == MeetingLanguage::spanish ? TranslationPackStatus::supported
                                                  : TranslationPackStatus::installed;
    };
    translation->holdChecks = true;
    auto earlier = controller->refreshTranslationPack();
    appSettings->setTargetLanguage(MeetingLanguage::french);
    auto later = controller->refreshTranslationPack();
    ASSERT_EQ(translation->checks, 2);
    translation->releaseCheck(2);
    run(std::move(later));
    EXPECT_EQ(controller->translationPackStatus(), TranslationPackStatus::installed);
    translation->releaseCheck(1);
    run(std::move(earlier));
    EXPECT_EQ(controller->translationPackStatus(), TranslationPackStatus::installed);
    EXPECT_EQ(controller->languagePairLabel(), QStringLiteral("English → French"));
}

// An install runs once at a time, and is seen running until its check of the new status has
// answered: a second call meanwhile (another view's "Install") does nothing.
TEST_F(TranslationPacksTest, OneInstallRunsAtATimeUntilItsCheckAnswers)
{
    engine->status = TranslationPackStatus::supported;
    TranslationPacks packs(settings, engine);
    QList<bool> seen;
    QObject::connect(&packs, &TranslationPacks::downloadingChanged, &packs,
                     [&] { seen.append(packs.downloading()); });
    engine->holdChecks = true;
    auto first = packs.download();
    ASSERT_EQ(engine->checks, 1) << "the install is done, its check is held";
    EXPECT_TRUE(packs.downloading());
    auto second = packs.download();
    EXPECT_TRUE(second.isReady());
    EXPECT_EQ(engine->installs, 1);

    engine->release();
    ASSERT_TRUE(runTask(std::move(first)));
    EXPECT_FALSE(packs.downloading());
    EXPECT_EQ(packs.status(), TranslationPackStatus::installed);
    EXPECT_EQ(seen, (QList<bool>{true, false}));
    // Done, it may run again (a later offer).
    engine->holdChecks = false;
    ASSERT_TRUE(runTask(packs.download()));
    EXPECT_EQ(engine->installs, 2);
}

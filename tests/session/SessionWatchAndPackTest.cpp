/*
 * Drives a whole session controller over a fake clock, a fake backend and fake speech and
 * translation engines, and checks what the passing of time, the settings and the state of the
 * translation pack do to it. A test sets up the fakes or the settings, moves the clock or runs a
 * controller task to its end, then reads the result from the archive, the backend's requests or
 * the controller. Work woken by a clock step finishes asynchronously, so the tests use settle()
 * before checking that nothing happened and waitUntil() where a change must arrive.
 */
#include "SessionTestSupport.h"

using namespace daloro;
using namespace daloro::test;
using namespace std::chrono_literals;

// Walks through four save periods: no line, one line, a second line while paused, and a third with
// saving turned off. The archive must show no meeting, then one line, then two, and stay at two.
TEST_F(SessionTest, TheAutosaveWritesEveryTenSecondsWhileListeningOrPausedAndOnlyMeetingsWithLines)
{
    startListening();
    clock->advance(10s);
    // Lets the woken work finish, so that an empty archive means no save was made rather than one
    // still to come.
    settle();
    EXPECT_TRUE(archive->meetings().isEmpty());

    engine(AudioSource::meeting)
        .sendFinal(FinalUtterance{QStringLiteral("Hi."), QStringLiteral("1"), std::nullopt, false});
    clock->advance(10s);
    // Asserted, because first() below needs a list that is not empty.
    ASSERT_TRUE(waitUntil([&] { return archive->meetings().size() == 1; }));
    EXPECT_EQ(archive->meetings().first().id, transcript.meetingId());
    EXPECT_EQ(archive->meetings().first().sourceLanguage, MeetingLanguage::english);
    const auto saved = archive->loadMeeting(transcript.meetingId());
    ASSERT_TRUE(saved);
    // The engine sent the bare label "1"; the saved line carries the speaker name built from it.
    EXPECT_EQ(saved->lines.first().speaker, QStringLiteral("Speaker 1"));

    // Paused: still saved.
    run(controller->pause());
    engine(AudioSource::meeting)
        .sendFinal(FinalUtterance{QStringLiteral("More."), QStringLiteral("1"), std::nullopt, false});
    clock->advance(10s);
    // The wait is on the line count: the meeting is already listed from the first save, so its
    // presence would prove nothing about the second.
    ASSERT_TRUE(waitUntil([&] { return archive->meetings().first().lineCount == 2; }));

    // Saving off: nothing more is written.
    appSettings->setSaveTranscripts(false);
    engine(AudioSource::meeting)
        .sendFinal(FinalUtterance{QStringLiteral("Secret."), QStringLiteral("1"), std::nullopt, false});
    clock->advance(10s);
    settle();
    // A third line was sent, so one more save would have made this 3.
    EXPECT_EQ(archive->meetings().first().lineCount, 2);
}

TEST_F(SessionTest, ListeningStopsByItselfAfterTheChosenMinutesOfSilence)
{
    appSettings->setAutoStopMinutes(1);
    // The steps below are 15 s long, the period of the silence check, and settle() lets the check
    // due at one step run before the clock moves again.
    startListening();
    // Speech 30 s in moves the count.
    clock->advance(15s);
    settle();
    clock->advance(15s);
    settle();
    // Live text is enough to restart the count; no finished line is needed.
    engine(AudioSource::meeting).sendLive(QStringLiteral("still here"));
    // A minute after that speech (90 s in), not before.
    for (int tick = 0; tick < 3; ++tick) {
        // These steps reach 45, 60 and 75 s. A count still running from the start would have
        // stopped the session at 60 s, while 75 s is just 45 s after the speech.
        clock->advance(15s);
        settle();
    }
    EXPECT_EQ(controller->state(), SessionState::listening());
    clock->advance(15s);
    ASSERT_TRUE(waitUntil([&] { return controller->state() == SessionState::idle(); }));
    EXPECT_EQ(controller->notice(), (SessionNotice{QStringLiteral("Stopped after 1 min without speech"),
                                                   SessionNotice::Kind::info}));

    // Zero minutes: never.
    appSettings->setAutoStopMinutes(0);
    startListening();
    // Twenty steps of 15 s make five minutes of silence, five times the limit that ended the
    // session above.
    for (int tick = 0; tick < 20; ++tick) {
        clock->advance(15s);
        settle();
    }
    EXPECT_EQ(controller->state(), SessionState::listening());
}

TEST_F(SessionTest, TheAccountIsReloadedEveryMinuteWhileListeningButNotWhilePaused)
{
    startListening();
    // The count is compared as a difference, so loads made before this point don't matter.
    const auto loadsBefore = backend.requests(QStringLiteral("/v1/me")).size();
    clock->advance(60s);
    ASSERT_TRUE(
        waitUntil([&] { return backend.requests(QStringLiteral("/v1/me")).size() == loadsBefore + 1; }));
    run(controller->pause());
    const auto afterPause = backend.requests(QStringLiteral("/v1/me")).size();
    // Two whole reload periods, so a watch that survived the pause would show up as extra
    // requests.
    clock->advance(120s);
    settle();
    EXPECT_EQ(backend.requests(QStringLiteral("/v1/me")).size(), afterPause);
}

TEST_F(SessionTest, ARefreshReplacesTheTranslatorOnlyWhenIdleAndThePairChanged)
{
    // Kept to compare by identity: an equal pointer below means that the same translator stayed in
    // use.
    const auto first = controller->draftTranslator();
    run(controller->refreshTranslationPack());
    EXPECT_EQ(controller->draftTranslator(), first);
    EXPECT_EQ(controller->translationPackStatus(), TranslationPackStatus::installed);

    startListening();
    // The setting changes mid-session, but a refresh leaves the translator alone until the session
    // has stopped, so a running meeting doesn't switch languages halfway.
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
    // The session has to end first, as a refresh takes up a new pair only when idle.
    run(controller->stop());

    appSettings->setTargetLanguage(MeetingLanguage::french);
    run(controller->refreshTranslationPack());
    ASSERT_TRUE(waitUntil([&] { return translation->sessionsMade.load() == 2; }));
    // The new translator's first text finds its session made.
    const auto answer = test::runTask(controller->draftTranslator()->translate(QStringLiteral("hola")));
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, QStringLiteral("[fr] hola"));
    // Still 2: a pipeline made on demand by translate() would have raised it to 3.
    EXPECT_EQ(translation->sessionsMade.load(), 2);
}

TEST_F(SessionTest, APackThatCanBeInstalledIsOfferedAtStartAndAFailedInstallSaysWhy)
{
    translation->status = TranslationPackStatus::supported;
    startListening();
    ASSERT_TRUE(controller->translationDownloadOffer());
    EXPECT_EQ(controller->translationDownloadOffer()->target, MeetingLanguage::spanish);
    run(controller->stop());

    // The failure carries the package name, and its message must reach the user whole, after the
    // text that names the pair.
    translation->installResult = fail(TranslationPackError::noInstaller(QStringLiteral("apertium-eng-spa")));
    run(controller->downloadTranslationPack());
    EXPECT_EQ(controller->lastError(),
              QStringLiteral("Couldn't download the English → Spanish translation pack: ") +
                  TranslationPackError::noInstaller(QStringLiteral("apertium-eng-spa")).message());
    // The offer goes away even though the install failed, while the status stays supported, so the
    // download below can be tried again.
    EXPECT_FALSE(controller->translationDownloadOffer());
    EXPECT_EQ(controller->translationPackStatus(), TranslationPackStatus::supported);

    // The empty result is a success. The test sets no new pack status itself, so the installed
    // status below comes from the install going through.
    translation->installResult = {};
    run(controller->downloadTranslationPack());
    EXPECT_EQ(controller->translationPackStatus(), TranslationPackStatus::installed);
}

TEST_F(SessionTest, TheReadinessListFollowsTheAccountThePackAndTheSources)
{
    using Status = ReadinessItem::Status;
    // Asks the controller afresh at each call and returns a copy, so a row shows the state after
    // the latest change, unlike the snapshot in items.
    const auto row = [&](int i) { return controller->readinessItems().at(i); };
    // Right after launch: the account loads, the pack is not checked yet.
    const auto items = controller->readinessItems();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].id, QStringLiteral("account"));
    EXPECT_EQ(items[1].id, QStringLiteral("pack"));
    EXPECT_EQ(items[2].id, QStringLiteral("audio"));
    EXPECT_EQ(items[1],
              (ReadinessItem{QStringLiteral("pack"), QStringLiteral("English → Spanish translation pack"),
                             QStringLiteral("Checking…"), Status::checking}));
    // Before the account has loaded, the row shows kAnn alone; the time left is added after the
    // load.
    EXPECT_EQ(items[0].detail, kAnn);

    await(model->load());
    EXPECT_EQ(row(0).status, Status::ready);
    EXPECT_TRUE(row(0).detail.startsWith(kAnn + QStringLiteral(" · ")));
    EXPECT_TRUE(row(0).detail.endsWith(QStringLiteral(" left")));

    struct Pack
    {
        TranslationPackStatus status;
        const char *detail;
        Status rowStatus;
    };
    const Pack packs[] = {
        {TranslationPackStatus::installed, "Installed", Status::ready},
        {TranslationPackStatus::supported, "Not downloaded: instant translation is off until it is",
         Status::optional},
        {TranslationPackStatus::unsupported, "Not available for this pair: instant translation is off",
         Status::optional},
    };
    // A pack that isn't installed makes the row optional, not missing, because its absence costs
    // just the instant translation.
    for (const Pack &p : packs) {
        translation->status = p.status;
        // A new status in the fake shows in the row once a refresh has asked for it.
        run(controller->refreshTranslationPack());
        EXPECT_EQ(row(1).detail, QString::fromUtf8(p.detail));
        EXPECT_EQ(row(1).status, p.rowStatus);
    }

    struct Audio
    {
        bool meeting;
        bool mic;
        const char *detail;
        Status status;
    };
    const Audio audio[] = {
        {true, true, "Meeting audio and Microphone", Status::ready},
        {true, false, "Meeting audio", Status::ready},
        {false, true, "Microphone", Status::ready},
        {false, false, "Turn on Meeting audio or Microphone in the toolbar", Status::missing},
    };
    // No refresh is needed here: the audio row follows the two capture settings directly, and one
    // source is enough to be ready.
    for (const Audio &a : audio) {
        appSettings->setCaptureMeeting(a.meeting);
        appSettings->setCaptureMic(a.mic);
        EXPECT_EQ(row(2), (ReadinessItem{QStringLiteral("audio"), QStringLiteral("Audio source"),
                                         QString::fromUtf8(a.detail), a.status}));
    }

    store->signOutLocally();
    EXPECT_EQ(row(0),
              (ReadinessItem{QStringLiteral("account"), QStringLiteral("Account"),
                             QStringLiteral("Sign in with Google or email to start"), Status::missing}));
}

TEST_F(SessionTest, NoticesFollowTheBackendCodeExactlyAndTheLowTimeWarningItsThreshold)
{
    using Kind = SessionNotice::Kind;
    using Origin = SpeechEngineError::Origin;
    // Two codes have a kind of their own, and the match is case-sensitive: "quota_exhausted" is a
    // plain problem. The other origins are tried with an empty code.
    const std::tuple<Origin, const char *, Kind> cases[] = {
        {Origin::backend, "QUOTA_EXHAUSTED", Kind::outOfTime},
        {Origin::backend, "STREAM_ENDED", Kind::otherDevice},
        {Origin::backend, "quota_exhausted", Kind::problem},
        {Origin::backend, "ACCOUNT_DELETED", Kind::problem},
        {Origin::backend, "BAD_RESPONSE", Kind::problem},
        {Origin::connection, "", Kind::problem},
        {Origin::service, "", Kind::problem},
    };
    for (const auto &[origin, code, kind] : cases) {
        const SpeechEngineError error(origin, QStringLiteral("why"), QString::fromLatin1(code));
        EXPECT_EQ(SessionNotice::fromError(error), (SessionNotice{QStringLiteral("why"), kind})) << code;
    }
    EXPECT_EQ(SessionState::statusText(SessionState::Step::pausing), QStringLiteral("Pausing…"));

    // Sets the used time to the plan's seconds less the wanted rest, then loads the account so
    // that the controller sees it.
    const auto remaining = [&](qint64 seconds) {
        auto account = backend.account();
        account.usedSeconds = account.planSeconds - seconds;
        backend.setAccount(account);
        await(model->load());
    };
    remaining(0);
    EXPECT_EQ(controller->lowTimeWarning(), std::nullopt); // idle
    startListening();
    remaining(601);
    EXPECT_EQ(controller->lowTimeWarning(), std::nullopt);
    // The threshold itself counts as low: 601 s left gives no warning, 600 s does.
    remaining(600);
    ASSERT_TRUE(controller->lowTimeWarning());
    EXPECT_TRUE(controller->lowTimeWarning()->endsWith(QStringLiteral(" of meeting time left")));
    // Pausing keeps the warning, though it ends the periodic reload of the account.
    run(controller->pause());
    EXPECT_TRUE(controller->lowTimeWarning());
}

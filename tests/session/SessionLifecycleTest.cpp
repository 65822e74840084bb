#include "SessionTestSupport.h"
#include "session/ComposerModel.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace daloro;
using namespace daloro::test;
using namespace std::chrono_literals;

namespace {

// The live meeting's languages as it would be saved now, "en>es"; empty without lines.
QString livePair(const SessionController &controller)
{
    const auto meeting = controller.makeSavedMeeting();
    return meeting ? toString(meeting->sourceLanguage) + u'>' + toString(meeting->targetLanguage) : QString();
}

// The languages of the meeting file of `meeting` in the account's folder, "en>es".
QString archivedPair(const TempHome &home, const QUuid &meeting)
{
    QFile file(home.filePath(QStringLiteral("account/Meetings/")) + SavedMeeting::fileName(meeting));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("no file");
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    return saved[QLatin1String("sourceLanguage")].toString() + u'>' +
           saved[QLatin1String("targetLanguage")].toString();
}

} // namespace

TEST_F(SessionTest, AStartIsRefusedWithoutASourceOrWhileSignedOutBeforeThePackIsChecked)
{
    struct Case
    {
        const char *name;
        bool meeting;
        bool mic;
        bool signedIn;
        const char *error;
    };
    const Case cases[] = {
        {"no source", false, false, true, "Turn on at least one audio source (Meeting audio or Microphone)."},
        {"no source and signed out", false, false, false,
         "Turn on at least one audio source (Meeting audio or Microphone)."},
        {"signed out", true, true, false, "Sign in to continue."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.signedIn)
            store->signOutLocally();
        appSettings->setCaptureMeeting(c.meeting);
        appSettings->setCaptureMic(c.mic);
        run(controller->start());
        EXPECT_EQ(controller->state(), SessionState::idle());
        EXPECT_EQ(controller->lastError(), QString::fromUtf8(c.error));
        EXPECT_FALSE(controller->isBusy());
        EXPECT_EQ(translation->checks, 0);
        EXPECT_EQ(enginesMade, 0);
        if (!c.signedIn)
            await(store->signIn(kAnn, kPassword));
    }
}

TEST_F(SessionTest, AStartWalksThroughItsStepsAndAsksForTheMicrophoneOnlyWhenItListensToIt)
{
    struct Case
    {
        bool meeting;
        bool mic;
        QStringList states;
        int microphoneRequests;
    };
    const Case cases[] = {
        {true,
         false,
         {"preparing(connecting)", "preparing(startingRecognition)", "listening", "stopping", "idle"},
         0},
        {true,
         true,
         {"preparing(connecting)", "preparing(requestingMicrophone)", "preparing(startingRecognition)",
          "listening", "stopping", "idle"},
         1},
    };
    for (const Case &c : cases) {
        permissions.microphoneRequests = 0;
        QStringList states;
        auto connection = QObject::connect(controller.get(), &SessionController::stateChanged,
                                           controller.get(), [&] { states.append(controller->stateText()); });
        startListening(c.meeting, c.mic);
        EXPECT_EQ(engine(AudioSource::meeting).starts, 1);
        if (c.mic) {
            EXPECT_EQ(engine(AudioSource::me).starts, 1);
        }
        run(controller->stop());
        QObject::disconnect(connection);
        EXPECT_EQ(states, c.states);
        EXPECT_EQ(permissions.microphoneRequests, c.microphoneRequests);
        EXPECT_EQ(controller->engineCount(), 0);
    }
}

TEST_F(SessionTest, AFailedStartShutsDownWhatWasMadeAndLeavesItsReasonIdle)
{
    // The microphone refused: no engine is ever made.
    permissions.grantMicrophone = false;
    appSettings->setCaptureMeeting(true);
    appSettings->setCaptureMic(true);
    run(controller->start());
    EXPECT_EQ(controller->state(), SessionState::idle());
    EXPECT_EQ(enginesMade, 0);
    EXPECT_EQ(controller->lastError(), message(SessionError::microphoneDenied));
    ASSERT_TRUE(controller->notice());
    EXPECT_EQ(controller->notice()->kind, SessionNotice::Kind::microphoneDenied);
    EXPECT_FALSE(transcript.isRunning());

    // The meeting engine fails to start: the microphone engine is never made, and the failed one is
    // stopped once.
    permissions.grantMicrophone = true;
    prepare = [](FakeEngine &e) {
        if (e.source() == AudioSource::meeting)
            e.startFailure = kQuota;
    };
    run(controller->start());
    EXPECT_EQ(controller->state(), SessionState::idle());
    EXPECT_EQ(enginesMade, 1);
    EXPECT_EQ(controller->lastError(), kQuota.message());
    EXPECT_EQ(controller->notice(), (SessionNotice{kQuota.message(), SessionNotice::Kind::outOfTime}));
    EXPECT_EQ(controller->reconnecting(), QSet<AudioSource>());
    EXPECT_EQ(controller->engineCount(), 0);
    EXPECT_FALSE(controller->isBusy());
}

// A start that fails before anything was listened to leaves the meeting's start and end as they
// were: a new meeting stays "not started", one that listened keeps its times. The run number is
// taken all the same.
// A start that fails because no sound server answers says so with the remedy, and its banner
// offers no "Start Again" until a server answers.
TEST_F(SessionTest, AStartWithoutASoundServerSaysWhatToDoAndOffersNoRestartUntilOneAnswers)
{
    FakeSoundServer sound;
    permissions.sound = &sound;
    makeController();
    const QString noServer =
        AudioCaptureError::noSoundServer(QStringLiteral("Connection refused (error 6)")).message();
    sound.setProblem(noServer);
    prepare = [](FakeEngine &e) {
        e.startFailure = SpeechEngineError::fromCapture(
            AudioCaptureError::noSoundServer(QStringLiteral("Connection refused (error 6)")));
    };
    appSettings->setCaptureMeeting(true);
    run(controller->start());
    EXPECT_EQ(controller->state(), SessionState::idle());
    EXPECT_EQ(controller->notice(), (SessionNotice{noServer, SessionNotice::Kind::problem}));
    ASSERT_TRUE(controller->banner());
    EXPECT_EQ(controller->banner()->text, noServer);
    EXPECT_TRUE(controller->banner()->actions.isEmpty());

    sound.setProblem(std::nullopt);
    ASSERT_TRUE(controller->banner());
    EXPECT_EQ(controller->banner()->actions, QList<BannerContent::Action>{BannerContent::Action::restart()});
    // The watch goes before the fixture's controller.
    controller.reset();
    permissions.sound = nullptr;
}

TEST_F(SessionTest, AStartThatFailsBeforeListeningLeavesTheMeetingsTimesAsTheyWere)
{
    const SpeechEngineError broken(SpeechEngineError::Origin::service, QStringLiteral("The service failed."));
    prepare = [&broken](FakeEngine &e) { e.startFailure = broken; };
    appSettings->setCaptureMeeting(true);
    appSettings->setCaptureMic(false);
    run(controller->start());
    ASSERT_EQ(controller->state(), SessionState::idle());
    EXPECT_EQ(transcript.sessionStart(), std::nullopt);
    EXPECT_EQ(transcript.sessionEnd(), std::nullopt);
    EXPECT_FALSE(transcript.isRunning());
    EXPECT_EQ(transcript.run(), 1);

    prepare = nullptr;
    startListening();
    const QDateTime began = clock->wallTime();
    clock->advance(std::chrono::minutes(3));
    run(controller->stop());
    const QDateTime ended = clock->wallTime();
    ASSERT_EQ(transcript.sessionStart(), began);
    ASSERT_EQ(transcript.sessionEnd(), ended);

    // Later, an engine that fails to start, then a refused microphone (before any run begins).
    clock->advance(std::chrono::minutes(10));
    prepare = [&broken](FakeEngine &e) { e.startFailure = broken; };
    run(controller->start());
    permissions.grantMicrophone = false;
    appSettings->setCaptureMic(true);
    run(controller->start());
    ASSERT_EQ(controller->state(), SessionState::idle());
    EXPECT_EQ(transcript.sessionStart(), began);
    EXPECT_EQ(transcript.sessionEnd(), ended);
    EXPECT_EQ(transcript.run(), 3);
}

// Each start reads the account again, and a failed one reads it after its failure: after "Start
// Again" the session warns about, and shows, the backend's meeting time of now, not a figure from
// before (here an account that had run out and was topped up meanwhile).
TEST_F(SessionTest, EveryStartReadsTheAccountAfreshAndAFailedStartLeavesNoStaleFigure)
{
    const auto remainingAtBackend = [&](qint64 seconds) {
        auto account = backend.account();
        account.usedSeconds = account.planSeconds - seconds;
        backend.setAccount(account);
    };
    const auto remainingShown = [&] { return model->me() ? model->me()->usage.speechSecondsRemaining : -1; };
    remainingAtBackend(0);
    await(model->load());
    ASSERT_EQ(remainingShown(), 0);

    // Topped up at the backend; the start fails with a service error once the account was read, and
    // the backend's figure moves on meanwhile.
    remainingAtBackend(3000);
    prepare = [](FakeEngine &e) {
        e.holdStart = true;
        e.startFailure = SpeechEngineError(SpeechEngineError::Origin::service, QStringLiteral("down"));
    };
    appSettings->setCaptureMeeting(true);
    appSettings->setCaptureMic(false);
    QCoro::Task<void> starting = controller->start();
    ASSERT_TRUE(
        waitUntil([&] { return engines.count(AudioSource::meeting) && engine(AudioSource::meeting).held; }));
    EXPECT_EQ(remainingShown(), 3000) << "the start read the account";
    remainingAtBackend(2900);
    engine(AudioSource::meeting).release();
    run(std::move(starting));
    ASSERT_EQ(controller->state(), SessionState::idle());
    EXPECT_EQ(remainingShown(), 2900) << "the failed start read it again";

    // "Start Again".
    prepare = nullptr;
    remainingAtBackend(2800);
    startListening();
    EXPECT_EQ(remainingShown(), 2800);
    EXPECT_EQ(controller->lowTimeWarning(), std::nullopt);
    const std::optional<BannerContent> banner = controller->banner();
    EXPECT_FALSE(banner) << banner->text.toStdString();
}

// The start's read of the account finds it deleted at the backend: the account is signed out here,
// and nothing is started for it.
TEST_F(SessionTest, AnAccountFoundDeletedWhileStartingStartsNothing)
{
    backend.script(
        QStringLiteral("v1/me"),
        emu::BackendEmulator::error(410, QStringLiteral("ACCOUNT_DELETED"), QStringLiteral("Gone.")));
    appSettings->setCaptureMeeting(true);
    appSettings->setCaptureMic(false);
    run(controller->start());
    EXPECT_EQ(controller->state(), SessionState::idle());
    EXPECT_EQ(engines.count(AudioSource::meeting), 0u) << "no engine was made";
    EXPECT_FALSE(controller->isBusy());
}

TEST_F(SessionTest, WhileATransitionRunsEveryOtherLifecycleCallIsRefused)
{
    // A second start while the first still checks the translation pack (the hot key and the button
    // together) makes no second set of engines.
    translation->holdChecks = true;
    appSettings->setCaptureMeeting(true);
    appSettings->setCaptureMic(true);
    auto first = controller->start();
    EXPECT_TRUE(controller->isBusy());
    EXPECT_EQ(controller->state(), SessionState::idle());
    run(controller->start());
    translation->holdChecks = false;
    translation->release();

    // During the start's engine start: stop, pause, resume and start do nothing.
    ASSERT_TRUE(waitUntil([&] { return controller->state() == SessionState::listening(); }));
    ASSERT_TRUE(runTask(std::move(first)));
    EXPECT_EQ(enginesMade, 2);
    EXPECT_EQ(translation->checks, 1);
    run(controller->stop());

    prepare = [](FakeEngine &e) { e.holdStart = e.source() == AudioSource::meeting; };
    auto starting = controller->start();
    ASSERT_TRUE(
        waitUntil([&] { return engines[AudioSource::meeting] && engine(AudioSource::meeting).held; }));
    EXPECT_EQ(controller->state(), SessionState::preparing(SessionState::Step::startingRecognition));
    run(controller->stop());
    run(controller->pause());
    run(controller->resume());
    run(controller->start());
    EXPECT_EQ(controller->state(), SessionState::preparing(SessionState::Step::startingRecognition));
    bool finished = false;
    QObject::connect(controller.get(), &SessionController::transitionFinished, controller.get(),
                     [&] { finished = true; });
    engine(AudioSource::meeting).release();
    ASSERT_TRUE(runTask(std::move(starting)));
    EXPECT_TRUE(finished);
    EXPECT_EQ(controller->state(), SessionState::listening());
    EXPECT_EQ(enginesMade, 4);
}

TEST_F(SessionTest, AnEngineThatFailsDuringATransitionIsHandledWhenTheTransitionEnds)
{
    // Fails while the session pauses: the pause completes, then the failure stops the session, so
    // no later resume can report success for a dead engine.
    prepare = [](FakeEngine &e) { e.holdPause = true; };
    startListening(true, true);
    auto pausing = controller->pause();
    ASSERT_TRUE(engine(AudioSource::meeting).held);
    engine(AudioSource::me).sendError(kLost);
    settle();
    EXPECT_EQ(controller->state(), SessionState::preparing(SessionState::Step::pausing));
    engine(AudioSource::meeting).release();
    ASSERT_TRUE(waitUntil([&] { return engines[AudioSource::me] && engine(AudioSource::me).held; }));
    engine(AudioSource::me).release();
    ASSERT_TRUE(runTask(std::move(pausing)));
    ASSERT_TRUE(waitUntil([&] { return controller->state() == SessionState::idle(); }));
    EXPECT_EQ(controller->lastError(), kLost.message());
    EXPECT_EQ(controller->notice(), (SessionNotice{kLost.message(), SessionNotice::Kind::problem}));

    // Fails while its partner still starts: the session does not stay listening with a dead
    // source.
    prepare = [](FakeEngine &e) { e.holdStart = e.source() == AudioSource::me; };
    auto starting = controller->start();
    ASSERT_TRUE(waitUntil([&] { return engines[AudioSource::me] && engine(AudioSource::me).held; }));
    engine(AudioSource::meeting).sendError(kQuota);
    settle();
    engine(AudioSource::me).release();
    ASSERT_TRUE(runTask(std::move(starting)));
    ASSERT_TRUE(waitUntil([&] { return controller->state() == SessionState::idle(); }));
    EXPECT_EQ(controller->notice(), (SessionNotice{kQuota.message(), SessionNotice::Kind::outOfTime}));
}

// A stop says idle, then saves the meeting, and its transition lasts until that save is on disk:
// whoever waits for it (a quit, an account switch) never goes on while the file holds less. The
// archive's writer is held here, as a slow disk would hold it, after an autosave of the first line.
TEST_F(SessionTest, AStopEndsOnceTheMeetingItSavedIsOnDisk)
{
    startListening();
    const auto say = [&](const QString &text) {
        Segment said;
        said.id = QUuid::createUuid();
        said.run = transcript.run();
        said.original = text;
        said.timestamp = QDateTime::currentDateTimeUtc();
        transcript.append(said);
    };
    const QString path =
        home.filePath(QStringLiteral("account/Meetings/")) + SavedMeeting::fileName(transcript.meetingId());
    const auto linesOnDisk = [&] {
        QFile file(path);
        const auto saved =
            SavedMeeting::fromJson(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        return saved ? saved->lines.size() : qsizetype(0);
    };
    say(QStringLiteral("The first line."));
    controller->saveToArchive();
    archive->waitForWrites();
    ASSERT_EQ(linesOnDisk(), 1);
    say(QStringLiteral("The last line before the stop."));
    qsizetype onDiskWhenFinished = 0;
    QObject::connect(controller.get(), &SessionController::transitionFinished, controller.get(),
                     [&] { onDiskWhenFinished = linesOnDisk(); });

    auto hold = archive->holdWriter();
    auto stopping = controller->stop();
    ASSERT_TRUE(waitUntil([&] { return controller->state() == SessionState::idle(); }));
    settle();
    EXPECT_EQ(archive->meetings().constFirst().lineCount, 2);
    EXPECT_TRUE(controller->isBusy());
    EXPECT_EQ(linesOnDisk(), 1);

    hold->release();
    ASSERT_TRUE(runTask(std::move(stopping)));
    EXPECT_FALSE(controller->isBusy());
    EXPECT_EQ(onDiskWhenFinished, 2);
}

TEST_F(SessionTest, AnEngineFailureWhileListeningStopsTheSessionAndAnAccountDeletedSignsOut)
{
    startListening();
    Segment hello;
    hello.id = QUuid::createUuid();
    hello.run = transcript.run();
    hello.original = QStringLiteral("Hello.");
    hello.timestamp = QDateTime::currentDateTimeUtc();
    transcript.append(hello);
    engine(AudioSource::meeting).sendError(kLost);
    // The stop ends once the meeting it saved is on disk.
    ASSERT_TRUE(
        waitUntil([&] { return controller->state() == SessionState::idle() && !controller->isBusy(); }));
    EXPECT_EQ(controller->lastError(), kLost.message());
    // The transcript is kept, and the stop saved it.
    EXPECT_EQ(transcript.segments().size(), 1);
    EXPECT_EQ(archive->meetings().size(), 1);
    EXPECT_TRUE(store->state().isSignedIn());

    startListening();
    engine(AudioSource::meeting)
        .sendError(SpeechEngineError(SpeechEngineError::Origin::backend, QStringLiteral("Gone."),
                                     QStringLiteral("ACCOUNT_DELETED")));
    ASSERT_TRUE(waitUntil([&] { return !store->state().isSignedIn(); }));
    EXPECT_EQ(controller->state(), SessionState::idle());
}

TEST_F(SessionTest, AFailedResumeStopsEveryEngineWithItsReason)
{
    // What each engine went through, kept past the engines themselves.
    std::map<AudioSource, std::pair<int, int>> resumesAndStops;
    prepare = [](FakeEngine &e) {
        if (e.source() == AudioSource::me)
            e.resumeFailure = kLost;
    };
    startListening(true, true);
    run(controller->pause());
    EXPECT_EQ(controller->state(), SessionState::paused());
    FakeEngine *meeting = engines[AudioSource::meeting];
    FakeEngine *me = engines[AudioSource::me];
    QObject::connect(meeting, &FakeEngine::stopped, controller.get(), [&] {
        resumesAndStops[AudioSource::meeting] = {meeting->resumes, meeting->stops};
    });
    QObject::connect(me, &FakeEngine::stopped, controller.get(), [&] {
        resumesAndStops[AudioSource::me] = {me->resumes, me->stops};
    });
    run(controller->resume());
    EXPECT_EQ(controller->state(), SessionState::idle());
    EXPECT_EQ(controller->lastError(), QStringLiteral("Couldn't resume: ") + kLost.message());
    EXPECT_EQ(controller->notice()->kind, SessionNotice::Kind::problem);
    // The meeting engine resumed before the failure and is stopped with the other.
    EXPECT_EQ(resumesAndStops[AudioSource::meeting], std::make_pair(1, 1));
    EXPECT_EQ(resumesAndStops[AudioSource::me], std::make_pair(1, 1));
}

TEST_F(SessionTest, ListenedTimeCountsOnlyListeningAndStaysReadableAfterAStop)
{
    const auto listened = [this] { return controller->listenedDuration(clock->wallTime()); };
    startListening();
    clock->advance(std::chrono::seconds(90));
    EXPECT_EQ(listened(), 90.0);
    run(controller->pause());
    clock->advance(std::chrono::minutes(10));
    const QDateTime later = clock->wallTime().addSecs(3600);
    // Paused: time no longer counts.
    EXPECT_EQ(controller->listenedDuration(later), controller->listenedDuration(later.addSecs(3600)));
    EXPECT_EQ(listened(), 90.0);
    run(controller->resume());
    clock->advance(std::chrono::milliseconds(30'500));
    EXPECT_GT(controller->listenedDuration(later), controller->listenedDuration(later.addSecs(-60)));
    EXPECT_EQ(listened(), 120.5);
    run(controller->stop());
    const double after = controller->listenedDuration(later);
    EXPECT_EQ(controller->listenedDuration(later.addSecs(7200)), after);
    EXPECT_EQ(after, 120.5);
    // A new start counts from zero.
    startListening();
    EXPECT_EQ(listened(), 0.0);
    clock->advance(std::chrono::seconds(5));
    run(controller->stop());
    EXPECT_EQ(listened(), 5.0);
}

TEST_F(SessionTest, AResetStartsANewMeetingWithoutTouchingTheSession)
{
    startListening();
    engine(AudioSource::meeting)
        .sendFinal(FinalUtterance{QStringLiteral("Hello there."), QStringLiteral("1"), std::nullopt, false});
    const QUuid first = transcript.meetingId();
    controller->resetTranscript(true);
    EXPECT_NE(transcript.meetingId(), first);
    EXPECT_EQ(controller->state(), SessionState::listening());
    ASSERT_EQ(archive->meetings().size(), 1);
    EXPECT_EQ(archive->meetings().first().id, first);
    engine(AudioSource::meeting)
        .sendFinal(FinalUtterance{QStringLiteral("Next one."), QStringLiteral("1"), std::nullopt, false});
    ASSERT_EQ(transcript.segments().size(), 1);
    EXPECT_EQ(transcript.segments().first().original, QStringLiteral("Next one."));
}

TEST_F(SessionTest, NoticesFollowTheBackendCodeExactlyAndTheLowTimeWarningItsThreshold)
{
    using Kind = SessionNotice::Kind;
    using Origin = SpeechEngineError::Origin;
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
    remaining(600);
    ASSERT_TRUE(controller->lowTimeWarning());
    EXPECT_TRUE(controller->lowTimeWarning()->endsWith(QStringLiteral(" of meeting time left")));
    run(controller->pause());
    EXPECT_TRUE(controller->lowTimeWarning());
}

TEST_F(SessionTest, AControllerDestroyedMidAwaitResumesNoneOfItsFlows)
{
    // A start waiting for the pack check: it ends without making an engine or changing anything.
    translation->holdChecks = true;
    QCoro::Task<void> starting = controller->start();
    ASSERT_EQ(translation->checks, 1);
    controller.reset();
    translation->holdChecks = false;
    translation->release();
    ASSERT_TRUE(runTask(std::move(starting)));
    EXPECT_EQ(enginesMade, 0);
    EXPECT_FALSE(transcript.sessionStart());

    // A line's enhanced translation in flight, the live translation loop in its pause, the watches
    // waiting: none of them touches the store once the controller has gone.
    makeController();
    startListening();
    backend.script(QStringLiteral("/v1/translate"), emu::Behaviour::hold());
    FakeEngine &meeting = engine(AudioSource::meeting);
    meeting.sendLive(QStringLiteral("Hola"));
    ASSERT_TRUE(waitUntil([&] {
        return transcript.live().value(AudioSource::meeting).translation == QStringLiteral("[es] Hola");
    }));
    meeting.sendFinal(FinalUtterance{QStringLiteral("Hola."), QStringLiteral("1"), std::nullopt, false});
    ASSERT_TRUE(waitUntil([&] { return backend.requests(QStringLiteral("/v1/translate")).size() == 1; }));
    const QUuid line = transcript.segments().value(0).id;
    controller.reset();
    // The time limit of the translation passes: its failure is not written into the line.
    clock->advance(std::chrono::seconds(10));
    ASSERT_TRUE(waitUntil([&] { return !clock->nextDeadline(); }));
    settle();
    EXPECT_TRUE(transcript.segment(line)->status.is(SegmentStatus::Kind::refining));
    EXPECT_TRUE(archive->meetings().isEmpty());
}

// A meeting keeps the pair its lines were heard in: a language changed after its runs (the
// translator follows the settings while idle) relabels neither the live meeting nor the copy a
// New Meeting saves; a run without lines leaves the pair as it was, and a run with lines in a new
// pair gives the meeting that pair, into a New Meeting made while it goes on.
TEST_F(SessionTest, AMeetingKeepsThePairItsLinesWereHeardInWhenTheLanguagesChangeAfterIt)
{
    const auto say = [&](const char *text) {
        engine(AudioSource::meeting)
            .sendFinal(FinalUtterance{QString::fromUtf8(text), QStringLiteral("1"), std::nullopt, false});
    };
    const auto pair = [&] { return livePair(*controller); };
    const auto speakFrench = [&] {
        appSettings->setSourceLanguage(MeetingLanguage::french);
        run(controller->refreshTranslationPack());
        ASSERT_EQ(controller->draftTranslator()->source(), MeetingLanguage::french);
    };

    startListening();
    say("Hello there.");
    run(controller->stop());
    speakFrench();
    EXPECT_EQ(pair(), QStringLiteral("en>es"));

    const QUuid first = transcript.meetingId();
    controller->resetTranscript(true);
    archive->waitForWrites();
    EXPECT_EQ(archivedPair(home, first), QStringLiteral("en>es"));

    // The new meeting is heard in French.
    startListening();
    say("Bonjour.");
    run(controller->stop());
    EXPECT_EQ(pair(), QStringLiteral("fr>es"));

    // A run in Italian that heard nothing leaves it French; one that heard a line makes it Italian.
    appSettings->setSourceLanguage(MeetingLanguage::italian);
    startListening();
    run(controller->stop());
    EXPECT_EQ(pair(), QStringLiteral("fr>es"));
    startListening();
    say("Buongiorno.");
    EXPECT_EQ(pair(), QStringLiteral("it>es"));

    // A New Meeting while listening goes on in the run's pair, whatever the settings say.
    appSettings->setSourceLanguage(MeetingLanguage::english);
    run(controller->refreshTranslationPack());
    controller->resetTranscript(true);
    say("Ciao.");
    run(controller->stop());
    run(controller->refreshTranslationPack());
    ASSERT_EQ(controller->draftTranslator()->source(), MeetingLanguage::english);
    EXPECT_EQ(pair(), QStringLiteral("it>es"));
}

// A reply composed and added is a line of the pair it was composed in, however the meeting came by
// it: a meeting whose one line is such a reply keeps that pair when the languages change after it
// (into the file a New Meeting saves), and a reply composed before listening began is added in its
// own pair, not the run's, until a line heard in the run comes after it.
TEST_F(SessionTest, AnAddedReplyIsALineOfThePairItWasComposedIn)
{
    const auto pair = [&] { return livePair(*controller); };
    const auto speak = [&](MeetingLanguage language) {
        appSettings->setSourceLanguage(language);
        run(controller->refreshTranslationPack());
        ASSERT_EQ(controller->draftTranslator()->source(), language);
    };
    ComposerModel &composer = *controller->composer();
    const auto compose = [&](const char *text) {
        composer.composeReply(QString::fromUtf8(text));
        ASSERT_TRUE(waitUntil(
            [&] { return composer.state() && composer.state()->kind == ComposerState::Kind::ready; }));
    };

    // A new meeting in Japanese; a reply added before any listening, then the meeting's language
    // changed to Chinese and a New Meeting made.
    speak(MeetingLanguage::japanese);
    controller->resetTranscript(false);
    compose("See you on Friday");
    composer.addComposedReply(ReplyTone::polite);
    speak(MeetingLanguage::chinese);
    EXPECT_EQ(pair(), QStringLiteral("ja>es"));
    const QUuid first = transcript.meetingId();
    controller->resetTranscript(true);
    archive->waitForWrites();
    EXPECT_EQ(archivedPair(home, first), QStringLiteral("ja>es"));

    // Composed in Japanese, added while listening in Chinese: Japanese, until a Chinese line.
    speak(MeetingLanguage::japanese);
    compose("Thank you");
    speak(MeetingLanguage::chinese);
    startListening();
    composer.addComposedReply(ReplyTone::casual);
    EXPECT_EQ(pair(), QStringLiteral("ja>es"));
    engine(AudioSource::meeting)
        .sendFinal(FinalUtterance{QStringLiteral("不客气。"), QStringLiteral("1"), std::nullopt, false});
    ASSERT_TRUE(waitUntil([&] { return transcript.segments().size() == 2; }));
    EXPECT_EQ(pair(), QStringLiteral("zh>es"));
    run(controller->stop());
}

/*
 * Checks the timed watches of a session, first through the whole controller and then alone. For
 * the second part a fixture gives them a fake clock, plain settings and callbacks that count or
 * record. Its tests start the watches, move the clock from wait to wait with runTo(), and compare
 * the saves, reloads and silence reports. That clock stands still between calls, so the counts are
 * exact: 60 s give six saves and one reload.
 */
#include "session/SessionWatches.h"
#include "SessionTestSupport.h"
#include "core/SettingsFileFormat.h"
#include "support/Wait.h"

#include <QTemporaryDir>

using namespace daloro;
using namespace daloro::test;
using namespace std::chrono_literals;

// The controller's side of the autosave: which meetings reach the archive, and that the pause and
// the saving setting are respected.
TEST_F(SessionTest, TheAutosaveWritesEveryTenSecondsWhileListeningOrPausedAndOnlyMeetingsWithLines)
{
    startListening();
    clock->advance(10s);
    settle();
    EXPECT_TRUE(archive->meetings().isEmpty());

    engine(AudioSource::meeting)
        .sendFinal(FinalUtterance{QStringLiteral("Hi."), QStringLiteral("1"), std::nullopt, false});
    clock->advance(10s);
    ASSERT_TRUE(waitUntil([&] { return archive->meetings().size() == 1; }));
    EXPECT_EQ(archive->meetings().first().id, transcript.meetingId());
    EXPECT_EQ(archive->meetings().first().sourceLanguage, MeetingLanguage::english);
    const auto saved = archive->loadMeeting(transcript.meetingId());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->lines.first().speaker, QStringLiteral("Speaker 1"));

    // Paused: still saved.
    run(controller->pause());
    engine(AudioSource::meeting)
        .sendFinal(FinalUtterance{QStringLiteral("More."), QStringLiteral("1"), std::nullopt, false});
    clock->advance(10s);
    ASSERT_TRUE(waitUntil([&] { return archive->meetings().first().lineCount == 2; }));

    // Saving off: nothing more is written.
    appSettings->setSaveTranscripts(false);
    engine(AudioSource::meeting)
        .sendFinal(FinalUtterance{QStringLiteral("Secret."), QStringLiteral("1"), std::nullopt, false});
    clock->advance(10s);
    settle();
    EXPECT_EQ(archive->meetings().first().lineCount, 2);
}

// Here the report of silence must end the session and leave a notice that names the chosen
// minutes.
TEST_F(SessionTest, ListeningStopsByItselfAfterTheChosenMinutesOfSilence)
{
    appSettings->setAutoStopMinutes(1);
    startListening();
    // Speech 30 s in moves the count.
    clock->advance(15s);
    settle();
    clock->advance(15s);
    settle();
    engine(AudioSource::meeting).sendLive(QStringLiteral("still here"));
    // A minute after that speech (90 s in), not before.
    for (int tick = 0; tick < 3; ++tick) {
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
    for (int tick = 0; tick < 20; ++tick) {
        clock->advance(15s);
        settle();
    }
    EXPECT_EQ(controller->state(), SessionState::listening());
}

TEST_F(SessionTest, TheAccountIsReloadedEveryMinuteWhileListeningButNotWhilePaused)
{
    startListening();
    const auto loadsBefore = backend.requests(QStringLiteral("/v1/me")).size();
    clock->advance(60s);
    ASSERT_TRUE(
        waitUntil([&] { return backend.requests(QStringLiteral("/v1/me")).size() == loadsBefore + 1; }));
    run(controller->pause());
    const auto afterPause = backend.requests(QStringLiteral("/v1/me")).size();
    // Long enough for two reloads, had the pause not ended them.
    clock->advance(120s);
    settle();
    EXPECT_EQ(backend.requests(QStringLiteral("/v1/me")).size(), afterPause);
}

// The watches alone, on a fake clock that moves only when told, over plain settings.
class SessionWatchesTest : public ::testing::Test
{
protected:
    // Declared in order of need: the file lies in the directory and the settings use the file.
    // Destruction runs the other way, so the directory goes last.
    QTemporaryDir dir;
    QSettings file{dir.filePath(QStringLiteral("watches.ini")), daloro::SettingsFileFormat::format()};
    AppSettings settings{file};
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    bool listening = true;
    int saves = 0;
    int reloads = 0;
    // When each silence was reported, in seconds on the clock, with its minutes.
    QList<std::pair<qint64, int>> silences;
    // Declared last and so destroyed first, while the clock, the settings and the counters used by
    // its callbacks still exist.
    std::unique_ptr<SessionWatches> watches;

    void SetUp() override
    {
        SessionWatches::Services services;
        services.clock = clock;
        services.settings = &settings;
        // Read through the fixture at each call, so a test can change the answer after the watches
        // have started.
        services.listening = [this] { return listening; };
        services.running = [] { return true; };
        services.save = [this] { ++saves; };
        // The lambda just forwards to a member coroutine, so no coroutine depends on the lambda's
        // own captures.
        services.reloadUsage = [this] { return reload(); };
        watches = std::make_unique<SessionWatches>(std::move(services));
        QObject::connect(watches.get(), &SessionWatches::silenceReached, watches.get(), [this](int minutes) {
            silences.append(
                {std::chrono::duration_cast<std::chrono::seconds>(clock->now()).count(), minutes});
        });
    }

    QCoro::Task<void> reload()
    {
        ++reloads;
        co_return;
    }

    // Moves the clock to `seconds` after its origin in steps of its waits, letting each woken loop run.
    void runTo(qint64 seconds)
    {
        const Clock::Duration until = std::chrono::seconds(seconds);
        for (;;) {
            // The earliest wait still pending. A loop asks for its next wait once it has resumed,
            // so a single jump over several periods would miss the waits in between.
            const auto next = clock->nextDeadline();
            if (!next || *next > until)
                break;
            clock->advanceToNext();
            // Several passes, since a woken loop may need more than one to reach its next wait.
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
        }
        // Covers the rest when no wait ends exactly at the target: runTo(59) last stops at the
        // save due at 50 s and then moves 9 s.
        if (clock->now() < until)
            clock->advance(until - clock->now());
    }
};

TEST_F(SessionWatchesTest, EachWatchRunsOnItsOwnPeriodAndPausingKeepsOnlyTheAutosave)
{
    watches->start();
    // Saves fall at 10, 20, 30, 40 and 50 s. A wait that ends exactly at the target is still run,
    // so runTo(60) adds the sixth save and the first reload.
    runTo(59);
    EXPECT_EQ(saves, 5);
    EXPECT_EQ(reloads, 0);
    runTo(60);
    EXPECT_EQ(saves, 6);
    EXPECT_EQ(reloads, 1);

    watches->pauseListeningWatches();
    // Another 120 s bring 12 saves, 6 + 12 = 18, while the reloads due at 120 and 180 s must not
    // come.
    runTo(180);
    EXPECT_EQ(saves, 18);
    EXPECT_EQ(reloads, 1);

    watches->cancel();
    runTo(600);
    EXPECT_EQ(saves, 18);
    // Nothing waits any more: the loops have ended.
    EXPECT_FALSE(clock->nextDeadline());
}

TEST_F(SessionWatchesTest, SilenceIsReportedOnceAtTheFirstCheckAfterTheChosenMinutes)
{
    struct Case
    {
        int minutes;
        std::optional<qint64> speechAt; // seconds
        std::optional<qint64> reportedAt;
    };
    // Speech at 50 s fills its minute at 110 s, between the checks at 105 and 120 s, so the report
    // comes at 120.
    const Case cases[] = {
        {1, std::nullopt, 60},
        // Speech 30 s in: a minute after it, at a check (every 15 s).
        {1, 30, 90},
        {1, 50, 120},
        {2, std::nullopt, 120},
        {0, std::nullopt, std::nullopt}, // never
    };
    for (const Case &c : cases) {
        settings.setAutoStopMinutes(c.minutes);
        silences.clear();
        // The clock is never set back between cases, so times are counted from here: the second
        // case starts at 600 s and expects its report at 690.
        const qint64 origin = std::chrono::duration_cast<std::chrono::seconds>(clock->now()).count();
        watches->start();
        if (c.speechAt) {
            runTo(origin + *c.speechAt);
            watches->speechHeard();
        }
        // Runs far past the expected report, so a second one would appear in the list and fail the
        // comparison.
        runTo(origin + 600);
        if (c.reportedAt)
            EXPECT_EQ(silences, (QList<std::pair<qint64, int>>{{origin + *c.reportedAt, c.minutes}}))
                << c.minutes;
        else
            EXPECT_TRUE(silences.isEmpty()) << c.minutes;
        // Ends this case's loops before the next start().
        watches->cancel();
    }
    // Not while paused (not listening): the watch ends at its next check.
    settings.setAutoStopMinutes(1);
    silences.clear();
    watches->start();
    // Changed without calling pauseListeningWatches(), so the watch has to find out by asking the
    // listening callback.
    listening = false;
    runTo(std::chrono::duration_cast<std::chrono::seconds>(clock->now()).count() + 600);
    EXPECT_TRUE(silences.isEmpty());
}

TEST_F(SessionWatchesTest, DestroyedWhileItsLoopsWaitTheyEndAtOnceAndResumeNothing)
{
    watches->start();
    // Makes sure that a wait is pending; otherwise the destruction below would have nothing to
    // interrupt.
    ASSERT_TRUE(clock->nextDeadline());
    watches.reset();
    // Each loop's wait ends with the object: no wait is left on the clock once they have run.
    ASSERT_TRUE(waitUntil([&] { return !clock->nextDeadline(); }));
    // An hour spans many periods of the autosave and the reload, so a surviving loop would be
    // woken and counted.
    clock->advance(std::chrono::hours(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(reloads, 0);
    EXPECT_TRUE(silences.isEmpty());
}

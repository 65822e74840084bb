/*
 * Tests how a set of speech engines, one for each audio source, is started, paused, resumed, shut
 * down and listened to. The first two tests go through a whole session controller; the rest build
 * the set directly, over a factory that hands it fake engines and keeps a watching pointer or a
 * count for the test. Calls go down from the set to the engines in source order, and what the
 * fakes send comes back up as the set's own signals, tagged with the source. A shutdown empties
 * the set at once but leaves the engines to a deferred deletion, so tests deliver those events
 * themselves before they expect an engine to be gone.
 */
#include "session/SessionEngines.h"
#include "SessionTestSupport.h"
#include "core/Cancellation.h"
#include "core/SettingsFileFormat.h"
#include "support/Wait.h"

#include <QTemporaryDir>

using namespace daloro;
using namespace daloro::test;

// The list is flat, with no mark of which word is a term and which a translation. The second entry
// has the same text on both sides and still gives two strings, so two entries make four: nothing
// is merged.
TEST_F(SessionTest, TheVocabularyIsTheActiveGlossaryTermThenTranslation)
{
    appSettings->setGlossary(
        {GlossaryEntry{QUuid::createUuid(), QStringLiteral("sprint"), QStringLiteral("esprint")},
         GlossaryEntry{QUuid::createUuid(), QStringLiteral("Ana"), QStringLiteral("Ana")}});
    startListening();
    EXPECT_EQ(engine(AudioSource::meeting).vocabulary,
              (QStringList{QStringLiteral("sprint"), QStringLiteral("esprint"), QStringLiteral("Ana"),
                           QStringLiteral("Ana")}));
}

// Both properties are sets of sources, not flags, so a report from one engine must leave the other
// source's standing alone.
TEST_F(SessionTest, ReconnectingAndSilentSourcesFollowTheEnginesAndEmptyAtTheStop)
{
    startListening(true, true);
    int reconnectingReports = 0;
    QObject::connect(controller.get(), &SessionController::reconnectingChanged, controller.get(),
                     [&] { ++reconnectingReports; });
    engine(AudioSource::meeting).sendReconnecting(true);
    engine(AudioSource::meeting).sendReconnecting(true);
    engine(AudioSource::me).sendSilentInput(true);
    EXPECT_EQ(controller->reconnecting(), QSet<AudioSource>{AudioSource::meeting});
    EXPECT_EQ(controller->silentSources(), QSet<AudioSource>{AudioSource::me});
    // Every report is told, also one that changes nothing.
    EXPECT_EQ(reconnectingReports, 2);
    engine(AudioSource::meeting).sendReconnecting(false);
    EXPECT_TRUE(controller->reconnecting().isEmpty());
    // Reported once more so that the stop has something to clear; the microphone's silence still
    // stands from above.
    engine(AudioSource::meeting).sendReconnecting(true);
    run(controller->stop());
    EXPECT_TRUE(controller->reconnecting().isEmpty());
    EXPECT_TRUE(controller->silentSources().isEmpty());
}

// The engines over plain settings and fake engines, without a session: one engine per source made
// on each start (the newest in `engines`, every source made in `made`).
class SessionEnginesTest : public ::testing::Test
{
protected:
    // The order of these three members matters: the settings file lives in the directory and the
    // settings refer to the file. Members are destroyed in reverse, so the file is closed before
    // its directory is removed.
    QTemporaryDir dir;
    QSettings file{dir.filePath(QStringLiteral("engines.ini")), daloro::SettingsFileFormat::format()};
    AppSettings settings{file};
    // The set owns the engines. These pointers only watch, and turn null when an engine is
    // destroyed, which is how a test sees that it has gone.
    std::map<AudioSource, QPointer<FakeEngine>> engines;
    QList<AudioSource> made;
    // Runs on each new fake before the set receives it, so a failure set here is in place by the
    // time the engine is started. Left empty, the fake is used as it is.
    std::function<void(FakeEngine &)> prepare;

    // Delivers the deletions still queued by a test's shutdown, as no event loop runs here
    // afterwards to do it.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    std::unique_ptr<SessionEngines> makeEngines()
    {
        SessionEngines::Services services;
        services.settings = &settings;
        services.engineFactory = [this](AudioSource source) {
            auto engine = std::make_unique<FakeEngine>(source);
            if (prepare)
                prepare(*engine);
            // Noted before the return, which moves the ownership out of this function.
            engines[source] = engine.get();
            made.append(source);
            return engine;
        };
        return std::make_unique<SessionEngines>(std::move(services));
    }

    // An empty result means that the start succeeded. A start that never ended also returns empty,
    // but the expectation has by then failed the test, so the two can't be confused in a passing
    // run.
    static std::optional<SpeechEngineError> started(SessionEngines &set, QList<AudioSource> sources)
    {
        auto result = runTask(set.start(std::move(sources), MeetingLanguage::english));
        EXPECT_TRUE(result) << "the start did not end";
        return result.value_or(std::nullopt);
    }
};

TEST_F(SessionEnginesTest, AStartMakesOneEngineASourceInTurnAndStopsAtTheFirstThatFails)
{
    // `made` is the expected list of sources, in order; its length is also the number of engines
    // the set must hold after the start.
    struct Case
    {
        const char *name;
        std::optional<AudioSource> failing;
        QList<AudioSource> made;
    };
    const Case cases[] = {
        {"both start", std::nullopt, {AudioSource::meeting, AudioSource::me}},
        // The microphone's engine is never made.
        {"the meeting's fails", AudioSource::meeting, {AudioSource::meeting}},
        {"the microphone's fails", AudioSource::me, {AudioSource::meeting, AudioSource::me}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's records outlive one pass of the loop, so without this the second case
        // would compare against four sources or more.
        made.clear();
        engines.clear();
        prepare = [&](FakeEngine &e) {
            // An empty `failing` equals no source, so in the first case no engine is told to fail.
            if (e.source() == c.failing)
                e.startFailure = kQuota;
        };
        auto set = makeEngines();
        const auto failure = started(*set, {AudioSource::meeting, AudioSource::me});
        EXPECT_EQ(failure, c.failing ? std::optional(kQuota) : std::nullopt);
        EXPECT_EQ(made, c.made);
        // The engine that failed is still listed, so that the shutdown stops it too.
        EXPECT_EQ(set->count(), c.made.size());

        ASSERT_TRUE(runTask(set->shutdown()));
        EXPECT_EQ(set->count(), 0);
        for (AudioSource source : c.made) {
            // Still alive here although the set already counts none, which is what lets the test
            // read the counters below. An engine whose start failed has one start and one stop
            // like the others.
            ASSERT_TRUE(engines[source]);
            EXPECT_EQ(engines[source]->starts, 1);
            EXPECT_EQ(engines[source]->stops, 1);
        }
        // They go on the next turn, after their stop has unwound.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (AudioSource source : c.made)
            EXPECT_FALSE(engines[source]);
    }
}

TEST_F(SessionEnginesTest, EveryReportArrivesWithItsSourceTheLastLinesOfAStopIncluded)
{
    auto set = makeEngines();
    ASSERT_EQ(started(*set, {AudioSource::meeting, AudioSource::me}), std::nullopt);
    // All three signals write into one list, so the order between sources and between kinds of
    // report is checked too.
    QStringList reports;
    const auto tag = [](AudioSource source) { return toString(source); };
    QObject::connect(set.get(), &SessionEngines::liveTextChanged, set.get(),
                     [&](const QString &text, const std::optional<QString> &speaker, AudioSource source) {
                         // The dash stands for a speaker that is absent, which an empty label
                         // would not show.
                         reports.append(QStringLiteral("%1 live %2 %3")
                                            .arg(tag(source), text, speaker.value_or(QStringLiteral("-"))));
                     });
    QObject::connect(set.get(), &SessionEngines::lineFinished, set.get(),
                     [&](const FinalUtterance &line, AudioSource source) {
                         reports.append(QStringLiteral("%1 line %2").arg(tag(source), line.text));
                     });
    QObject::connect(set.get(), &SessionEngines::failed, set.get(),
                     [&](AudioSource source, const SpeechEngineError &error) {
                         reports.append(QStringLiteral("%1 failed %2").arg(tag(source), error.message()));
                     });

    engines[AudioSource::me]->sendLive(QStringLiteral("Hi"), QStringLiteral("2"));
    engines[AudioSource::meeting]->sendFinal(
        FinalUtterance{QStringLiteral("Hello."), QStringLiteral("1"), std::nullopt, false});
    // A failure is only passed on: the set keeps its engines, and the meeting's still delivers its
    // last line at the shutdown below.
    engines[AudioSource::me]->sendError(kLost);
    // The fake sends these while it is being stopped, so they arrive only if the set goes on
    // listening to an engine until its stop has ended.
    engines[AudioSource::meeting]->linesAtStop = {
        FinalUtterance{QStringLiteral("Bye."), QStringLiteral("1"), std::nullopt, false}};
    ASSERT_TRUE(runTask(set->shutdown()));
    const QString meeting = tag(AudioSource::meeting);
    const QString me = tag(AudioSource::me);
    // Beside meeting audio, the microphone's speaker label is not passed on (see below).
    EXPECT_EQ(reports,
              (QStringList{me + QStringLiteral(" live Hi -"), meeting + QStringLiteral(" line Hello."),
                           me + QStringLiteral(" failed The connection was lost."),
                           meeting + QStringLiteral(" line Bye.")}));
}

// Beside meeting audio the microphone hears the user: its live text and lines come without the
// recogniser's speaker label, voice print or uncertain flag, while the meeting's keep theirs. The
// microphone alone (people in one room) keeps its numbered speakers.
TEST_F(SessionEnginesTest, BesideMeetingAudioTheMicrophonesLinesCarryNoSpeaker)
{
    // Sent by the fake in every case, with label, voice print and uncertain flag all set. `own` is
    // the same text with the three taken away, so a comparison with it notices any one that slips
    // through.
    const FinalUtterance labelled{QStringLiteral("Hello."), QStringLiteral("2"),
                                  std::vector<float>{0.6f, 0.8f}, true};
    const FinalUtterance own{QStringLiteral("Hello."), std::nullopt, std::nullopt, false};
    // `speaking` is the engine that sends; `liveSpeaker` and `line` are what must come out of the
    // set.
    struct Case
    {
        const char *name;
        QList<AudioSource> sources;
        AudioSource speaking;
        std::optional<QString> liveSpeaker;
        FinalUtterance line;
    };
    const Case cases[] = {
        {"both, the microphone", {AudioSource::meeting, AudioSource::me}, AudioSource::me, std::nullopt, own},
        {"both, meeting audio",
         {AudioSource::meeting, AudioSource::me},
         AudioSource::meeting,
         QStringLiteral("2"),
         labelled},
        {"the microphone alone", {AudioSource::me}, AudioSource::me, QStringLiteral("2"), labelled},
        {"meeting audio alone", {AudioSource::meeting}, AudioSource::meeting, QStringLiteral("2"), labelled},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engines.clear();
        auto set = makeEngines();
        ASSERT_EQ(started(*set, c.sources), std::nullopt);
        // The outer optional tells whether the signal came at all, the inner one holds the speaker
        // it carried. With a single optional, a signal without a speaker would look like no
        // signal.
        std::optional<std::optional<QString>> live;
        std::optional<FinalUtterance> line;
        QObject::connect(
            set.get(), &SessionEngines::liveTextChanged, set.get(),
            [&](const QString &, const std::optional<QString> &speaker, AudioSource) { live = speaker; });
        QObject::connect(set.get(), &SessionEngines::lineFinished, set.get(),
                         [&](const FinalUtterance &utterance, AudioSource) { line = utterance; });
        engines[c.speaking]->sendLive(QStringLiteral("Hel"), QStringLiteral("2"));
        engines[c.speaking]->sendFinal(labelled);
        ASSERT_TRUE(live);
        EXPECT_EQ(*live, c.liveSpeaker);
        EXPECT_EQ(line, c.line);
        ASSERT_TRUE(runTask(set->shutdown()));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(SessionEnginesTest, APauseReachesEveryEngineAndAResumeStopsAtTheFirstFailure)
{
    auto set = makeEngines();
    ASSERT_EQ(started(*set, {AudioSource::meeting, AudioSource::me}), std::nullopt);
    ASSERT_TRUE(runTask(set->pause()));
    EXPECT_EQ(engines[AudioSource::meeting]->pauses, 1);
    EXPECT_EQ(engines[AudioSource::me]->pauses, 1);

    // The meeting's engine comes first in the start order, so its failure must keep the
    // microphone's from being asked: one resume against none.
    engines[AudioSource::meeting]->resumeFailure = kLost;
    const auto failure = runTask(set->resume());
    // The outer optional says that the resume ended, the inner one holds its error, if there was
    // one.
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, kLost);
    EXPECT_EQ(engines[AudioSource::meeting]->resumes, 1);
    EXPECT_EQ(engines[AudioSource::me]->resumes, 0);

    engines[AudioSource::meeting]->resumeFailure.reset();
    const auto again = runTask(set->resume());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, std::nullopt);
    EXPECT_EQ(engines[AudioSource::me]->resumes, 1);
}

namespace {

// An engine whose chosen operation waits for a gate the test holds, not the engine: like a
// recogniser's own waits, it still resumes after the engine has gone, and then ends without
// touching it.
class GatedEngine final : public SpeechEngine
{
public:
    enum class Operation { start, pause, resume, stop };

    // The clock and the gate are shared, but `waiting` is a plain pointer to the test's counter,
    // which has to outlive the engine.
    GatedEngine(AudioSource source, Operation gated, std::shared_ptr<Clock> clock,
                std::shared_ptr<Cancellation> gate, int *waiting)
        : m_source(source)
        , m_gated(gated)
        , m_clock(std::move(clock))
        , m_gate(std::move(gate))
        , m_waiting(waiting)
    {}

    [[nodiscard]] AudioSource source() const override { return m_source; }
    QCoro::Task<Result<void, SpeechEngineError>> start(QStringList) override
    {
        auto passing = pass(Operation::start);
        co_await std::move(passing);
        co_return {};
    }
    QCoro::Task<void> pause() override { return pass(Operation::pause); }
    QCoro::Task<Result<void, SpeechEngineError>> resume() override
    {
        auto passing = pass(Operation::resume);
        co_await std::move(passing);
        co_return {};
    }
    QCoro::Task<void> stop() override { return pass(Operation::stop); }

private:
    // Returns at once for the operations that are not gated. For the gated one it counts itself as
    // waiting and then suspends until the gate is cancelled. Members are used only before the
    // suspension; after it the frame works with its own copies.
    QCoro::Task<void> pass(Operation operation)
    {
        if (operation != m_gated)
            co_return;
        // Copies: the engine may go while this waits.
        const std::shared_ptr<Clock> clock = m_clock;
        const std::shared_ptr<Cancellation> gate = m_gate;
        ++*m_waiting;
        // The wait is given the bare gate pointer, which stays valid because the local copy above
        // lives in the suspended frame.
        auto opening = waitForSignal(*clock, Clock::kNever, gate.get(), &Cancellation::cancelled);
        co_await std::move(opening);
    }

    AudioSource m_source;
    Operation m_gated;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<Cancellation> m_gate;
    int *m_waiting;
};

// Drops the outcome, so that a start or a resume fits the same variable as a pause or a shutdown.
// The task is taken by value and so lives as long as this frame.
QCoro::Task<void> outcomeIgnored(QCoro::Task<std::optional<SpeechEngineError>> task)
{
    co_await std::move(task);
}

} // namespace

TEST_F(SessionEnginesTest, DestroyedWhileAnEngineWaitsItsOperationEndsWithoutTouchingIt)
{
    using Operation = GatedEngine::Operation;
    const auto clock = std::make_shared<FakeClock>();
    for (Operation gated : {Operation::start, Operation::pause, Operation::resume, Operation::stop}) {
        SCOPED_TRACE(int(gated));
        const auto gate = Cancellation::make();
        // Declared before the set, since the engines it makes write to this counter.
        int waiting = 0;
        int madeHere = 0;
        SessionEngines::Services services;
        services.settings = &settings;
        services.engineFactory = [&](AudioSource source) {
            ++madeHere;
            return std::make_unique<GatedEngine>(source, gated, clock, gate, &waiting);
        };
        auto set = std::make_unique<SessionEngines>(std::move(services));
        int reports = 0;
        QObject::connect(set.get(), &SessionEngines::reconnectingChanged, set.get(), [&] { ++reports; });
        const QList<AudioSource> sources{AudioSource::meeting, AudioSource::me};

        // Pause, resume and stop need engines that are already running, and this start passes
        // because it isn't the gated operation. When the start is the one gated, it would wait
        // here for ever.
        if (gated != Operation::start) {
            ASSERT_EQ(started(*set, sources), std::nullopt);
        }
        QCoro::Task<void> operation;
        switch (gated) {
        case Operation::start:
            operation = outcomeIgnored(set->start(sources, MeetingLanguage::english));
            break;
        case Operation::pause:
            operation = set->pause();
            break;
        case Operation::resume:
            operation = outcomeIgnored(set->resume());
            break;
        case Operation::stop:
            operation = set->shutdown();
            break;
        }
        // The task runs on the call up to its first wait, so the first engine is already at the
        // gate. The count is one, not two, because the engines are taken in turn.
        ASSERT_EQ(waiting, 1);
        // This order is the point of the test: the set goes while its operation is suspended, and
        // only then does the gate open. The other way round the operation could end with the set
        // still there.
        set.reset();
        gate->cancel();
        ASSERT_TRUE(runTask(std::move(operation)));
        // The second source's engine is never made, nor gone through, once the set has gone.
        EXPECT_EQ(waiting, 1);
        // A gated start had made only the meeting's engine when the set went. In the other cases
        // the earlier start had made both.
        EXPECT_EQ(madeHere, gated == Operation::start ? 1 : 2);
        EXPECT_EQ(reports, 0);
    }
}

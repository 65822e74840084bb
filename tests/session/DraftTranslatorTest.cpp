#include "session/DraftTranslator.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace daloro;
using daloro::test::waitUntil;

namespace {

// An engine whose sessions answer "<text> (n)" with n the session's number, so that a test sees
// which session translated what. A text "hold" blocks its session until release() (or until the
// session is stopped, then it fails); a text "fail" fails. Every text a session was asked for is
// recorded in order. Shared between the test (main thread) and the translator's worker.
class SessionKeepingEngine final : public TranslationEngine
{
public:
    QCoro::Task<TranslationPackStatus> packStatus(MeetingLanguage, MeetingLanguage) override
    {
        co_return TranslationPackStatus::installed;
    }
    QCoro::Task<Result<void, TranslationPackError>> installPack(MeetingLanguage, MeetingLanguage) override
    {
        co_return Result<void, TranslationPackError>();
    }
    std::unique_ptr<TranslationSession> makeSession(MeetingLanguage, MeetingLanguage,
                                                    std::stop_token stop) override
    {
        const int number = ++sessionsMade;
        if (holdMaking) {
            // Like a pipeline loading its data: until released, or until the translator asks to stop.
            std::stop_callback onStop(stop, [this] {
                {
                    const std::lock_guard lock(mutex);
                }
                wake.notify_all();
            });
            std::unique_lock lock(mutex);
            making = true;
            // A bound only: the tests release or stop it long before.
            wake.wait_for(lock, std::chrono::seconds(30), [&] { return released || stop.stop_requested(); });
            making = false;
            if (stop.stop_requested()) {
                ++makingStopped;
                return nullptr;
            }
        }
        if (refuseSessions)
            return nullptr;
        return std::make_unique<Session>(this, number);
    }

    void release()
    {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        wake.notify_all();
    }
    QStringList asked() const
    {
        std::lock_guard lock(mutex);
        return askedTexts;
    }

    std::atomic<int> sessionsMade{0};
    std::atomic<bool> refuseSessions{false};
    std::atomic<bool> holding{false};
    // Making a session waits for release() while this is set; `making` while it waits, and
    // `makingStopped` counts the makings given up on a stop request.
    std::atomic<bool> holdMaking{false};
    std::atomic<bool> making{false};
    std::atomic<int> makingStopped{0};

private:
    class Session final : public TranslationSession
    {
    public:
        Session(SessionKeepingEngine *engine, int number)
            : m_engine(engine)
            , m_number(number)
        {}
        std::optional<QString> translate(const QString &text, std::stop_token stop) override
        {
            {
                std::lock_guard lock(m_engine->mutex);
                m_engine->askedTexts.append(text);
            }
            if (text == QLatin1String("fail"))
                return std::nullopt;
            if (text == QLatin1String("hold")) {
                std::unique_lock lock(m_engine->mutex);
                m_engine->holding = true;
                std::stop_callback onStop(stop, [this] { m_engine->wake.notify_all(); });
                m_engine->wake.wait(lock, [&] { return m_engine->released || stop.stop_requested(); });
                m_engine->holding = false;
                if (stop.stop_requested())
                    return std::nullopt;
            }
            if (text == QLatin1String("nothing"))
                return QString();
            return QStringLiteral("%1 (%2)").arg(text.toUpper()).arg(m_number);
        }

    private:
        SessionKeepingEngine *m_engine;
        int m_number;
    };

    mutable std::mutex mutex;
    std::condition_variable wake;
    bool released = false;
    QStringList askedTexts;
};

// Starts a translation and records its answer (and the order in which answers came) as it
// arrives on the main thread.
struct DraftOutcome
{
    bool done = false;
    std::optional<QString> answer;
};

struct Recorder
{
    QStringList order;
    std::vector<std::shared_ptr<DraftOutcome>> outcomes;

    std::shared_ptr<DraftOutcome> start(const std::shared_ptr<DraftTranslator> &translator,
                                        const QString &text)
    {
        auto outcome = std::make_shared<DraftOutcome>();
        outcomes.push_back(outcome);
        translator->translate(text).then([this, outcome, text](std::optional<QString> answer) {
            outcome->answer = std::move(answer);
            outcome->done = true;
            order.append(text);
        });
        return outcome;
    }
    bool allDone() const
    {
        return std::all_of(outcomes.begin(), outcomes.end(), [](const auto &o) { return o->done; });
    }
};

std::shared_ptr<DraftTranslator> makeTranslator(const std::shared_ptr<SessionKeepingEngine> &engine)
{
    return DraftTranslator::create(MeetingLanguage::english, MeetingLanguage::spanish, engine);
}

} // namespace

TEST(DraftTranslator, KeepsItsPair)
{
    auto translator = DraftTranslator::create(MeetingLanguage::japanese, MeetingLanguage::english,
                                              std::make_shared<SessionKeepingEngine>());
    EXPECT_EQ(translator->source(), MeetingLanguage::japanese);
    EXPECT_EQ(translator->target(), MeetingLanguage::english);
}

// Requests complete in the order they were made, whatever their lengths, one session serving all;
// the first one is held until the others are queued behind it.
TEST(DraftTranslator, TranslatesInCallOrderWithOneKeptSession)
{
    auto engine = std::make_shared<SessionKeepingEngine>();
    auto translator = makeTranslator(engine);
    Recorder recorder;
    auto held = recorder.start(translator, QStringLiteral("hold"));
    ASSERT_TRUE(waitUntil([&] { return engine->holding.load(); }));
    const QString longText = QStringLiteral("a much longer text than the others ").repeated(20).trimmed();
    auto b = recorder.start(translator, longText);
    auto c = recorder.start(translator, QStringLiteral("c"));
    auto again = recorder.start(translator, QStringLiteral("c"));

    // Nothing overtakes the held job.
    EXPECT_FALSE(b->done || c->done || again->done);
    engine->release();
    ASSERT_TRUE(waitUntil([&] { return recorder.allDone(); }));

    EXPECT_EQ(recorder.order,
              (QStringList{QStringLiteral("hold"), longText, QStringLiteral("c"), QStringLiteral("c")}));
    EXPECT_EQ(engine->asked(), recorder.order) << "equal texts are translated again, not merged";
    EXPECT_EQ(held->answer, QStringLiteral("HOLD (1)"));
    EXPECT_EQ(b->answer, longText.toUpper() + QStringLiteral(" (1)"));
    EXPECT_EQ(again->answer, QStringLiteral("C (1)"));
    EXPECT_EQ(engine->sessionsMade.load(), 1);
}

// A prepared translator builds its session before any text, and its first text is translated in
// that session; preparing again keeps it, and after a reset builds the next one.
TEST(DraftTranslator, PrepareBuildsTheSessionTheFirstTextUses)
{
    auto engine = std::make_shared<SessionKeepingEngine>();
    auto translator = makeTranslator(engine);
    translator->prepare();
    ASSERT_TRUE(waitUntil([&] { return engine->sessionsMade.load() == 1; }));
    EXPECT_TRUE(engine->asked().isEmpty());

    Recorder recorder;
    auto first = recorder.start(translator, QStringLiteral("a"));
    translator->prepare();
    auto second = recorder.start(translator, QStringLiteral("b"));
    ASSERT_TRUE(waitUntil([&] { return recorder.allDone(); }));
    EXPECT_EQ(first->answer, QStringLiteral("A (1)"));
    EXPECT_EQ(second->answer, QStringLiteral("B (1)"));

    translator->resetSession();
    translator->prepare();
    ASSERT_TRUE(waitUntil([&] { return engine->sessionsMade.load() == 2; }));
    auto third = recorder.start(translator, QStringLiteral("c"));
    ASSERT_TRUE(waitUntil([&] { return recorder.allDone(); }));
    EXPECT_EQ(third->answer, QStringLiteral("C (2)"));
    EXPECT_EQ(engine->sessionsMade.load(), 2);
}

// A session that takes long to make (a pipeline loading its data) is given up when the translator
// is reset, which answers nothing to the job waiting for it and has the next job make a new one,
// and when the translator goes, whose end then waits for no load.
TEST(DraftTranslator, ASessionBeingMadeIsGivenUpOnAResetAndAtTheTranslatorsEnd)
{
    auto engine = std::make_shared<SessionKeepingEngine>();
    engine->holdMaking = true;
    auto translator = makeTranslator(engine);
    Recorder recorder;
    auto waiting = recorder.start(translator, QStringLiteral("one"));
    ASSERT_TRUE(waitUntil([&] { return engine->making.load(); }));
    translator->resetSession();
    ASSERT_TRUE(waitUntil([&] { return waiting->done; }));
    EXPECT_EQ(waiting->answer, std::nullopt);
    EXPECT_EQ(engine->makingStopped.load(), 1);

    engine->holdMaking = false;
    auto next = recorder.start(translator, QStringLiteral("two"));
    ASSERT_TRUE(waitUntil([&] { return next->done; }));
    EXPECT_EQ(next->answer, QStringLiteral("TWO (2)"));

    engine->holdMaking = true;
    translator->resetSession();
    translator->prepare();
    ASSERT_TRUE(waitUntil([&] { return engine->making.load(); }));
    translator.reset();
    EXPECT_EQ(engine->makingStopped.load(), 2) << "the end stopped the making instead of waiting it out";
    EXPECT_FALSE(engine->making.load());
}

// Texts of only white space answer nothing at once, even behind a busy queue, and are never
// queued; other texts are trimmed before they reach the engine.
TEST(DraftTranslator, BlankTextsAnswerNothingAtOnceAndOthersAreTrimmed)
{
    auto engine = std::make_shared<SessionKeepingEngine>();
    auto translator = makeTranslator(engine);
    Recorder recorder;
    recorder.start(translator, QStringLiteral("hold"));
    ASSERT_TRUE(waitUntil([&] { return engine->holding.load(); }));

    for (const QString &blank :
         {QString(), QStringLiteral("   "), QStringLiteral(" \n\t\r\n "), QStringLiteral("\u3000\u00a0")}) {
        auto outcome = recorder.start(translator, blank);
        EXPECT_TRUE(outcome->done) << "answered without waiting for the held job";
        EXPECT_EQ(outcome->answer, std::nullopt);
    }
    auto trimmed = recorder.start(translator, QStringLiteral("\n  spaced out \t"));
    engine->release();
    ASSERT_TRUE(waitUntil([&] { return recorder.allDone(); }));
    EXPECT_EQ(engine->asked(), (QStringList{QStringLiteral("hold"), QStringLiteral("spaced out")}));
    EXPECT_EQ(trimmed->answer, QStringLiteral("SPACED OUT (1)"));
}

// A failed translation answers nothing and drops the session; the next job builds a new one and
// succeeds. A translation to nothing answers nothing but keeps the session.
TEST(DraftTranslator, FailureDropsTheSessionAndTheNextJobBuildsANewOne)
{
    auto engine = std::make_shared<SessionKeepingEngine>();
    auto translator = makeTranslator(engine);
    Recorder recorder;
    auto first = recorder.start(translator, QStringLiteral("one"));
    auto failed = recorder.start(translator, QStringLiteral("fail"));
    auto after = recorder.start(translator, QStringLiteral("two"));
    auto empty = recorder.start(translator, QStringLiteral("nothing"));
    auto last = recorder.start(translator, QStringLiteral("three"));
    ASSERT_TRUE(waitUntil([&] { return recorder.allDone(); }));

    EXPECT_EQ(first->answer, QStringLiteral("ONE (1)"));
    EXPECT_EQ(failed->answer, std::nullopt);
    EXPECT_EQ(after->answer, QStringLiteral("TWO (2)"));
    EXPECT_EQ(empty->answer, std::nullopt);
    EXPECT_EQ(last->answer, QStringLiteral("THREE (2)"));
}

// Without a session (the pack is missing) every job answers nothing, and each one asks the engine
// again, so translation starts working as soon as the pack is installed.
TEST(DraftTranslator, WithoutASessionEachJobAsksTheEngineAgain)
{
    auto engine = std::make_shared<SessionKeepingEngine>();
    engine->refuseSessions = true;
    auto translator = makeTranslator(engine);
    Recorder recorder;
    auto first = recorder.start(translator, QStringLiteral("one"));
    auto second = recorder.start(translator, QStringLiteral("two"));
    ASSERT_TRUE(waitUntil([&] { return recorder.allDone(); }));
    EXPECT_EQ(first->answer, std::nullopt);
    EXPECT_EQ(second->answer, std::nullopt);
    EXPECT_EQ(engine->sessionsMade.load(), 2);

    engine->refuseSessions = false;
    auto installed = recorder.start(translator, QStringLiteral("three"));
    ASSERT_TRUE(waitUntil([&] { return installed->done; }));
    EXPECT_EQ(installed->answer, QStringLiteral("THREE (3)"));
}

// A reset stops the translation running in the kept session (it answers nothing) and the next
// job builds a new session; a reset with no session kept changes nothing.
TEST(DraftTranslator, ResetStopsAndDropsTheKeptSession)
{
    auto engine = std::make_shared<SessionKeepingEngine>();
    auto translator = makeTranslator(engine);
    translator->resetSession();
    Recorder recorder;
    auto first = recorder.start(translator, QStringLiteral("one"));
    ASSERT_TRUE(waitUntil([&] { return first->done; }));
    EXPECT_EQ(first->answer, QStringLiteral("ONE (1)"));

    auto held = recorder.start(translator, QStringLiteral("hold"));
    ASSERT_TRUE(waitUntil([&] { return engine->holding.load(); }));
    auto queued = recorder.start(translator, QStringLiteral("two"));
    translator->resetSession();
    ASSERT_TRUE(waitUntil([&] { return recorder.allDone(); }));
    EXPECT_EQ(held->answer, std::nullopt);
    EXPECT_EQ(queued->answer, QStringLiteral("TWO (2)"));

    translator->resetSession();
    auto afterIdleReset = recorder.start(translator, QStringLiteral("three"));
    ASSERT_TRUE(waitUntil([&] { return afterIdleReset->done; }));
    EXPECT_EQ(afterIdleReset->answer, QStringLiteral("THREE (3)"));
}

// The owner lets go of a translator with work queued (a new pair replaced it): the waiting
// callers still get their translations, and the translator goes once they have.
TEST(DraftTranslator, AReplacedTranslatorFinishesWhatWasQueued)
{
    auto engine = std::make_shared<SessionKeepingEngine>();
    auto translator = makeTranslator(engine);
    std::weak_ptr<DraftTranslator> watch = translator;
    Recorder recorder;
    auto held = recorder.start(translator, QStringLiteral("hold"));
    ASSERT_TRUE(waitUntil([&] { return engine->holding.load(); }));
    auto queued = recorder.start(translator, QStringLiteral("queued"));
    translator.reset();
    EXPECT_FALSE(watch.expired());

    engine->release();
    ASSERT_TRUE(waitUntil([&] { return recorder.allDone(); }));
    EXPECT_EQ(held->answer, QStringLiteral("HOLD (1)"));
    EXPECT_EQ(queued->answer, QStringLiteral("QUEUED (1)"));
    EXPECT_TRUE(waitUntil([&] { return watch.expired(); }));
}

/*
 * Runs real Apertium processes and checks what they answer, in which order, and how the pipeline
 * recovers when one of its programs dies or stalls. Most tests go through a DraftTranslator held
 * by Queue, which notes each answer and the order of arrival; others call a session or
 * ApertiumPipeline::start directly. WatchedEngine forwards to an ApertiumEngine and records the
 * process ids of each pipeline it makes, so a test can count the starts and signal a chosen
 * program. Waits are bounded in real time by kBound, while the pipeline's own limits run on the
 * Clock it is given, which a FakeClock leaves standing until a test advances it.
 */
#include "platform/ApertiumEngine.h"
#include "platform/ApertiumPipeline.h"
#include "session/DraftTranslator.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <mutex>
#include <signal.h>

// These run the real Apertium English → Spanish pair that scripts/bootstrap installs.

using namespace daloro;
using daloro::test::waitUntil;

namespace {

// Fails every install with an error, so no test can change the language packs on the machine.
class NoInstaller final : public PackageInstaller
{
public:
    QCoro::Task<Result<void, TranslationPackError>> install(QString package) override
    {
        co_return fail(TranslationPackError::noInstaller(package));
    }
};

// The real engine, noting each pipeline it starts, so that a test can reach its processes.
class WatchedEngine final : public TranslationEngine
{
public:
    explicit WatchedEngine(std::shared_ptr<Clock> clock, Clock::Duration textLimit = std::chrono::seconds(60))
        : m_engine(std::move(clock), std::make_shared<NoInstaller>(), options(textLimit))
    {}

    QCoro::Task<TranslationPackStatus> packStatus(MeetingLanguage source, MeetingLanguage target) override
    {
        return m_engine.packStatus(source, target);
    }
    QCoro::Task<Result<void, TranslationPackError>> installPack(MeetingLanguage source,
                                                                MeetingLanguage target) override
    {
        return m_engine.installPack(source, target);
    }
    std::unique_ptr<TranslationSession> makeSession(MeetingLanguage source, MeetingLanguage target,
                                                    std::stop_token stop) override
    {
        // The session is made before the lock is taken, so a slow start does not block a test that
        // calls pipelines().
        auto session = m_engine.makeSession(source, target, std::move(stop));
        std::lock_guard lock(m_mutex);
        // The cast gives null for a null session as well as for one of another type. Only
        // pipelines that really started are recorded, which is what lets the tests read the list's
        // size as a count of starts.
        if (auto *pipeline = dynamic_cast<ApertiumPipeline *>(session.get()))
            m_pipelines.append(pipeline->processIds());
        return session;
    }

    QList<QList<qint64>> pipelines() const
    {
        // Returns a copy made under the lock, so the caller can go on using it while another start
        // is being recorded.
        std::lock_guard lock(m_mutex);
        return m_pipelines;
    }

private:
    static ApertiumEngine::Options options(Clock::Duration textLimit)
    {
        ApertiumEngine::Options o;
        o.textLimit = textLimit;
        return o;
    }

    ApertiumEngine m_engine;
    mutable std::mutex m_mutex;
    QList<QList<qint64>> m_pipelines;
};

// An answer of nullopt is a real result, meaning the text yielded nothing, so done is needed to
// tell it from a text still waiting.
struct Outcome
{
    bool done = false;
    std::optional<QString> answer;
};

struct Queue
{
    std::shared_ptr<DraftTranslator> translator;
    QStringList order;

    std::shared_ptr<Outcome> translate(const QString &text)
    {
        auto outcome = std::make_shared<Outcome>();
        // The continuation shares ownership of the outcome but holds a plain pointer to this
        // Queue, so the Queue must stay in place until the answer has come. When the answer is
        // ready at once, the continuation has already run by the time translate returns, which the
        // blank text below depends on.
        translator->translate(text).then([this, outcome, text](std::optional<QString> answer) {
            outcome->answer = std::move(answer);
            outcome->done = true;
            order.append(text);
        });
        return outcome;
    }
};

constexpr std::chrono::seconds kBound{60};

std::shared_ptr<DraftTranslator> englishToSpanish(std::shared_ptr<TranslationEngine> engine)
{
    return DraftTranslator::create(MeetingLanguage::english, MeetingLanguage::spanish, std::move(engine));
}

bool processGone(qint64 pid)
{
    // Signal 0 delivers nothing and only asks whether the process exists. A program that has
    // exited but was not yet reaped still counts as existing, so true means that its parent has
    // collected it too.
    return ::kill(static_cast<pid_t>(pid), 0) != 0;
}

} // namespace

// A few sentences queued at once come back in call order, translated, through one pipeline.
TEST(ApertiumTranslation, TranslatesSentencesInCallOrderThroughOnePipeline)
{
    auto engine = std::make_shared<WatchedEngine>(std::make_shared<SystemClock>());
    Queue queue{englishToSpanish(engine), {}};
    // The Spanish side is just a fragment that the answer must contain, so the rest of the wording
    // may differ between versions of the language data.
    const struct
    {
        QString english;
        QString spanish;
    } sentences[] = {
        {QStringLiteral("Good morning, everyone."), QStringLiteral("Buenos días")},
        {QStringLiteral("Let us look at the budget for next year."), QStringLiteral("presupuesto")},
        {QStringLiteral("Can you share your screen?"), QStringLiteral("pantalla")},
        {QStringLiteral("I agree with the proposal."), QStringLiteral("propuesta")},
        {QStringLiteral("Thank you very much."), QStringLiteral("gracias")},
    };
    std::vector<std::shared_ptr<Outcome>> outcomes;
    QStringList asked;
    for (const auto &s : sentences) {
        outcomes.push_back(queue.translate(s.english));
        asked.append(s.english);
    }
    auto blank = queue.translate(QStringLiteral(" \n "));
    EXPECT_TRUE(blank->done) << "a blank text is answered at once, ahead of the queue";
    EXPECT_EQ(blank->answer, std::nullopt);

    // Waiting for the last sentence is enough, because answers are expected in call order; the
    // comparison of queue.order then proves that order.
    ASSERT_TRUE(waitUntil([&] { return outcomes.back()->done; }, kBound));
    // The blank text was asked last but answered first, so the expected order is the blank
    // followed by the five sentences.
    asked.prepend(QStringLiteral(" \n "));
    EXPECT_EQ(queue.order, asked);
    for (size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(sentences[i].english.toStdString());
        ASSERT_TRUE(outcomes[i]->answer.has_value());
        EXPECT_TRUE(outcomes[i]->answer->contains(sentences[i].spanish, Qt::CaseInsensitive))
            << outcomes[i]->answer->toStdString();
    }
    EXPECT_EQ(engine->pipelines().size(), 1);
}

// One text is written and its answer awaited before the next is written: each is answered on its
// own, without the next text to push it through.
TEST(ApertiumTranslation, AnswersEachTextOfALiveExchangeBeforeTheNextIsWritten)
{
    ApertiumEngine engine(std::make_shared<SystemClock>(), std::make_shared<NoInstaller>());
    auto session = engine.makeSession(MeetingLanguage::english, MeetingLanguage::spanish, {});
    ASSERT_NE(session, nullptr);
    // The session hands back the answer itself, not a task, so the second text cannot be written
    // until the first is answered. A stage that held its output back until more input came would
    // show here as a missing first answer.
    const auto first = session->translate(QStringLiteral("Thank you very much."), {});
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->contains(QStringLiteral("gracias"), Qt::CaseInsensitive)) << first->toStdString();
    const auto second = session->translate(QStringLiteral("The meeting is over."), {});
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->contains(QStringLiteral("reunión"))) << second->toStdString();
}

// Recognised speech full of the stream format's own characters is translated as text: they come
// back as they were, and the pipeline stays in step for the next text.
TEST(ApertiumTranslation, StreamCharactersInTheTextAreTextNotMarkup)
{
    auto engine = std::make_shared<WatchedEngine>(std::make_shared<SystemClock>());
    Queue queue{englishToSpanish(engine), {}};
    // The answer must contain this whole run unchanged, spaces included, so a character that is
    // dropped, doubled or left escaped fails the test.
    const QString marks = QStringLiteral("^ $ [ ] { } < > / \\ @ * #");
    auto odd = queue.translate(QStringLiteral("The price is ") + marks + QStringLiteral(" today."));
    // Here the opening characters have no partner and the text ends in a backslash, so anything
    // taken as markup could swallow the end of this text and shift the answer to the next one.
    auto unbalanced = queue.translate(QStringLiteral("^good [morning <everyone/ \\"));
    auto next = queue.translate(QStringLiteral("Thank you very much."));
    ASSERT_TRUE(waitUntil([&] { return next->done; }, kBound));

    ASSERT_TRUE(odd->answer.has_value());
    EXPECT_TRUE(odd->answer->contains(marks)) << odd->answer->toStdString();
    EXPECT_TRUE(odd->answer->contains(QStringLiteral("precio"))) << odd->answer->toStdString();
    ASSERT_TRUE(unbalanced->answer.has_value());
    EXPECT_TRUE(unbalanced->answer->startsWith(u'^')) << unbalanced->answer->toStdString();
    ASSERT_TRUE(next->answer.has_value());
    EXPECT_TRUE(next->answer->contains(QStringLiteral("gracias"), Qt::CaseInsensitive));
    EXPECT_EQ(engine->pipelines().size(), 1) << "no text threw the pipeline out of step";
}

// A program of the pipeline dies between texts: the next text yields nothing, and the one after it
// is translated by a new pipeline.
TEST(ApertiumTranslation, APipelineKilledMidQueueIsRestartedForTheNextText)
{
    auto engine = std::make_shared<WatchedEngine>(std::make_shared<SystemClock>());
    Queue queue{englishToSpanish(engine), {}};
    auto before = queue.translate(QStringLiteral("Good morning, everyone."));
    ASSERT_TRUE(waitUntil([&] { return before->done; }, kBound));
    ASSERT_TRUE(before->answer.has_value());

    const QList<qint64> pids = engine->pipelines().first();
    // With at least three programs, the index size / 2 is neither the first nor the last: 3 gives
    // 1 and 4 gives 2. The signal therefore hits a program with neighbours on both sides.
    ASSERT_GT(pids.size(), 2);
    ASSERT_EQ(::kill(static_cast<pid_t>(pids[pids.size() / 2]), SIGKILL), 0);
    // Both texts are queued before any wait, so the restart happens with one already waiting its
    // turn.
    auto lost = queue.translate(QStringLiteral("Can you share your screen?"));
    auto after = queue.translate(QStringLiteral("Thank you very much."));
    ASSERT_TRUE(waitUntil([&] { return after->done; }, kBound));

    EXPECT_EQ(lost->answer, std::nullopt);
    ASSERT_TRUE(after->answer.has_value());
    EXPECT_TRUE(after->answer->contains(QStringLiteral("gracias"), Qt::CaseInsensitive));
    ASSERT_EQ(engine->pipelines().size(), 2);
    // One program was killed by the test; the others must have been ended and reaped when the
    // pipeline was given up.
    for (const qint64 pid : pids)
        EXPECT_TRUE(processGone(pid)) << "every program of the dead pipeline was ended";
}

// A pipeline that stops answering (a program stalls) is killed once the text's time limit passes
// on the clock; that text yields nothing and the next one is translated after the restart.
TEST(ApertiumTranslation, AStalledPipelineIsKilledAtTheTimeLimitAndRestarted)
{
    constexpr Clock::Duration kLimit = std::chrono::seconds(5);
    auto clock = std::make_shared<FakeClock>();
    auto engine = std::make_shared<WatchedEngine>(clock, kLimit);
    Queue queue{englishToSpanish(engine), {}};
    auto before = queue.translate(QStringLiteral("Good morning, everyone."));
    ASSERT_TRUE(waitUntil([&] { return before->done; }, kBound));
    ASSERT_TRUE(before->answer.has_value());

    const QList<qint64> pids = engine->pipelines().first();
    const auto stalled = static_cast<pid_t>(pids[pids.size() / 2]);
    // SIGSTOP freezes the program without ending it, so its pipes stay open and its neighbours see
    // no end of input. Unlike a killed program, it leaves nothing to notice but the missing
    // answer.
    ASSERT_EQ(::kill(stalled, SIGSTOP), 0);
    auto lost = queue.translate(QStringLiteral("Can you share your screen?"));
    ASSERT_TRUE(waitUntil(
        [&] {
            // The clock moves by a quarter of the limit on each poll, so at least four polls are
            // needed. Advancing repeatedly also covers the case where the wait for this text
            // begins only after some of the steps were made.
            clock->advance(kLimit / 4);
            return lost->done;
        },
        kBound));
    EXPECT_EQ(lost->answer, std::nullopt);
    EXPECT_GE(clock->now(), kLimit) << "only the limit on the clock ended the wait";
    EXPECT_TRUE(processGone(stalled));

    // The clock stands still from here on, so the new pipeline may take as long as it needs to
    // load without reaching the five second limit.
    auto after = queue.translate(QStringLiteral("Thank you very much."));
    ASSERT_TRUE(waitUntil([&] { return after->done; }, kBound));
    ASSERT_TRUE(after->answer.has_value());
    EXPECT_TRUE(after->answer->contains(QStringLiteral("gracias"), Qt::CaseInsensitive));
    EXPECT_EQ(engine->pipelines().size(), 2);
}

// A pipeline still loading its data when its start is stopped (its translator was replaced or let
// go) ends its programs and makes nothing, without waiting for the load. The program here loads
// forever: only the stop can end the start, the clock's start limit never passes.
TEST(ApertiumTranslation, AStartStoppedWhileLoadingEndsItsPrograms)
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    // With sh -c, the argument after the script becomes $0, which passes the file's path without
    // quoting it into the script. The shell writes its own id and exec keeps that id, so the file
    // names the sleeping process itself.
    const QList<QStringList> stages{{QStringLiteral("sh"), QStringLiteral("-c"),
                                     QStringLiteral("echo $$ > \"$0\"; exec sleep 600"), pidFile}};
    std::stop_source stop;
    std::atomic<bool> ended{false};
    std::atomic<bool> madeOne{false};
    // The start blocks while the program loads, so it runs on its own thread and leaves the test
    // free to request the stop.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        auto pipeline =
            ApertiumPipeline::start(stages, std::make_shared<FakeClock>(),
                                    {std::chrono::seconds(60), std::chrono::seconds(5)}, stop.get_token());
        // Set before ended, so that a test which sees ended as true also reads the final value
        // here.
        madeOne = pipeline != nullptr;
        ended = true;
    }));
    worker->start();
    qint64 pid = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The file may be missing or still empty on early polls; the number then stays 0 and
            // polling goes on.
            QFile file(pidFile);
            if (file.open(QIODevice::ReadOnly))
                pid = file.readAll().trimmed().toLongLong();
            return pid > 0;
        },
        kBound));
    EXPECT_FALSE(ended.load());

    stop.request_stop();
    ASSERT_TRUE(waitUntil([&] { return ended.load(); }, kBound));
    // The thread must have finished before its QThread is destroyed, and before the locals it
    // captured by reference go away.
    worker->wait();
    EXPECT_FALSE(madeOne.load());
    EXPECT_TRUE(processGone(pid));
}

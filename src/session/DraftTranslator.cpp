#include "session/DraftTranslator.h"

#include <QCoro/QCoroFuture>
#include <QThread>

namespace daloro {

namespace {

void answer(QPromise<std::optional<QString>> &promise, std::optional<QString> value)
{
    promise.addResult(std::move(value));
    promise.finish();
}

} // namespace

std::shared_ptr<DraftTranslator> DraftTranslator::create(MeetingLanguage source, MeetingLanguage target,
                                                         std::shared_ptr<TranslationEngine> engine)
{
    return std::shared_ptr<DraftTranslator>(new DraftTranslator(source, target, std::move(engine)));
}

DraftTranslator::DraftTranslator(MeetingLanguage source, MeetingLanguage target,
                                 std::shared_ptr<TranslationEngine> engine)
    : m_source(source)
    , m_target(target)
    , m_engine(std::move(engine))
{
    // A QThread rather than a bare std::thread: the engine's sessions may hold QObjects (processes)
    // that need the thread's event dispatcher even when they are driven by blocking waits.
    m_worker.reset(QThread::create([this] { work(); }));
    m_worker->setObjectName(QStringLiteral("DraftTranslator"));
    m_worker->start();
}

DraftTranslator::~DraftTranslator()
{
    std::deque<Job> abandoned;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_sessionStop.request_stop();
        abandoned.swap(m_jobs);
    }
    m_wake.notify_all();
    // No caller is waiting any more (each holds the translator while it waits), but a promise must
    // end with a value so that a future never reads as cancelled.
    for (Job &job : abandoned)
        answer(job.promise, std::nullopt);
    m_worker->wait();
}

QCoro::Task<std::optional<QString>> DraftTranslator::translate(QString text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        co_return std::nullopt;
    // The caller holds the translator until its answer, so that a translator replaced meanwhile
    // still finishes what was queued on it.
    const std::shared_ptr<DraftTranslator> self = shared_from_this();
    QFuture<Answer> future = self->enqueue(trimmed);
    co_return co_await future;
}

void DraftTranslator::resetSession()
{
    std::lock_guard lock(m_mutex);
    m_sessionStop.request_stop();
    m_sessionStop = std::stop_source();
}

void DraftTranslator::prepare()
{
    {
        std::lock_guard lock(m_mutex);
        m_prepare = true;
    }
    m_wake.notify_one();
}

QFuture<DraftTranslator::Answer> DraftTranslator::enqueue(QString text)
{
    Job job{std::move(text), QPromise<Answer>()};
    job.promise.start();
    QFuture<Answer> future = job.promise.future();
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return future;
}

void DraftTranslator::work()
{
    std::unique_ptr<TranslationSession> session;
    std::stop_token sessionStop;
    for (;;) {
        // None when woken only to prepare the session.
        std::optional<Job> job;
        std::stop_token currentStop;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || m_prepare || !m_jobs.empty(); });
            if (m_stopping)
                break;
            m_prepare = false;
            if (!m_jobs.empty()) {
                job.emplace(std::move(m_jobs.front()));
                m_jobs.pop_front();
            }
            currentStop = m_sessionStop.get_token();
        }
        // A reset since the session was made: drop it before this job.
        if (session && sessionStop.stop_requested())
            session.reset();
        if (!session) {
            // A reset or the translator's end while the session is being made abandons it.
            session = m_engine->makeSession(m_source, m_target, currentStop);
            sessionStop = currentStop;
        }
        if (!job)
            continue;
        Answer result;
        if (session) {
            result = session->translate(job->text, sessionStop);
            if (!result)
                session.reset();
            else if (result->isEmpty())
                result.reset();
        }
        answer(job->promise, std::move(result));
    }
    // The session's objects belong to this thread: they go before it ends.
    session.reset();
}

} // namespace daloro

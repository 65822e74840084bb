#pragma once

#include "core/MeetingLanguage.h"
#include "session/TranslationEngine.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

class QThread;

namespace daloro {

// The instant on-device translator of one language pair.
//
// Every request, from the live text of both sources and from each new line, goes into one queue
// and is translated on the translator's own worker thread, strictly one after another in the order
// translate() was called: a job is never cancelled, skipped or merged with an equal one. The worker
// keeps one session of the engine (one warm pipeline) across texts; a failed translation drops it
// and the next job builds a new one.
//
// The pair never changes: a new pair means a new translator. Made with create() (the owner and
// every waiting caller share it, so a replaced translator finishes what was queued on it and is
// released after). source(), target(), translate() and resetSession() are called on the main
// thread.
class DraftTranslator : public std::enable_shared_from_this<DraftTranslator>
{
public:
    static std::shared_ptr<DraftTranslator> create(MeetingLanguage source, MeetingLanguage target,
                                                   std::shared_ptr<TranslationEngine> engine);
    // Answers nothing to jobs still queued, stops the one running (or the session being made) and
    // joins the worker.
    ~DraftTranslator();

    DraftTranslator(const DraftTranslator &) = delete;
    DraftTranslator &operator=(const DraftTranslator &) = delete;

    [[nodiscard]] MeetingLanguage source() const { return m_source; }
    [[nodiscard]] MeetingLanguage target() const { return m_target; }

    // The translation of `text` trimmed of white space at both ends, or nothing when the trimmed
    // text is empty (answered at once, nothing queued), when the engine failed or when the
    // translation is empty. Resumes on the main thread.
    QCoro::Task<std::optional<QString>> translate(QString text);

    // Stops the kept session (a translation running in it yields nothing, a session being made is
    // abandoned) and drops it, so that the next job builds a new one. Does not wait for the worker.
    void resetSession();

    // Builds the engine's session now, on the worker, unless one is kept: the first text then
    // finds it warm instead of waiting for it to load (over a second for an Apertium pipeline).
    // Jobs queued meanwhile wait for it as they would have. Does not wait for the worker.
    void prepare();

private:
    using Answer = std::optional<QString>;
    struct Job
    {
        QString text;
        QPromise<Answer> promise;
    };

    DraftTranslator(MeetingLanguage source, MeetingLanguage target,
                    std::shared_ptr<TranslationEngine> engine);

    QFuture<Answer> enqueue(QString text);
    // The worker thread's loop.
    void work();

    const MeetingLanguage m_source;
    const MeetingLanguage m_target;
    const std::shared_ptr<TranslationEngine> m_engine;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Under m_mutex.
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    bool m_prepare = false;
    // Stops the kept session; resetSession() requests it and puts a fresh one in its place.
    std::stop_source m_sessionStop;

    std::unique_ptr<QThread> m_worker;
};

} // namespace daloro

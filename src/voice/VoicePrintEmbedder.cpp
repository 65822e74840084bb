/*
 * Computes voice prints on a worker thread for coroutines that wait elsewhere. prepare() and
 * embed() each build a Job, keep its outcome and future, and hand the job to post(), which queues
 * it on the worker's event loop. There Worker::ready() supplies the model and embedWith() does the
 * signal work. The result travels back through the shared Outcome; the future carries only the
 * signal that the job has finished or was dropped.
 */
#include "voice/VoicePrintEmbedder.h"

#include "core/Log.h"
#include "voice/LogMelVoiceModel.h"
#include "voice/VoicePrint.h"

#include <QCoro/QCoroFuture>
#include <QElapsedTimer>
#include <QFuture>
#include <QPromise>

namespace daloro {

// Worker-thread state: only ever touched by jobs, which run one at a time on m_thread.
struct VoicePrintEmbedder::Worker
{
    Loader loader;
    std::shared_ptr<const VoiceWindowModel> model;

    // The pointer handed out is owned by this worker and stays valid because a loaded model is not
    // replaced. A failure leaves model null, which is what makes the next job call the loader
    // again.
    Result<const VoiceWindowModel *, VoiceError> ready()
    {
        if (model)
            return model.get();
        QElapsedTimer elapsed;
        elapsed.start();
        auto loaded = loader();
        if (!loaded) {
            qCCritical(Log::voice).noquote()
                << QStringLiteral("couldn't load the voice model: %1").arg(loaded.error().message());
            return fail(loaded.error());
        }
        model = std::move(loaded.value());
        qCInfo(Log::voice).noquote() << QStringLiteral("voice model ready in %1 ms").arg(elapsed.elapsed());
        return model.get();
    }
};

// One request. The caller keeps the outcome and the future; the promise travels with the job, so
// that a job dropped unrun (the embedder stopped) cancels the future and the caller resumes.
struct VoicePrintEmbedder::Job
{
    struct Outcome
    {
        std::optional<Result<std::vector<float>, VoiceError>> print;
        std::optional<VoiceError> loadError;
        // Tells a finished prepare job from one dropped in the queue; without it both would look
        // like success, as neither sets a print or an error.
        bool ran = false;
    };
    bool prepareOnly = false;
    std::vector<float> samples;
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
    std::shared_ptr<QPromise<void>> promise = std::make_shared<QPromise<void>>();
};

VoicePrintEmbedder::VoicePrintEmbedder(Loader loader, QString family, QObject *parent)
    : QObject(parent)
    , m_family(std::move(family))
    , m_worker(std::make_shared<Worker>())
{
    // Set before the thread starts, so the worker can read it without a lock.
    m_worker->loader = std::move(loader);
    m_thread.setObjectName(QStringLiteral("voice prints"));
    // Created without a parent, since Qt does not move an object that has one to another thread.
    m_workerContext = new QObject;
    m_workerContext->moveToThread(&m_thread);
    m_thread.start();
}

VoicePrintEmbedder::VoicePrintEmbedder(QObject *parent)
    : VoicePrintEmbedder(fileLoader(), QString::fromLatin1(LogMelVoiceModel::kFamily), parent)
{}

VoicePrintEmbedder::~VoicePrintEmbedder()
{
    m_thread.quit();
    // A job already running completes first. Only after the thread has ended may the context be
    // deleted from here.
    m_thread.wait();
    // Jobs still queued are destroyed with the context; their promises cancel their futures.
    delete m_workerContext;
}

VoicePrintEmbedder::Loader VoicePrintEmbedder::fileLoader(QString path)
{
    if (path.isEmpty())
        path = QString::fromLatin1(LogMelVoiceModel::kBuiltInPath);
    // Captures the path by value, because the loader runs later and on another thread.
    return [path]() -> Result<std::shared_ptr<const VoiceWindowModel>, VoiceError> {
        auto model = LogMelVoiceModel::load(path);
        if (!model)
            return fail(model.error());
        return std::shared_ptr<const VoiceWindowModel>(std::move(model.value()));
    };
}

void VoicePrintEmbedder::post(std::shared_ptr<Job> job)
{
    job->promise->start();
    QMetaObject::invokeMethod(
        m_workerContext,
        [worker = m_worker, job = std::move(job)] {
            Job::Outcome &outcome = *job->outcome;
            outcome.ran = true;
            auto model = worker->ready();
            if (!model) {
                outcome.loadError = model.error();
            } else if (!job->prepareOnly) {
                QElapsedTimer elapsed;
                elapsed.start();
                outcome.print = embedWith(**model, job->samples);
                if (outcome.print->ok())
                    qCDebug(Log::voice).noquote() << QStringLiteral("embedded %1 s of audio in %2 ms")
                                                         .arg(qsizetype(job->samples.size()) / 16000)
                                                         .arg(elapsed.elapsed());
            }
            // Must come last: it wakes the caller, which then reads the outcome without a lock.
            job->promise->finish();
        },
        Qt::QueuedConnection);
}

QCoro::Task<Result<void, VoiceError>> VoicePrintEmbedder::prepare()
{
    auto job = std::make_shared<Job>();
    job->prepareOnly = true;
    // Taken before the job is moved away. The caller keeps no reference to the job itself, as that
    // would hold the promise alive and a dropped job would not cancel the future.
    const std::shared_ptr<Job::Outcome> outcome = job->outcome;
    QFuture<void> done = job->promise->future();
    post(std::move(job));
    co_await done;
    if (!outcome->ran)
        co_return fail(VoiceError::stopped());
    if (outcome->loadError)
        co_return fail(*outcome->loadError);
    co_return {};
}

QCoro::Task<Result<std::vector<float>, VoiceError>> VoicePrintEmbedder::embed(std::vector<float> samples)
{
    auto job = std::make_shared<Job>();
    job->samples = std::move(samples);
    const std::shared_ptr<Job::Outcome> outcome = job->outcome;
    QFuture<void> done = job->promise->future();
    post(std::move(job));
    co_await done;
    if (outcome->loadError)
        co_return fail(*outcome->loadError);
    // With no load error, a missing print means the job did not run, since a job that got its
    // model sets one, even if it holds a failure.
    if (!outcome->print)
        co_return fail(VoiceError::stopped());
    co_return std::move(*outcome->print);
}

Result<std::vector<float>, VoiceError> VoicePrintEmbedder::embedWith(const VoiceWindowModel &model,
                                                                     std::span<const float> samples)
{
    std::vector<VoicePrint::Print> windows;
    // 21 s of audio is 336000 samples: two full windows and a tail of 16000, which is skipped. At
    // 25 s the tail is 80000 and becomes a third window. Empty input makes no window and ends as
    // unusableEmbedding below.
    for (size_t start = 0; start < samples.size(); start += size_t(kWindow)) {
        const size_t length = std::min(size_t(kWindow), samples.size() - start);
        // A short tail after a full window says little and would weigh as much as the window.
        if (length < size_t(kShortestLaterWindow) && !windows.empty())
            continue;
        auto print = model.embedWindow(samples.subspan(start, length));
        // One failed window fails the whole line, and the prints made so far are discarded.
        if (!print)
            return fail(print.error());
        windows.push_back(std::move(print.value()));
    }
    // Each window counts equally whatever its length, so an 80000-sample tail weighs as much as a
    // full window.
    auto mean = VoicePrint::average(windows);
    if (!mean || !VoicePrint::isValid(*mean))
        return fail(VoiceError::unusableEmbedding());
    return std::move(*mean);
}

} // namespace daloro

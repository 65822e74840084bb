#pragma once

// Qt first: moc reads core/Result.h's <concepts> without the library's configuration macros unless
// a library header came before it.
#include <QObject>
#include <QThread>

#include "voice/SpeakerEmbedding.h"
#include "voice/VoiceWindowModel.h"

#include <functional>
#include <memory>
#include <span>

namespace daloro {

// The process's one voice-print computer. Every print of the process (both sources' line labels,
// the speaker clips, the warm-up) is computed here, one job at a time, in the order asked, on one
// worker thread, so that the main thread never waits for the signal processing.
//
// The model is loaded by the first job that needs it, on the worker; jobs queued behind it find it
// loaded. A failed load is logged, fails that job, and the next job tries again. Once loaded the
// model stays for the life of the embedder.
//
// Main thread: the constructor, prepare(), embed(), the destructor. The destructor stops the worker;
// jobs not yet run then finish with VoiceError::stopped.
class VoicePrintEmbedder final : public QObject, public SpeakerEmbedding
{
    Q_OBJECT
public:
    using Loader = std::function<Result<std::shared_ptr<const VoiceWindowModel>, VoiceError>()>;

    // The longest stretch handed to the model at once (10 s).
    static constexpr qsizetype kWindow = 160000;
    // A window shorter than this (3 s) is embedded only when it is the first.
    static constexpr qsizetype kShortestLaterWindow = 48000;

    // `loader` runs on the worker thread. `family` is what saved prints of this embedder record;
    // the loader is expected to refuse a model of another family.
    VoicePrintEmbedder(Loader loader, QString family, QObject *parent = nullptr);
    // The built-in log-mel model.
    explicit VoicePrintEmbedder(QObject *parent = nullptr);
    ~VoicePrintEmbedder() override;

    QCoro::Task<Result<void, VoiceError>> prepare() override;
    QCoro::Task<Result<std::vector<float>, VoiceError>> embed(std::vector<float> samples) override;
    [[nodiscard]] QString family() const override { return m_family; }

    // The loader of a model file (the built-in one when `path` is empty).
    static Loader fileLoader(QString path = {});

    // Cuts `samples` into windows, embeds them with `model`, averages and checks: the work of one
    // job, without the thread. Exposed for tests and benchmarks.
    static Result<std::vector<float>, VoiceError> embedWith(const VoiceWindowModel &model,
                                                            std::span<const float> samples);

private:
    struct Worker;
    struct Job;
    void post(std::shared_ptr<Job> job);

    QString m_family;
    QThread m_thread;
    // Lives on m_thread; its state is touched only there.
    std::shared_ptr<Worker> m_worker;
    QObject *m_workerContext = nullptr;
};

} // namespace daloro

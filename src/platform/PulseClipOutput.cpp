#include "platform/PulseClipOutput.h"

#include "platform/OwnPlaybackClients.h"
#include "platform/PulseBuffer.h"
#include "platform/PulseContext.h"

#include <QPointer>

#include <pulse/error.h>
#include <pulse/stream.h>

namespace daloro {

namespace {

// One clip on its own playback stream. The stream's callbacks run on the loop thread under the
// loop lock; stop() takes that lock to detach them, so none runs after it, and what they queued to
// this object before is dropped with it.
class PulseClipPlayback final : public ClipPlayback
{
public:
    PulseClipPlayback(QPointer<PulseClipOutput> output, VoiceClip clip)
        : m_clip(std::move(clip))
    {
        m_task = run(std::move(output));
    }
    ~PulseClipPlayback() override { stop(); }

    void stop() override
    {
        m_stopped = true;
        closeStream();
    }

private:
    QCoro::Task<void> run(QPointer<PulseClipOutput> output)
    {
        QPointer<PulseClipPlayback> self(this);
        // A failure found while the constructor runs (connect() may fail at once) is told on the
        // next turn, once the owner listens.
        if (!output) {
            report(QStringLiteral("the sound output is gone"));
            co_return;
        }
        auto connected = co_await output->connected();
        if (!self || m_stopped)
            co_return;
        if (!connected.ok()) {
            report(QStringLiteral("the sound server cannot be reached: %1")
                       .arg(PulseContext::describe(connected.error())));
            co_return;
        }
        m_context = *connected;
        connect(m_context.get(), &PulseContext::lost, this, [this](int error) {
            fail(QStringLiteral("the sound server connection was lost: %1")
                     .arg(PulseContext::describe(error)));
        });
        openStream();
    }

    void openStream()
    {
        const pa_sample_spec spec{PA_SAMPLE_S16NE, uint32_t(m_clip.sampleRate), 1};
        PulseContext::Lock lock(*m_context);
        m_stream = pa_stream_new(m_context->handle(), "Voice clip", &spec, nullptr);
        if (m_stream == nullptr) {
            failLater(pa_context_errno(m_context->handle()));
            return;
        }
        pa_stream_set_state_callback(m_stream, &PulseClipPlayback::onState, this);
        pa_stream_set_started_callback(m_stream, &PulseClipPlayback::onStarted, this);
        // Before the stream can reach the output: a whole-output recording drops from here on.
        m_mark = std::make_unique<OwnPlaybackClients::Playing>(m_context->ownClients());
        const pa_buffer_attr attributes = wholeSoundBuffer(uint32_t(m_clip.samples.size() * sizeof(qint16)));
        if (pa_stream_connect_playback(m_stream, nullptr, &attributes, pa_stream_flags_t(0), nullptr,
                                       nullptr) < 0)
            failLater(pa_context_errno(m_context->handle()));
    }

    void closeStream()
    {
        if (m_context && m_stream != nullptr) {
            PulseContext::Lock lock(*m_context);
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_started_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
        m_stream = nullptr;
        m_mark.reset();
        if (m_context)
            disconnect(m_context.get(), nullptr, this, nullptr);
    }

    // Main thread.
    void fail(const QString &reason)
    {
        if (m_stopped || m_ended)
            return;
        m_ended = true;
        closeStream();
        Q_EMIT failed(reason);
    }

    // Any thread (loop lock held when on the loop thread): reported from the main thread's loop.
    void report(const QString &reason)
    {
        QMetaObject::invokeMethod(
            this, [this, reason] { fail(reason); }, Qt::QueuedConnection);
    }
    void failLater(int error)
    {
        report(QStringLiteral("the sound server stopped the clip: %1").arg(PulseContext::describe(error)));
    }

    // Loop thread, loop lock held. Once the stream is ready the whole clip is written in one go
    // (it is its buffer): the server starts it when it has all of it.
    static void onState(pa_stream *stream, void *data)
    {
        auto *self = static_cast<PulseClipPlayback *>(data);
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY: {
            const auto &samples = self->m_clip.samples;
            if (pa_stream_write(stream, samples.data(), samples.size() * sizeof(qint16), nullptr, 0,
                                PA_SEEK_RELATIVE) < 0)
                self->failLater(pa_context_errno(pa_stream_get_context(stream)));
            break;
        }
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED: {
            const int error = pa_context_errno(pa_stream_get_context(stream));
            self->failLater(error == PA_OK ? int(PA_ERR_CONNECTIONTERMINATED) : error);
            break;
        }
        default:
            break;
        }
    }

    static void onStarted(pa_stream *, void *data)
    {
        auto *self = static_cast<PulseClipPlayback *>(data);
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (!self->m_stopped && !self->m_ended && !self->m_started) {
                    self->m_started = true;
                    Q_EMIT self->started();
                }
            },
            Qt::QueuedConnection);
    }

    const VoiceClip m_clip;
    std::shared_ptr<PulseContext> m_context;
    pa_stream *m_stream = nullptr;
    // Marked from before the stream connects until it is closed.
    std::unique_ptr<OwnPlaybackClients::Playing> m_mark;
    bool m_stopped = false;
    bool m_started = false;
    bool m_ended = false;
    QCoro::Task<void> m_task;
};

} // namespace

PulseClipOutput::PulseClipOutput(std::shared_ptr<OwnPlaybackClients> ownClients, QObject *parent)
    : QObject(parent)
    , m_ownClients(std::move(ownClients))
{}

PulseClipOutput::~PulseClipOutput() = default;

std::unique_ptr<ClipPlayback> PulseClipOutput::play(VoiceClip clip)
{
    return std::make_unique<PulseClipPlayback>(QPointer<PulseClipOutput>(this), std::move(clip));
}

QCoro::Task<Result<std::shared_ptr<PulseContext>, int>> PulseClipOutput::connected()
{
    QPointer<PulseClipOutput> self(this);
    if (m_context && m_context->isReady())
        co_return m_context;
    auto context = std::make_shared<PulseContext>(m_ownClients);
    m_context = context;
    const auto result = co_await context->connect();
    if (!result.ok()) {
        if (self && m_context == context)
            m_context.reset();
        co_return fail(result.error());
    }
    co_return context;
}

} // namespace daloro

#include "platform/PulseSpeechPlayer.h"

#include "core/Log.h"
#include "platform/EspeakRenderer.h"
#include "platform/OwnPlaybackClients.h"
#include "platform/PulseContext.h"

#include <QPointer>

#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace daloro {

struct PulseSpeechPlayer::Utterance
{
    // The player, told on its thread to close the stream of a finished utterance.
    PulseSpeechPlayer *owner = nullptr;
    // Tells the utterance apart in the player's queued release: a later one may be made at the
    // address of one that is gone by then.
    quint64 serial = 0;
    std::function<void()> done;
    std::atomic<bool> finished{false};
    std::shared_ptr<std::atomic<bool>> abort = std::make_shared<std::atomic<bool>>(false);

    // Guards `closed`; the renderer's worker holds it while it writes, so that a stop (which sets
    // `closed` under it) waits for a write under way and no later write reaches the stream.
    std::mutex gate;
    bool closed = false;

    // Set before the renderer starts; the loop lock guards the rest.
    pa_threaded_mainloop *loop = nullptr;
    pa_stream *stream = nullptr;
    pa_operation *drain = nullptr;
    std::vector<qint16> pending;
    bool rendered = false;
    bool stopped = false;
    // Marked from before the stream connects until the player closes it.
    std::unique_ptr<OwnPlaybackClients::Playing> mark;

    // Calls `done` the first time only (any thread), and has the player close the stream. The
    // player is alive while this runs: its stop() needs the gate or the loop lock, one of which the
    // caller holds (or it is the player itself, on its thread); a call queued to a player that is
    // gone by then is dropped with it.
    void finish()
    {
        if (finished.exchange(true))
            return;
        if (done)
            done();
        QMetaObject::invokeMethod(
            owner, [player = owner, serial = serial] { player->release(serial); }, Qt::QueuedConnection);
    }

    // Loop lock held: writes what the stream takes now; once everything rendered was written, asks
    // the server to drain the stream.
    void pump()
    {
        if (!stream || stopped || pa_stream_get_state(stream) != PA_STREAM_READY)
            return;
        size_t offset = 0;
        while (offset < pending.size()) {
            const size_t writable = pa_stream_writable_size(stream) / sizeof(qint16);
            if (writable == 0 || writable == size_t(-1) / sizeof(qint16))
                break;
            const size_t count = std::min(writable, pending.size() - offset);
            if (pa_stream_write(stream, pending.data() + offset, count * sizeof(qint16), nullptr, 0,
                                PA_SEEK_RELATIVE) < 0) {
                abandon(pa_context_errno(pa_stream_get_context(stream)));
                return;
            }
            offset += count;
        }
        pending.erase(pending.begin(), pending.begin() + qsizetype(offset));
        if (rendered && pending.empty() && !drain) {
            drain = pa_stream_drain(stream, &Utterance::onDrained, this);
            if (!drain)
                abandon(pa_context_errno(pa_stream_get_context(stream)));
        }
    }

    // Loop lock held.
    void abandon(int error)
    {
        if (stopped || finished)
            return;
        qCWarning(Log::session).noquote()
            << QStringLiteral("read aloud: %1").arg(PulseContext::describe(error));
        finish();
    }

    static void onState(pa_stream *stream, void *data)
    {
        auto *self = static_cast<Utterance *>(data);
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            self->pump();
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED: {
            const int error = pa_context_errno(pa_stream_get_context(stream));
            self->abandon(error == PA_OK ? PA_ERR_CONNECTIONTERMINATED : error);
            break;
        }
        default:
            break;
        }
    }

    static void onWritable(pa_stream *, size_t, void *data) { static_cast<Utterance *>(data)->pump(); }

    static void onDrained(pa_stream *stream, int success, void *data)
    {
        auto *self = static_cast<Utterance *>(data);
        if (self->stopped)
            return;
        if (success == 0) {
            self->abandon(pa_context_errno(pa_stream_get_context(stream)));
            return;
        }
        self->finish();
    }
};

PulseSpeechPlayer::PulseSpeechPlayer(std::shared_ptr<EspeakRenderer> renderer,
                                     std::shared_ptr<OwnPlaybackClients> ownClients, QObject *parent)
    : QObject(parent)
    , m_renderer(std::move(renderer))
    , m_ownClients(std::move(ownClients))
{}

PulseSpeechPlayer::~PulseSpeechPlayer()
{
    stop();
}

void PulseSpeechPlayer::speak(const QString &text, MeetingLanguage language, std::function<void()> done)
{
    stop();
    auto utterance = std::make_shared<Utterance>();
    utterance->owner = this;
    utterance->serial = ++m_serial;
    utterance->done = std::move(done);
    m_current = utterance;
    m_tasks.add(play(std::move(utterance), text, language));
}

void PulseSpeechPlayer::stop()
{
    const std::shared_ptr<Utterance> utterance = std::exchange(m_current, nullptr);
    if (!utterance)
        return;
    utterance->abort->store(true);
    {
        std::lock_guard gate(utterance->gate);
        utterance->closed = true;
    }
    if (!m_context || !utterance->loop)
        return;
    PulseContext::Lock lock(*m_context);
    utterance->stopped = true;
    if (pa_stream *stream = std::exchange(utterance->stream, nullptr)) {
        if (utterance->drain) {
            pa_operation_cancel(utterance->drain);
            pa_operation_unref(utterance->drain);
            utterance->drain = nullptr;
        }
        // What the server holds and has not played goes at once.
        if (pa_operation *flush = pa_stream_flush(stream, nullptr, nullptr))
            pa_operation_unref(flush);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
    utterance->mark.reset();
}

void PulseSpeechPlayer::release(quint64 serial)
{
    if (m_current && m_current->serial == serial)
        stop();
}

QCoro::Task<void> PulseSpeechPlayer::play(std::shared_ptr<Utterance> utterance, QString text,
                                          MeetingLanguage language)
{
    QPointer<PulseSpeechPlayer> self(this);
    if (!m_context || !m_context->isReady()) {
        m_context = std::make_unique<PulseContext>(m_ownClients);
        auto connecting = m_context->connect();
        const auto connected = co_await std::move(connecting);
        if (!self || m_current != utterance)
            co_return;
        if (!connected) {
            qCWarning(Log::session).noquote()
                << QStringLiteral("read aloud: %1").arg(PulseContext::describe(connected.error()));
            m_context.reset();
            m_current.reset();
            utterance->finish();
            co_return;
        }
    }

    {
        PulseContext::Lock lock(*m_context);
        const pa_sample_spec spec{PA_SAMPLE_S16NE, uint32_t(EspeakRenderer::kSampleRate), 1};
        pa_stream *stream = pa_stream_new(m_context->handle(), "Read aloud", &spec, nullptr);
        if (!stream) {
            utterance->abandon(pa_context_errno(m_context->handle()));
            co_return;
        }
        utterance->loop = m_context->mainloop();
        utterance->stream = stream;
        pa_stream_set_state_callback(stream, &Utterance::onState, utterance.get());
        pa_stream_set_write_callback(stream, &Utterance::onWritable, utterance.get());
        // Before the stream can reach the output: a whole-output recording drops from here on.
        utterance->mark = std::make_unique<OwnPlaybackClients::Playing>(m_context->ownClients());
        if (pa_stream_connect_playback(stream, nullptr, nullptr, pa_stream_flags_t(0), nullptr, nullptr) <
            0) {
            utterance->abandon(pa_context_errno(m_context->handle()));
            co_return;
        }
    }

    EspeakRenderer::Job job;
    job.text = std::move(text);
    job.language = language;
    job.abort = utterance->abort;
    job.samples = [utterance](const qint16 *samples, int count) {
        std::lock_guard gate(utterance->gate);
        if (utterance->closed)
            return;
        pa_threaded_mainloop_lock(utterance->loop);
        utterance->pending.insert(utterance->pending.end(), samples, samples + count);
        utterance->pump();
        pa_threaded_mainloop_unlock(utterance->loop);
    };
    job.ended = [utterance](const QString &error) {
        std::lock_guard gate(utterance->gate);
        if (utterance->closed)
            return;
        pa_threaded_mainloop_lock(utterance->loop);
        if (error.isEmpty()) {
            utterance->rendered = true;
            utterance->pump();
        } else if (!utterance->stopped) {
            qCWarning(Log::session).noquote() << QStringLiteral("read aloud: %1").arg(error);
            utterance->finish();
        }
        pa_threaded_mainloop_unlock(utterance->loop);
    };
    m_renderer->render(std::move(job));
}

} // namespace daloro

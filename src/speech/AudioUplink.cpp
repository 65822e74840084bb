#include "speech/AudioUplink.h"

#include "audio/AudioFormatConverter.h"
#include "audio/PCMChunker.h"
#include "core/Log.h"
#include "speech/WebSocketSession.h"

#include <utility>

namespace daloro {

// Everything the capture thread touches, shared with the handler so that it never reaches the
// uplink itself.
struct AudioUplink::CaptureState
{
    AudioFormatConverter converter;
    PCMChunker chunker;
    std::shared_ptr<AudioMeter> meter;
    std::shared_ptr<AudioRingBuffer> recentAudio;
    std::shared_ptr<ChunkQueue> chunks;

    // Meters, keeps and frames audio in the target format.
    void deliver(const AudioBuffer &converted)
    {
        meter->record(converted.view());
        const auto samples = converted.int16Samples();
        if (samples.empty())
            return;
        recentAudio->append(samples.data(), qint64(samples.size()));
        for (auto &chunk : chunker.append(samples.data(), qint64(samples.size())))
            chunks->push(std::move(chunk.data));
    }
};

AudioUplink::AudioUplink(AudioCapture *capture, std::shared_ptr<const Clock> clock,
                         std::chrono::milliseconds finishWait, std::shared_ptr<AudioMeter> meter,
                         std::shared_ptr<AudioRingBuffer> recentAudio, QString tag, QObject *parent)
    : QObject(parent)
    , m_capture(capture)
    , m_clock(std::move(clock))
    , m_finishWait(finishWait)
    , m_meter(std::move(meter))
    , m_recentAudio(std::move(recentAudio))
    , m_tag(std::move(tag))
{}

AudioUplink::~AudioUplink()
{
    stop();
}

void AudioUplink::stop()
{
    if (m_capture)
        m_capture->stop();
    if (m_chunks)
        m_chunks->finish();
    detach();
}

void AudioUplink::detach()
{
    if (m_chunks)
        m_chunks->setWakeTarget(nullptr);
    if (m_waker)
        m_waker->deleteLater();
}

QCoro::Task<Result<void, AudioCaptureError>> AudioUplink::start(QPointer<WebSocketSession> connection)
{
    if (!m_capture)
        co_return {};
    QPointer<AudioUplink> self(this);
    auto chunks = std::make_shared<ChunkQueue>();
    auto *waker = new ChunkQueueWaker(this);
    chunks->setWakeTarget(waker);
    m_chunks = chunks;
    m_waker = waker;
    m_senders.add(send(chunks, connection, waker));

    auto state = std::make_shared<CaptureState>();
    state->meter = m_meter;
    state->recentAudio = m_recentAudio;
    state->chunks = chunks;
    // Capture thread: convert, meter, keep, cut into frames and queue them; nothing waits here
    // beyond the short locks of these objects.
    auto handler = [state](const AudioBufferView &buffer) {
        if (const auto converted = state->converter.convert(buffer))
            state->deliver(*converted);
    };
    m_captureState = state;
    QPointer<AudioCapture> capture(m_capture);
    const auto started = co_await capture->start(std::move(handler));
    if (!self || !started)
        co_return started;
    if (chunks->finished() && capture) {
        // A drain ran while the capture was starting and stopped it before it ran: stop it now,
        // so that no capture outlives the drain.
        capture->stop();
    }
    co_return {};
}

QCoro::Task<> AudioUplink::send(std::shared_ptr<ChunkQueue> queue, QPointer<WebSocketSession> connection,
                                QPointer<ChunkQueueWaker> waker)
{
    QPointer<AudioUplink> self(this);
    const auto clock = m_clock;
    while (true) {
        if (auto chunk = queue->pop()) {
            // Each frame completes before the next is taken, so frames leave in order and a
            // lagging socket makes the queue, not memory, absorb the backlog.
            if (connection)
                co_await connection->sendAudio(std::move(*chunk));
            if (self)
                Q_EMIT progress();
            continue;
        }
        if (queue->drained() || !waker)
            break;
        co_await waitForSignal(*clock, Clock::kNever, waker.data(), &ChunkQueueWaker::woken);
    }
    if (self)
        Q_EMIT progress();
}

QCoro::Task<> AudioUplink::drain(QPointer<WebSocketSession> connection)
{
    QPointer<AudioUplink> self(this);
    const auto clock = m_clock;
    if (m_capture)
        m_capture->stop();
    // The capture has stopped: what the resampler still holds is the end of the audio, and
    // nothing converts on the capture thread any more.
    if (const auto state = std::exchange(m_captureState, nullptr))
        if (const auto rest = state->converter.flush())
            state->deliver(*rest);
    if (m_chunks)
        m_chunks->finish();
    auto deadline = clock->now() + m_finishWait;
    qsizetype left = queuedChunks();
    while (m_senders.running()) {
        const qsizetype nowLeft = queuedChunks();
        if (nowLeft < left) {
            left = nowLeft;
            deadline = clock->now() + m_finishWait;
        }
        const bool open = connection && connection->hasSocket();
        if (clock->now() >= deadline && open) {
            qCInfo(Log::speech).noquote()
                << QStringLiteral("%1 audio is not leaving; closing the connection").arg(m_tag);
            connection->close();
        }
        // Woken by every frame that leaves and by a sender's end; once the socket is closed, the
        // sender drops what is left without waiting, so no deadline is needed any more.
        const auto until = open ? deadline : Clock::kNever;
        co_await waitForSignal(*clock, until, this, &AudioUplink::progress);
        if (!self)
            co_return;
    }
    detach();
}

} // namespace daloro

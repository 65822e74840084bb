#pragma once

#include "audio/AudioCapture.h"
#include "audio/AudioMeter.h"
#include "audio/AudioRingBuffer.h"
#include "core/Clock.h"
#include "core/TaskSet.h"
#include "speech/ChunkQueue.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

namespace daloro {

class WebSocketSession;

// The recogniser's audio path: capture → convert to 16 kHz mono → meter → keep for cutting lines →
// cut into 100 ms frames → queue → send, one frame at a time, each after the last has left the
// process.
//
// Main thread. The capture hands buffers over on its own thread: they are converted, metered,
// kept and cut into frames there, under the short locks of those objects, and queued for the
// sender on the main thread.
class AudioUplink final : public QObject
{
    Q_OBJECT
public:
    // `finishWait`: how long a drain waits for a frame to leave before it gives up on the socket.
    AudioUplink(AudioCapture *capture, std::shared_ptr<const Clock> clock,
                std::chrono::milliseconds finishWait, std::shared_ptr<AudioMeter> meter,
                std::shared_ptr<AudioRingBuffer> recentAudio, QString tag, QObject *parent = nullptr);
    ~AudioUplink() override;

    // Starts a sender to `connection` and the capture. A drain() while the capture is starting
    // stops the capture as soon as it has started.
    QCoro::Task<Result<void, AudioCaptureError>> start(QPointer<WebSocketSession> connection);
    // Stops the capture, frames what the converter still holds and lets the sender write out
    // every frame still queued. A socket that
    // takes no more (a stalled peer) would hold it for as long as TCP keeps trying, so once no
    // frame has left for the finish wait the socket is closed and the rest dropped. A slow uplink
    // that still takes frames is waited for: every frame it takes moves the limit on.
    QCoro::Task<> drain(QPointer<WebSocketSession> connection);
    // Stops at once, dropping what is queued (the owner is going).
    void stop();

    [[nodiscard]] qint64 droppedChunks() const { return m_chunks ? m_chunks->dropped() : 0; }
    [[nodiscard]] qsizetype queuedChunks() const { return m_chunks ? m_chunks->size() : 0; }

Q_SIGNALS:
    // A frame left, or a sender ended.
    void progress();

private:
    struct CaptureState;

    QCoro::Task<> send(std::shared_ptr<ChunkQueue> queue, QPointer<WebSocketSession> connection,
                       QPointer<ChunkQueueWaker> waker);
    void detach();

    const QPointer<AudioCapture> m_capture;
    const std::shared_ptr<const Clock> m_clock;
    const std::chrono::milliseconds m_finishWait;
    const std::shared_ptr<AudioMeter> m_meter;
    const std::shared_ptr<AudioRingBuffer> m_recentAudio;
    const QString m_tag;
    std::shared_ptr<ChunkQueue> m_chunks;
    // The capture thread's side of the running capture.
    std::shared_ptr<CaptureState> m_captureState;
    QPointer<ChunkQueueWaker> m_waker;
    TaskSet m_senders;
};

} // namespace daloro

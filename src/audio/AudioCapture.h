#pragma once

#include "audio/AudioCaptureError.h"
#include "audio/AudioFormat.h"
#include "core/Result.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>

namespace daloro {

// A source of captured audio (the meeting's audio or the microphone). Implementations are shared
// objects, one per capture, used from the main thread; the buffer handler runs on the capture's
// own thread.
class AudioCapture : public QObject
{
    Q_OBJECT

public:
    // Receives every captured buffer in the capture's own format, on the capture's thread, one
    // buffer at a time. The view and its memory are valid only during the call.
    using BufferHandler = std::function<void(const AudioBufferView &)>;

    explicit AudioCapture(QObject *parent = nullptr)
        : QObject(parent)
    {}
    ~AudioCapture() override = default;

    // Starts capturing and hands every buffer to `handler`. Main thread; completes once capture
    // runs, or with the reason it could not start.
    virtual QCoro::Task<Result<void, AudioCaptureError>> start(BufferHandler handler) = 0;

    // Stops capturing and releases everything start() built. Harmless when not running or when
    // start() failed half-way. When it returns, the handler is no longer called.
    virtual void stop() = 0;

Q_SIGNALS:
    // True when an interruption of the stream begins (a rebuild after a device change is due),
    // false when the stream is whole again. Always emitted on the main thread; a capture that has
    // no seams never emits it.
    void seam(bool began);
};

} // namespace daloro

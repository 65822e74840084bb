#pragma once

#include "audio/AudioCapture.h"
#include "platform/PulseContext.h"
#include "platform/PulseRecordStream.h"

#include <chrono>
#include <memory>

namespace daloro {

// The microphone: the default source of the sound server, unless that is a monitor. With no real
// microphone both PulseAudio and PipeWire make the speakers' monitor the default source, which
// would record the meeting as the user's own lines; that counts as no microphone.
//
// The stream stays on the source it was opened on and does not follow device changes: when that
// microphone goes away, the capture stops delivering (it is never moved to another device) and
// never emits seam().
//
// Main thread, except the handler, which runs on the sound server connection's thread.
class MicCapture final : public AudioCapture
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFragment{40};

    explicit MicCapture(QObject *parent = nullptr);
    ~MicCapture() override;

    QCoro::Task<Result<void, AudioCaptureError>> start(BufferHandler handler) override;
    void stop() override;

private:
    void release();

    std::unique_ptr<PulseContext> m_context;
    std::unique_ptr<PulseRecordStream> m_stream;
    // Rises on every start and stop, so that a start overtaken by either leaves everything alone.
    quint64 m_run = 0;
};

} // namespace daloro

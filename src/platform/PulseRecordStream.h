#pragma once

#include "audio/AudioCapture.h"
#include "platform/PulseContext.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>

struct pa_stream;

namespace daloro {

// One record stream on a PulseContext: float samples at the source's own rate and channel count,
// handed over in fragments of about `fragment` (both servers otherwise deliver about two seconds
// at a time). The stream is tied to the source it was opened on (never moved by the server to
// another device): when that source goes away, the stream ends.
//
// On the monitor of a sink it can record one playback stream of that sink alone (`playbackStream`,
// the sink input's index): that stream's audio converted to the sink's format, with its own volume
// and mute, before the sink mixes it with the others. PulseAudio ends such a record when its
// stream goes away or starts to move to another sink; PipeWire keeps it linked to the stream
// wherever the stream goes, and while the stream is paused hands over nothing at all.
//
// Threads: made, opened, closed and destroyed on the main thread. The handler runs on the
// context's loop thread with the loop lock held, one buffer at a time; stretches the server marks
// as lost (holes) are dropped, never handed on. After close() returns the handler is never called
// again. `ended` is emitted on the main thread. Destroy the stream before its context.
class PulseRecordStream final : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QString sourceName;
        PulseDeviceFormat format;
        std::chrono::milliseconds fragment{0};
        // The most audio the server holds for us before it drops the oldest; zero: the server's
        // choice (several seconds).
        std::chrono::milliseconds bound{0};
        // The stream's name in the desktop's sound settings.
        QString name;
        // Only this playback stream of the sink whose monitor `sourceName` is.
        std::optional<quint32> playbackStream;
    };

    struct Shared;

    // A record started on the loop thread, before the main thread knows of it: it records (its
    // handler runs) from the moment it connects, and the main thread adopts it (adopt()) or
    // destroys it. Destroy it with the loop lock held, before the context goes.
    class Early
    {
    public:
        ~Early();
        Early(const Early &) = delete;
        Early &operator=(const Early &) = delete;

    private:
        friend class PulseRecordStream;
        Early() = default;
        pa_stream *m_stream = nullptr;
        std::shared_ptr<Shared> m_shared;
        AudioFormat m_format;
        std::chrono::milliseconds m_fragment{0};
        std::chrono::milliseconds m_bound{0};
    };

    explicit PulseRecordStream(PulseContext &context, QObject *parent = nullptr);
    ~PulseRecordStream() override;
    PulseRecordStream(const PulseRecordStream &) = delete;
    PulseRecordStream &operator=(const PulseRecordStream &) = delete;

    // Makes the stream and connects it to the source; completes once it records ("Create record
    // stream", "Record one playback stream" (the server refused to record a single stream) or
    // "Connect record stream" failed otherwise, with libpulse's error code). At most once.
    QCoro::Task<Result<void, AudioCaptureError>> open(Request request, AudioCapture::BufferHandler handler);

    // Loop thread (or any thread), loop lock held: makes and connects a record as open() does, and
    // hands it to whoever adopts it. Null where the stream cannot even be made or asked for (the
    // main thread then learns why through open()).
    [[nodiscard]] static std::unique_ptr<Early> startLocked(PulseContext &context, const Request &request,
                                                            AudioCapture::BufferHandler handler);
    // Main thread, loop lock not held: this stream takes the early record over, with whatever it
    // has done meanwhile; opened() then tells how its connection went. `ended` is emitted for an
    // end that came before.
    void adopt(std::unique_ptr<Early> early);
    // After adopt(): completes once the record records, or with why it could not connect.
    QCoro::Task<Result<void, AudioCaptureError>> opened();

    // Disconnects and releases the stream under the loop lock. Harmless when not open.
    void close();

    // Asks the server to hand over in fragments of this size from now on (it answers in its own
    // time; nothing waits for it). Nothing when the stream does not record (yet).
    void setFragment(std::chrono::milliseconds fragment);
    [[nodiscard]] std::chrono::milliseconds fragment() const { return m_fragment; }

    // The format buffers are handed over in.
    [[nodiscard]] const AudioFormat &format() const { return m_format; }

    // For logs: "48000 Hz, 2 channels, float32".
    [[nodiscard]] static QString describe(const AudioFormat &format);
    // The format a record of a device in `format` hands over: float samples at its rate and channels.
    [[nodiscard]] static AudioFormat recordFormat(const PulseDeviceFormat &format);

    // The failed steps open() names.
    static const QString kCreateStep;
    static const QString kPlaybackStreamStep;
    static const QString kConnectStep;

Q_SIGNALS:
    // The server ended the stream after it had started recording (the source went away, the
    // connection broke), with libpulse's error code. A suspended source ends nothing: the stream
    // stays connected, delivers nothing meanwhile and records again once the source runs.
    void ended(int error);

private:
    // Loop lock held: makes `stream` and asks it to connect; the failed step, if any.
    static std::optional<QString> begin(pa_context *context, const Request &request,
                                        const std::shared_ptr<Shared> &shared, pa_stream **stream);
    // Lock held: disconnects and releases a stream and settles its outcome as killed.
    static void release(pa_stream *stream, Shared &shared);

    static void onState(pa_stream *stream, void *data);
    static void onRead(pa_stream *stream, size_t length, void *data);

    QPointer<PulseContext> m_context;
    pa_stream *m_stream = nullptr;
    std::shared_ptr<Shared> m_shared;
    AudioFormat m_format;
    std::chrono::milliseconds m_fragment{0};
    std::chrono::milliseconds m_bound{0};
};

} // namespace daloro

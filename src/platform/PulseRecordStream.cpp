/*
 * Records a source, or a single playback stream, as float samples and hands the buffers to a
 * handler on the loop thread. open() starts a stream from the main thread, while startLocked()
 * starts one under a loop lock already held and adopt() later gives it to an object. Both build
 * the stream in begin(), and opened() awaits the outcome that onState() settles. Shared carries
 * handler, format and outcome between the threads. A stream that ends after a successful start is
 * announced through ended(); close() detaches the callbacks before letting it go.
 */
#include "platform/PulseRecordStream.h"

#include <QCoro/QCoroFuture>

#include <pulse/def.h>
#include <pulse/sample.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <utility>

namespace daloro {

// What the loop thread's callbacks reach through their user data. Every field is touched under
// the loop lock only. Settled once: recording (no error) or the reason it could not start.
struct PulseRecordStream::Shared : PulseOutcome
{
    // Null once the stream is closed; the callbacks are unset in the same locked step.
    PulseRecordStream *owner = nullptr;
    AudioCapture::BufferHandler handler;
    AudioFormat format;
    // Channels times four bytes, so 8 for stereo. onRead() divides by it; validRequest() keeps it
    // above zero.
    qint64 frameBytes = 0;
};

namespace {

// Turns durations into bytes of `spec`: 20 ms of 48000 Hz stereo float is 960 frames of 8 bytes,
// so 7680. A bound of zero leaves the maximum length to the server.
pa_buffer_attr recordBuffer(const pa_sample_spec &spec, std::chrono::milliseconds fragment,
                            std::chrono::milliseconds bound)
{
    // Only the fragment size and the bound matter for recording; the rest is for playback.
    const auto bytes = [&](std::chrono::milliseconds length) {
        return uint32_t(pa_usec_to_bytes(pa_usec_t(length.count()) * PA_USEC_PER_MSEC, &spec));
    };
    pa_buffer_attr attributes{};
    attributes.maxlength = bound.count() > 0 ? bytes(bound) : uint32_t(-1);
    attributes.tlength = uint32_t(-1);
    attributes.prebuf = uint32_t(-1);
    attributes.minreq = uint32_t(-1);
    attributes.fragsize = bytes(fragment);
    return attributes;
}

} // namespace

const QString PulseRecordStream::kCreateStep = QStringLiteral("Create record stream");
const QString PulseRecordStream::kPlaybackStreamStep = QStringLiteral("Record one playback stream");
const QString PulseRecordStream::kConnectStep = QStringLiteral("Connect record stream");

// The float32 here must agree with the sample spec in begin() and setFragment() and with the
// sizeof(float) behind frameBytes; change them together.
AudioFormat PulseRecordStream::recordFormat(const PulseDeviceFormat &format)
{
    return AudioFormat{double(format.rate), format.channels, SampleType::float32, true};
}

QString PulseRecordStream::describe(const AudioFormat &format)
{
    return QStringLiteral("%1 Hz, %2 channels, %3")
        .arg(qint64(format.sampleRate))
        .arg(format.channels)
        .arg(format.sampleType == SampleType::float32 ? QStringLiteral("float32") : QStringLiteral("int16"));
}

PulseRecordStream::PulseRecordStream(PulseContext &context, QObject *parent)
    : QObject(parent)
    , m_context(&context)
{}

PulseRecordStream::~PulseRecordStream()
{
    close();
}

// Loop lock held. Returns the failed step, with the error settled in `shared`, or nullopt once
// `*made` holds a stream. The callbacks get a raw pointer to `shared`, so it must live until
// release() unsets them.
std::optional<QString> PulseRecordStream::begin(pa_context *context, const Request &request,
                                                const std::shared_ptr<Shared> &shared, pa_stream **made)
{
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, request.format.rate, uint8_t(request.format.channels)};
    const QByteArray name = request.name.toUtf8();
    pa_stream *stream = pa_stream_new(context, name.constData(), &spec, nullptr);
    if (stream == nullptr) {
        shared->owner = nullptr;
        shared->settle(pa_context_errno(context));
        return kCreateStep;
    }
    // Before the stream connects: the server takes it as part of the connection request.
    if (request.playbackStream && pa_stream_set_monitor_stream(stream, *request.playbackStream) < 0) {
        shared->owner = nullptr;
        shared->settle(pa_context_errno(context));
        pa_stream_unref(stream);
        return kPlaybackStreamStep;
    }
    // Set before connecting, so that no state change is missed.
    pa_stream_set_state_callback(stream, &PulseRecordStream::onState, shared.get());
    pa_stream_set_read_callback(stream, &PulseRecordStream::onRead, shared.get());

    const pa_buffer_attr attributes = recordBuffer(spec, request.fragment, request.bound);
    const QByteArray source = request.sourceName.toUtf8();
    // The stream stays on the source it was connected to, and the server fits the source's latency
    // to the fragment size.
    const auto flags = pa_stream_flags_t(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    // A refused connection still counts as made: the error travels through the outcome to
    // opened(), and the stream is released like a connected one.
    if (pa_stream_connect_record(stream, source.constData(), &attributes, flags) < 0)
        shared->settle(pa_context_errno(context));
    *made = stream;
    return std::nullopt;
}

// Loop lock held. The callbacks go first, so the disconnect cannot reach onState() and be
// announced as an end. Clearing the handler frees what it captured, and the last settle wakes an
// opened() still waiting; it does nothing if the outcome is known.
void PulseRecordStream::release(pa_stream *stream, Shared &shared)
{
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    shared.owner = nullptr;
    shared.handler = nullptr;
    shared.settle(PA_ERR_KILLED);
}

namespace {

bool validRequest(const PulseRecordStream::Request &request)
{
    return request.format.rate != 0 && request.format.channels > 0 &&
           request.format.channels <= int(PA_CHANNELS_MAX);
}

} // namespace

QCoro::Task<Result<void, AudioCaptureError>> PulseRecordStream::open(Request request,
                                                                     AudioCapture::BufferHandler handler)
{
    // A set m_shared means a stream is already held, or an earlier begin() failed; close() clears
    // it.
    if (!m_context || !m_context->isReady() || m_shared)
        co_return fail(AudioCaptureError::coreAudio(kCreateStep, PA_ERR_BADSTATE));
    if (!validRequest(request))
        co_return fail(AudioCaptureError::unsupportedFormat());

    m_format = recordFormat(request.format);
    m_fragment = request.fragment;
    m_bound = request.bound;
    auto shared = std::make_shared<Shared>();
    shared->owner = this;
    shared->handler = std::move(handler);
    shared->format = m_format;
    shared->frameBytes = qint64(m_format.channels) * qint64(sizeof(float));
    m_shared = shared;
    {
        // The lock ends with this block, before opened() waits: while it is held no callback runs,
        // so onState() could not settle the outcome.
        PulseContext::Lock lock(*m_context);
        if (const auto failed = begin(m_context->handle(), request, shared, &m_stream))
            co_return fail(AudioCaptureError::coreAudio(*failed, shared->error));
    }
    co_return co_await opened();
}

// The owner stays null until adopt(), yet the handler may already receive buffers. Null means a
// bad request or a stream that could not be made; a refused connection shows up in opened() after
// adoption.
std::unique_ptr<PulseRecordStream::Early> PulseRecordStream::startLocked(PulseContext &context,
                                                                         const Request &request,
                                                                         AudioCapture::BufferHandler handler)
{
    if (!validRequest(request))
        return nullptr;
    std::unique_ptr<Early> early(new Early);
    early->m_format = recordFormat(request.format);
    early->m_fragment = request.fragment;
    early->m_bound = request.bound;
    auto shared = std::make_shared<Shared>();
    shared->handler = std::move(handler);
    shared->format = early->m_format;
    shared->frameBytes = qint64(early->m_format.channels) * qint64(sizeof(float));
    if (begin(context.handle(), request, shared, &early->m_stream))
        return nullptr;
    early->m_shared = std::move(shared);
    return early;
}

PulseRecordStream::Early::~Early()
{
    // Null after adopt() took the stream over. Takes no lock itself, though release() needs it
    // held.
    if (m_stream != nullptr && m_shared)
        release(m_stream, *m_shared);
}

void PulseRecordStream::adopt(std::unique_ptr<Early> early)
{
    if (!early || !m_context || m_shared)
        return;
    PulseContext::Lock lock(*m_context);
    m_stream = std::exchange(early->m_stream, nullptr);
    m_shared = std::move(early->m_shared);
    m_format = early->m_format;
    m_fragment = early->m_fragment;
    m_bound = early->m_bound;
    // Under the same lock as the state check below, so an end is announced either here or by
    // onState(), not by both.
    m_shared->owner = this;
    // An end after it had connected went unannounced while no one owned it.
    const pa_stream_state_t state = pa_stream_get_state(m_stream);
    // A stream that failed before it connected has an error in its outcome, which opened() reports
    // instead.
    if (m_shared->settled && m_shared->error == PA_OK &&
        (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)) {
        const int error = pa_context_errno(m_context->handle());
        QMetaObject::invokeMethod(
            this, [this, error] { Q_EMIT ended(error == PA_OK ? PA_ERR_CONNECTIONTERMINATED : error); },
            Qt::QueuedConnection);
    }
}

QCoro::Task<Result<void, AudioCaptureError>> PulseRecordStream::opened()
{
    // This copy keeps the outcome alive across the wait, even if close() drops m_shared.
    const std::shared_ptr<Shared> shared = m_shared;
    if (!shared)
        co_return fail(AudioCaptureError::coreAudio(kConnectStep, PA_ERR_BADSTATE));
    QPointer<PulseRecordStream> self(this);
    co_await shared->future();
    // The outcome is read from `shared`: this object may have been closed or destroyed meanwhile.
    if (shared->error != PA_OK)
        co_return fail(AudioCaptureError::coreAudio(kConnectStep, shared->error));
    // The stream may have connected and then been closed, or replaced by another open(), before
    // this coroutine resumed.
    if (!self || m_shared != shared)
        co_return fail(AudioCaptureError::coreAudio(kConnectStep, PA_ERR_KILLED));
    co_return {};
}

void PulseRecordStream::setFragment(std::chrono::milliseconds fragment)
{
    if (!m_context || m_stream == nullptr || !m_shared || fragment == m_fragment)
        return;
    PulseContext::Lock lock(*m_context);
    // Leaves m_fragment as it was, so the same length can be asked for again once the stream is
    // ready.
    if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return;
    m_fragment = fragment;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, uint32_t(m_format.sampleRate), uint8_t(m_format.channels)};
    const pa_buffer_attr attributes = recordBuffer(spec, fragment, m_bound);
    // Dropping the reference does not cancel the request; its answer is not awaited.
    if (pa_operation *operation = pa_stream_set_buffer_attr(m_stream, &attributes, nullptr, nullptr))
        pa_operation_unref(operation);
}

void PulseRecordStream::close()
{
    if (!m_shared)
        return;
    if (m_context && m_stream != nullptr) {
        PulseContext::Lock lock(*m_context);
        release(m_stream, *m_shared);
    } else {
        // No stream to release: either begin() failed, and the outcome is already settled, or the
        // context is gone.
        m_shared->settle(PA_ERR_KILLED);
    }
    m_stream = nullptr;
    m_shared.reset();
}

// Loop thread, loop lock held.
void PulseRecordStream::onState(pa_stream *stream, void *data)
{
    auto *shared = static_cast<Shared *>(data);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        shared->settle(PA_OK);
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED: {
        const int error = pa_context_errno(pa_stream_get_context(stream));
        // Before the outcome is settled the error goes to whoever awaits opened(); afterwards only
        // ended() can tell.
        if (!shared->settled) {
            shared->settle(error == PA_OK ? PA_ERR_CONNECTIONTERMINATED : error);
            break;
        }
        if (PulseRecordStream *owner = shared->owner) {
            // Queued with the owner as context, so it is emitted on the owner's thread and dropped
            // if the owner is destroyed first.
            QMetaObject::invokeMethod(
                owner, [owner, error] { Q_EMIT owner->ended(error); }, Qt::QueuedConnection);
        }
        break;
    }
    default:
        break;
    }
}

// Loop thread, loop lock held.
void PulseRecordStream::onRead(pa_stream *stream, size_t, void *data)
{
    auto *shared = static_cast<Shared *>(data);
    // Drains everything buffered, pairing each peek that returned a length with one drop. A zero
    // length means an empty buffer, where there is nothing to drop.
    while (pa_stream_readable_size(stream) > 0) {
        const void *bytes = nullptr;
        size_t length = 0;
        if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0)
            return;
        // A hole (no data over a non-zero length) is stepped over, never handed on.
        const qint64 frames = qint64(length) / shared->frameBytes;
        if (bytes != nullptr && frames > 0 && shared->handler) {
            const void *const planes[1] = {bytes};
            const AudioBufferView view{shared->format, frames, std::span<const void *const>(planes)};
            // Runs with the loop lock held, so a slow handler stalls the whole connection. The
            // samples are libpulse's memory and valid only until the drop below.
            shared->handler(view);
        }
        // Needed for a hole too, or the next peek would return it again.
        pa_stream_drop(stream);
    }
}

} // namespace daloro

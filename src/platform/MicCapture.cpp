/*
 * Records the sound server's default source through a chain of awaited steps: connect, ask for the
 * server's defaults, look up the source, open a stream on it. Since stop(), another start() or
 * destruction can happen during any await, each step first checks that its run is still the
 * current one. A failing step releases the stream and connection before it returns its error.
 */
#include "platform/MicCapture.h"

#include "core/Log.h"

#include <QPointer>

#include <pulse/def.h>

namespace daloro {

namespace {

const QString kFindStep = QStringLiteral("Find input device");

} // namespace

MicCapture::MicCapture(QObject *parent)
    : AudioCapture(parent)
{}

MicCapture::~MicCapture()
{
    stop();
}

QCoro::Task<Result<void, AudioCaptureError>> MicCapture::start(BufferHandler handler)
{
    stop();
    const quint64 run = m_run;
    QPointer<MicCapture> self(this);
    // With m_run at 0, a first start() takes run 1; a second one during an await raises it to 2,
    // so the first finds 1 != 2 on resuming and returns an empty result, touching nothing. `self`
    // is tested first because m_run can't be read once the object is destroyed.
    const auto current = [&] { return self && m_run == run; };

    m_context = std::make_unique<PulseContext>();
    QPointer<PulseContext> context(m_context.get());
    const auto connected = co_await context->connect();
    if (!current())
        co_return {};
    if (!connected) {
        release();
        co_return fail(AudioCaptureError::noSoundServer(PulseContext::describe(connected.error())));
    }
    const auto server = co_await context->serverInfo();
    if (!current())
        co_return {};
    if (!server) {
        release();
        co_return fail(AudioCaptureError::coreAudio(kFindStep, server.error()));
    }
    if (server->defaultSourceName.isEmpty()) {
        release();
        co_return fail(AudioCaptureError::noInputDevice());
    }
    const auto source = co_await context->source(server->defaultSourceName);
    if (!current())
        co_return {};
    // PA_ERR_NOENTITY passes through to the next check, so a default source that no longer exists
    // is reported as no input device and not as a server error.
    if (!source && source.error() != PA_ERR_NOENTITY) {
        release();
        co_return fail(AudioCaptureError::coreAudio(kFindStep, source.error()));
    }
    if (!source || source->isMonitor || source->format.rate == 0 || source->format.channels <= 0) {
        release();
        co_return fail(AudioCaptureError::noInputDevice());
    }

    m_stream = std::make_unique<PulseRecordStream>(*m_context);
    QPointer<PulseRecordStream> stream(m_stream.get());
    // Queued: the stream is released from here, never inside its own signal.
    connect(
        stream, &PulseRecordStream::ended, this,
        [this, run](int error) {
            // A call already queued when release() disconnects the stream can still be delivered,
            // and by then m_stream may belong to a later run.
            if (m_run != run)
                return;
            qCWarning(Log::audio).noquote()
                << QStringLiteral("[Me] the microphone stopped recording (error %1)").arg(error);
            // The stream is closed but not destroyed, and m_run stays as it is; stop() or the next
            // start() frees it with the connection.
            if (m_stream) {
                m_stream->disconnect(this);
                m_stream->close();
            }
        },
        Qt::QueuedConnection);
    PulseRecordStream::Request request;
    request.sourceName = source->name;
    request.format = source->format;
    request.fragment = kFragment;
    request.name = QStringLiteral("Microphone");
    const auto opened = co_await stream->open(std::move(request), std::move(handler));
    if (!current())
        co_return {};
    if (!opened) {
        release();
        co_return opened;
    }
    qCInfo(Log::audio).noquote() << QStringLiteral("[Me] microphone format: %1 (%2)")
                                        .arg(PulseRecordStream::describe(stream->format()),
                                             source->description.isEmpty() ? source->name
                                                                           : source->description);
    co_return {};
}

void MicCapture::stop()
{
    // Raised before anything is released, so a start() still waiting sees that it was overtaken.
    ++m_run;
    release();
}

void MicCapture::release()
{
    // The stream was built on *m_context, so it goes first. With nothing held this does nothing,
    // which lets stop() be called at any time.
    if (m_stream) {
        m_stream->disconnect(this);
        m_stream->close();
        m_stream.reset();
    }
    m_context.reset();
}

} // namespace daloro

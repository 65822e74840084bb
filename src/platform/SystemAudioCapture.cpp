#include "platform/SystemAudioCapture.h"

#include "core/Log.h"

#include <QPointer>

#include <pulse/def.h>

#include <cmath>
#include <utility>

namespace daloro {

namespace {

const QString kMeetingStreamName = QStringLiteral("Meeting audio");
const QString kFindStep = QStringLiteral("Find output device");

// Why a rebuild was asked for, as logged.
const QString kOutputChanged = QStringLiteral("output device changed");
const QString kRateChanged = QStringLiteral("output device sample rate changed");
const QString kStreamEnded = QStringLiteral("record stream ended");
const QString kConnectionLost = QStringLiteral("sound server connection lost");

} // namespace

QString SystemAudioCapture::OutputDevice::description() const
{
    QStringList details;
    if (transport)
        details << *transport;
    if (sampleRate)
        details << QStringLiteral("%1 Hz").arg(qint64(std::llround(*sampleRate)));
    QString text = name.value_or(uid);
    if (!details.isEmpty())
        text += QStringLiteral(" (%1)").arg(details.join(QStringLiteral(", ")));
    return text;
}

std::optional<QString> SystemAudioCapture::transportName(const QString &bus, const QString &formFactor)
{
    if (bus == QLatin1String("usb"))
        return QStringLiteral("USB");
    if (bus == QLatin1String("bluetooth"))
        return QStringLiteral("Bluetooth");
    if (formFactor == QLatin1String("internal"))
        return QStringLiteral("built-in");
    if (!bus.isEmpty())
        return bus;
    return std::nullopt;
}

SystemAudioCapture::SystemAudioCapture(std::shared_ptr<Clock> clock, SystemAudioTimings timings,
                                       QObject *parent)
    : AudioCapture(parent)
    , m_clock(std::move(clock))
    , m_timings(timings)
    , m_rebuildAfter(timings.firstRebuildAfter)
{}

SystemAudioCapture::~SystemAudioCapture()
{
    stop();
}

QCoro::Task<Result<void, AudioCaptureError>> SystemAudioCapture::start(BufferHandler handler)
{
    stop();
    m_handler = std::make_shared<BufferHandler>(std::move(handler));
    const auto handlerNow = m_handler;
    QPointer<SystemAudioCapture> self(this);
    auto built = co_await build();
    // A stop() or another start() meanwhile owns the capture now.
    if (!self || m_handler != handlerNow)
        co_return {};
    if (!built) {
        teardown();
        co_return built;
    }
    startWatchdog();
    co_return {};
}

void SystemAudioCapture::stop()
{
    m_handler.reset();
    m_output.reset();
    ++m_restart;
    m_restartPending = false;
    ++m_watchdog;
    teardown();
    Q_EMIT timersCancelled(QPrivateSignal());
}

QCoro::Task<Result<void, AudioCaptureError>> SystemAudioCapture::build()
{
    if (!m_handler)
        co_return {};
    const quint64 build = ++m_build;
    QPointer<SystemAudioCapture> self(this);
    const auto current = [&] { return self && m_build == build; };

    m_context = std::make_unique<PulseContext>();
    QPointer<PulseContext> context(m_context.get());
    const auto connected = co_await context->connect();
    if (!current())
        co_return {};
    if (!connected)
        co_return fail(AudioCaptureError::noSoundServer(PulseContext::describe(connected.error())));
    connect(context, &PulseContext::changed, this,
            [this, build](PulseContext::Facility facility, PulseContext::Change, quint32 index) {
                if (build == m_build)
                    deviceEvent(facility, index);
            });
    // Queued: a rebuild must never destroy the object whose signal is being delivered.
    connect(
        context, &PulseContext::lost, this,
        [this, build] {
            if (build == m_build)
                scheduleRestart(kConnectionLost, true);
        },
        Qt::QueuedConnection);

    const auto watched = co_await context->watchDevices();
    if (!current())
        co_return {};
    if (!watched) {
        qCCritical(Log::audio).noquote()
            << QStringLiteral("[Meeting] couldn't watch for device changes (error %1)").arg(watched.error());
    }

    const auto found = co_await findOutputDevice(context);
    if (!current())
        co_return {};
    if (!found)
        co_return fail(AudioCaptureError::coreAudio(kFindStep, found.error()));
    m_output = found->device;

    m_stream = std::make_unique<PulseRecordStream>(*m_context);
    QPointer<PulseRecordStream> stream(m_stream.get());
    connect(
        stream, &PulseRecordStream::ended, this,
        [this, build](int) {
            if (build == m_build)
                scheduleRestart(kStreamEnded, true);
        },
        Qt::QueuedConnection);
    connect(stream, &PulseRecordStream::suspendedChanged, this, [this, build](bool suspended) {
        if (build == m_build)
            streamSuspended(suspended);
    });
    PulseRecordStream::Request request;
    request.sourceName = found->monitorSource;
    request.format = found->format;
    request.fragment = m_timings.fragment;
    request.name = kMeetingStreamName;
    const auto meter = m_meter;
    const auto handler = m_handler;
    auto tap = [meter, handler](const AudioBufferView &buffer) {
        meter->record(buffer);
        (*handler)(buffer);
    };
    const auto opened = co_await stream->open(std::move(request), std::move(tap));
    if (!current())
        co_return {};
    if (!opened)
        co_return fail(opened.error());
    qCInfo(Log::audio).noquote() << QStringLiteral("[Meeting] recording output device %1, format: %2")
                                        .arg(m_output->description(),
                                             PulseRecordStream::describe(stream->format()));
    co_return {};
}

void SystemAudioCapture::teardown()
{
    ++m_build;
    m_suspendSeam = false;
    if (m_stream) {
        m_stream->disconnect(this);
        m_stream->close();
        m_stream.reset();
    }
    if (m_context) {
        m_context->disconnect(this);
        m_context.reset();
    }
}

QCoro::Task<Result<SystemAudioCapture::FoundOutput, int>>
SystemAudioCapture::findOutputDevice(QPointer<PulseContext> context)
{
    if (!context)
        co_return fail(PA_ERR_BADSTATE);
    const auto server = co_await context->serverInfo();
    if (!server)
        co_return fail(server.error());
    if (server->defaultSinkName.isEmpty())
        co_return fail(PA_ERR_NOENTITY);
    if (!context)
        co_return fail(PA_ERR_KILLED);
    const auto sink = co_await context->sink(server->defaultSinkName);
    if (!sink)
        co_return fail(sink.error());
    FoundOutput found;
    found.device.id = sink->index;
    found.device.uid = sink->name;
    if (!sink->description.isEmpty())
        found.device.name = sink->description;
    found.device.transport = transportName(sink->bus, sink->formFactor);
    if (sink->format.rate > 0)
        found.device.sampleRate = double(sink->format.rate);
    found.monitorSource = sink->monitorSourceName;
    found.format = sink->format;
    if (found.monitorSource.isEmpty())
        co_return fail(PA_ERR_NOENTITY);
    co_return found;
}

// ---- Device changes -----------------------------------------------------------------------------

void SystemAudioCapture::deviceEvent(PulseContext::Facility facility, quint32 index)
{
    if (!m_handler || !m_output)
        return;
    // The server's defaults (a new default sink or source), or the current sink itself (its rate,
    // but also its volume, mute and port): which of these is a device change is found out below.
    const bool server = facility == PulseContext::Facility::server;
    const bool ourSink = facility == PulseContext::Facility::sink && index == m_output->id;
    if (server || ourSink)
        m_checkTask = checkOutputDevice(m_build);
}

QCoro::Task<> SystemAudioCapture::checkOutputDevice(quint64 build)
{
    QPointer<SystemAudioCapture> self(this);
    const auto found = co_await findOutputDevice(QPointer<PulseContext>(m_context.get()));
    if (!self || build != m_build || !m_handler || !m_output || !found)
        co_return;
    if (found->device.uid != m_output->uid)
        scheduleRestart(kOutputChanged, false);
    else if (found->device.sampleRate != m_output->sampleRate)
        scheduleRestart(kRateChanged, false);
}

void SystemAudioCapture::scheduleRestart(const QString &reason, bool force)
{
    if (!m_handler)
        return;
    // A burst of events gives one seam and one rebuild, carrying the last event's reason.
    if (!m_restartPending) {
        m_restartPending = true;
        // A suspension's open seam becomes the restart's.
        const bool open = std::exchange(m_suspendSeam, false);
        if (!open) {
            Q_EMIT seam(true);
            if (!m_handler)
                return;
        }
    }
    m_restartTask = restartAfterDebounce(++m_restart, reason, force);
}

QCoro::Task<> SystemAudioCapture::restartAfterDebounce(quint64 restart, QString reason, bool force)
{
    QPointer<SystemAudioCapture> self(this);
    const auto current = [&] { return self && m_restart == restart && m_handler; };
    const auto clock = m_clock;
    const auto deadline = clock->now() + m_timings.debounce;
    co_await waitForSignal(*clock, deadline, this, &SystemAudioCapture::timersCancelled);
    if (!current())
        co_return;

    if (!force && m_output) {
        const auto found = co_await findOutputDevice(QPointer<PulseContext>(m_context.get()));
        if (!current())
            co_return;
        if (found && found->device.id == m_output->id && found->device.sampleRate == m_output->sampleRate) {
            qCDebug(Log::audio).noquote()
                << QStringLiteral("[Meeting] %1, but the output device is the same: keeping the recording")
                       .arg(reason);
            m_restartPending = false;
            Q_EMIT seam(false);
            co_return;
        }
    }

    qCInfo(Log::audio).noquote() << QStringLiteral("[Meeting] %1: restarting the recording").arg(reason);
    teardown();
    const auto built = co_await build();
    if (!current())
        co_return;
    if (!built) {
        qCCritical(Log::audio).noquote()
            << QStringLiteral("[Meeting] couldn't restart the recording: %1").arg(built.error().message());
        // Running without a stream: no buffers arrive, so the watchdog counts silence and tries again.
        teardown();
        m_output.reset();
    }
    m_restartPending = false;
    Q_EMIT seam(false);
}

void SystemAudioCapture::streamSuspended(bool suspended)
{
    if (!m_handler || m_restartPending || suspended == m_suspendSeam)
        return;
    m_suspendSeam = suspended;
    qCInfo(Log::audio).noquote() << (suspended ? QStringLiteral("[Meeting] the output device was suspended")
                                               : QStringLiteral("[Meeting] the output device woke up"));
    Q_EMIT seam(suspended);
}

// ---- Silence watchdog -------------------------------------------------------------------------

void SystemAudioCapture::startWatchdog()
{
    m_silent = std::chrono::milliseconds(0);
    m_rebuildAfter = m_timings.firstRebuildAfter;
    (void)m_meter->take();
    m_watchdogTask = watchdogLoop(++m_watchdog);
}

QCoro::Task<> SystemAudioCapture::watchdogLoop(quint64 watchdog)
{
    QPointer<SystemAudioCapture> self(this);
    const auto clock = m_clock;
    const auto period = m_timings.watchdogPeriod;
    const auto current = [&] { return self && m_watchdog == watchdog; };
    while (true) {
        const auto deadline = clock->now() + period;
        co_await waitForSignal(*clock, deadline, this, &SystemAudioCapture::timersCancelled);
        if (!current())
            co_return;
        if (!m_handler || m_restartPending)
            continue;
        const auto reading = m_meter->take();
        if (std::isfinite(reading.peakDB)) {
            m_silent = std::chrono::milliseconds(0);
            m_rebuildAfter = m_timings.firstRebuildAfter;
            continue;
        }
        // Nothing plays to the sink, so its monitor is silent by rights (or, suspended, delivers
        // nothing at all): no fault of the stream, and no silence that counts towards a rebuild.
        const bool running = co_await outputRunning();
        if (!current())
            co_return;
        if (!m_handler || m_restartPending)
            continue;
        if (!running) {
            m_silent = std::chrono::milliseconds(0);
            continue;
        }
        m_silent += period;
        if (m_silent < m_rebuildAfter)
            continue;
        const QString reason = QStringLiteral("no sound for %1 s")
                                   .arg(std::chrono::duration_cast<std::chrono::seconds>(m_silent).count());
        m_silent = std::chrono::milliseconds(0);
        m_rebuildAfter = std::min(m_rebuildAfter * 2, m_timings.longestRebuildAfter);
        scheduleRestart(reason, true);
    }
}

QCoro::Task<bool> SystemAudioCapture::outputRunning()
{
    // Without a stream (a rebuild failed) there is nothing whose silence could be explained.
    if (!m_stream || !m_context || !m_output)
        co_return true;
    const auto sink = co_await QPointer<PulseContext>(m_context.get())->sink(m_output->uid);
    co_return !sink || sink->running;
}

} // namespace daloro

#include "platform/SystemAudioCapture.h"

#include "core/Log.h"
#include "platform/StreamFollowPlan.h"

#include <QPointer>

#include <pulse/def.h>

#include <algorithm>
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
const QString kPerStreamRefused = QStringLiteral("single playback streams cannot be recorded");
const QString kTapFailed = QStringLiteral("PipeWire's links to the playback streams failed");

// The mix's stream for the tap's audio: no sink input has this index.
constexpr quint32 kTapStream = PA_INVALID_INDEX;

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

SystemAudioCapture::SystemAudioCapture(std::shared_ptr<Clock> clock,
                                       std::shared_ptr<const OwnPlaybackClients> ownClients,
                                       SystemAudioTimings timings, Recording recording, QObject *parent)
    : AudioCapture(parent)
    , m_clock(std::move(clock))
    , m_ownClients(std::move(ownClients))
    , m_timings(timings)
    , m_choice(recording, timings.perStreamRetry, timings.longestPerStreamRetry)
    , m_rebuildAfter(timings.firstRebuildAfter)
{}

SystemAudioCapture::~SystemAudioCapture()
{
    stop();
}

std::optional<SystemAudioCapture::Recording> SystemAudioCapture::recording() const
{
    return m_active;
}

std::vector<quint32> SystemAudioCapture::recordedStreams() const
{
    std::vector<quint32> indexes;
    for (const auto &[index, record] : m_records)
        indexes.push_back(index);
    for (const auto &[index, paused] : m_tapped)
        indexes.push_back(index);
    return indexes;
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
    m_openSeams.clear();
    m_choice.reset();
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
    m_monitorSource = found->monitorSource;
    m_format = found->format;
    m_suspended = found->suspended;

    const auto way = m_choice.next({.pipeWire = found->pipeWire, .protocol = context->serverProtocol()});
    const auto tap = [meter = m_meter, handler = m_handler](const AudioBufferView &buffer) {
        meter->record(buffer);
        (*handler)(buffer);
    };
    const auto recordFormat = PulseRecordStream::recordFormat(m_format);
    const auto fragmentFrames = qint64(recordFormat.sampleRate) * m_timings.fragment.count() / 1000;
    if (way != RecordingChoice::Way::wholeOutput) {
        m_active = Recording::perStream;
        // PipeWire mixes the streams in its own graph, in step, and renders nothing ahead. Their
        // audio comes at the graph's rate, which the mix then runs at.
        auto mixFormat = recordFormat;
        qint64 mixFragment = fragmentFrames;
        if (way == RecordingChoice::Way::pipeWireTap) {
            co_await openTap(build);
            if (!current())
                co_return {};
            if (m_tap) {
                mixFormat.sampleRate = double(m_tap->rate());
                mixFragment = qint64(m_tap->rate()) * m_timings.fragment.count() / 1000;
            }
        }
        // The mix judges lateness by the audio's own arrival, in real time whatever clock the
        // capture's waits run on. Audio waits three quarters of a fragment for a late stream, and
        // goes on with the next delivery, which comes within a quarter fragment while several
        // streams are recorded.
        m_mixer = std::make_shared<StreamMixer>(
            mixFormat, mixFragment, std::chrono::duration_cast<Clock::Duration>(m_timings.fragment * 3 / 4),
            std::make_shared<SystemClock>(), tap);
        // Loop thread: the decision is the main thread's, for this build only.
        m_mixer->setUnevenAlarm(
            m_timings.unevenGaps, m_timings.unevenWindow, m_timings.unevenSettling, [this, build] {
                QMetaObject::invokeMethod(
                    this,
                    [this, build] {
                        if (build != m_build || m_active != Recording::perStream || m_choice.refused())
                            return;
                        refusePerStream(QStringLiteral(
                            "it hands the streams over too unevenly to mix them within a fragment"));
                        scheduleRestart(kPerStreamRefused, true);
                    },
                    Qt::QueuedConnection);
            });
        // PipeWire hands the records over unevenly: the hold grows with the lateness it sees.
        m_mixer->setAdaptiveHold(std::chrono::duration_cast<Clock::Duration>(m_timings.longestHold),
                                 std::chrono::duration_cast<Clock::Duration>(m_timings.holdRelax),
                                 std::chrono::duration_cast<Clock::Duration>(m_timings.holdSettling));
        // A record that is slow to start, or stops, never stops the meeting audio for long.
        m_mixer->setLongestWaits(std::chrono::duration_cast<Clock::Duration>(m_timings.firstAudioWait),
                                 std::chrono::duration_cast<Clock::Duration>(m_timings.stallWait));
        // A suspended device delivers nothing to its monitor, and the mix then hands on no silence
        // either. The tap hears the streams themselves: a device suspends only while none plays.
        m_mixer->setSilenceWhileIdle(m_tap || !m_suspended);
        // Every fragment while the mix hands on silence or waits for a stream's first audio;
        // while streams play their deliveries drive it, and a wake-up a second is all it needs
        // (each costs the loop thread a turn). It also has the streams looked at again when asked.
        m_lookAgain->store(false);
        // The wake-ups' intervals add up to the time since the streams were last listed on a
        // wake-up of its own (loop thread only).
        m_ticker = std::make_unique<PulseContext::Ticker>(
            *m_context, m_timings.fragment,
            [this, build, mixer = m_mixer, lookAgain = m_lookAgain, fragment = m_timings.fragment,
             lookAround = m_timings.lookAround, sinceLook = std::chrono::milliseconds{0}]() mutable {
                const bool lookAroundDue = sinceLook >= lookAround;
                if (lookAroundDue)
                    sinceLook = std::chrono::milliseconds{0};
                if (lookAgain->exchange(false) || lookAroundDue) {
                    QMetaObject::invokeMethod(
                        this,
                        [this, build] {
                            if (build == m_build)
                                followStreams();
                        },
                        Qt::QueuedConnection);
                }
                const std::chrono::milliseconds next =
                    mixer->tick() ? fragment : std::chrono::milliseconds(1000);
                sinceLook += next;
                return next;
            });
        if (m_tap) {
            PulseContext::Lock lock(*m_context);
            *m_tapMix = m_mixer;
        }
        // Before the first records: they then hear their streams from near the start.
        if (!m_tap) {
            co_await openLatencyKeeper(build);
            if (!current())
                co_return {};
            startJoining();
        }
        m_following = true;
        m_followAgain = true;
        m_building = true;
        co_await followLoop(build);
        if (!current())
            co_return {};
        m_building = false;
        if (m_choice.refused()) {
            // Refused on the first stream: the whole output from the start.
            m_following = false;
            stopJoining();
            while (!m_records.empty())
                closePlaybackRecord(m_records.begin()->first);
            m_tapped.clear();
            m_tap.reset();
            m_ticker.reset();
            m_mixer.reset();
            closeLatencyKeeper();
        }
    }
    if (!m_mixer) {
        m_active = Recording::wholeOutput;
        // Loop thread: the decision is the main thread's, for this build only.
        m_drop = std::make_shared<OwnSoundDrop>(recordFormat, fragmentFrames, m_ownClients, ownSoundTail(),
                                                tap, [this, build](bool dropping) {
                                                    QMetaObject::invokeMethod(
                                                        this,
                                                        [this, build, dropping] {
                                                            if (build == m_build)
                                                                ownSoundPlaying(dropping);
                                                        },
                                                        Qt::QueuedConnection);
                                                });
        const auto opened = co_await openWholeOutput(build);
        if (!current())
            co_return {};
        if (!opened)
            co_return opened;
    }
    qCInfo(Log::audio).noquote()
        << QStringLiteral("[Meeting] recording output device %1, format: %2, %3")
               .arg(m_output->description(),
                    PulseRecordStream::describe(PulseRecordStream::recordFormat(m_format)),
                    m_active != Recording::perStream ? QStringLiteral("the whole output")
                    : m_tap ? QStringLiteral("the playback streams linked through PipeWire")
                            : QStringLiteral("each playback stream apart"));
    co_return {};
}

QCoro::Task<Result<void, AudioCaptureError>> SystemAudioCapture::openWholeOutput(quint64 build)
{
    m_stream = std::make_unique<PulseRecordStream>(*m_context);
    connect(
        m_stream.get(), &PulseRecordStream::ended, this,
        [this, build](int) {
            if (build == m_build)
                scheduleRestart(kStreamEnded, true);
        },
        Qt::QueuedConnection);
    PulseRecordStream::Request request = recordRequest();
    // While one of the program's own sounds plays, nothing goes on (not even to the meter: that
    // silence is explained).
    auto gated = [drop = m_drop](const AudioBufferView &buffer) { drop->push(buffer); };
    co_return co_await m_stream->open(std::move(request), std::move(gated));
}

QCoro::Task<> SystemAudioCapture::openTap(quint64 build)
{
    QPointer<SystemAudioCapture> self(this);
    PipeWireStreamTap::Request request;
    request.sinkSerial = m_output->id;
    request.sinkName = m_output->uid;
    request.channels = m_format.channels;
    request.rate = m_format.rate;
    request.quantum = qint64(m_format.rate) * m_timings.fragment.count() / 1000;
    request.description = kMeetingStreamName;
    request.ownClients = m_ownClients;
    const auto reportFailure = [this, build](const QString &why) {
        QMetaObject::invokeMethod(
            this,
            [this, build, why] {
                if (build == m_build)
                    tapFailed(why);
            },
            Qt::QueuedConnection);
    };
    // The tap's loop thread. The tap goes before the context (teardown), and the main thread never
    // calls into the tap with the context's lock held.
    // The mix is made once the tap knows the graph's rate; until then its audio goes nowhere.
    m_tapMix = std::make_shared<std::shared_ptr<StreamMixer>>();
    auto output = [context = m_context.get(), mix = m_tapMix, reportFailure,
                   wrongRate = false](const float *samples, qint64 frames, quint32 rate) mutable {
        PulseContext::Lock lock(*context);
        const auto &mixer = *mix;
        if (!mixer)
            return;
        if (rate != quint32(mixer->format().sampleRate)) {
            if (!std::exchange(wrongRate, true))
                reportFailure(QStringLiteral("its graph now runs at %1 Hz").arg(rate));
            return;
        }
        // A stream the tap linked by itself, before the main thread heard of it.
        if (!mixer->contains(kTapStream))
            mixer->add(kTapStream);
        mixer->push(kTapStream, samples, frames);
    };
    auto opened = co_await PipeWireStreamTap::open(request, std::move(output), reportFailure);
    if (!self || build != m_build)
        co_return;
    if (!opened) {
        m_choice.tapUnreachable(opened.error());
        co_return;
    }
    m_tap = std::move(*opened);
}

void SystemAudioCapture::tapFailed(const QString &why)
{
    if (!m_tap || !m_choice.tapFailed(why))
        return;
    scheduleRestart(kTapFailed, true);
}

void SystemAudioCapture::updateTapWait()
{
    if (!m_context || !m_mixer)
        return;
    const bool playing =
        std::any_of(m_tapped.begin(), m_tapped.end(), [](const auto &entry) { return !entry.second; });
    PulseContext::Lock lock(*m_context);
    if (m_tapped.empty()) {
        m_mixer->remove(kTapStream);
        return;
    }
    if (!m_mixer->contains(kTapStream)) {
        m_mixer->add(kTapStream);
        if (m_ticker)
            m_ticker->soon(m_timings.fragment);
    }
    m_mixer->setWaitedFor(kTapStream, playing);
}

QCoro::Task<> SystemAudioCapture::openLatencyKeeper(quint64 build)
{
    QPointer<SystemAudioCapture> self(this);
    m_keeper = std::make_unique<PulseRecordStream>(*m_context);
    PulseRecordStream *keeper = m_keeper.get();
    // Its audio is not wanted: libpulse's read callback drops it unread.
    const auto opened = co_await keeper->open(recordRequest(), nullptr);
    if (!self || build != m_build || m_keeper.get() != keeper)
        co_return;
    if (!opened) {
        // Records still work, only the start of a stream on an idle output may be missed.
        qCWarning(Log::audio).noquote()
            << QStringLiteral("[Meeting] couldn't hold the output device's latency low: %1")
                   .arg(opened.error().message());
        closeLatencyKeeper();
    }
}

void SystemAudioCapture::closeLatencyKeeper()
{
    if (m_keeper) {
        m_keeper->close();
        m_keeper.reset();
    }
}

std::chrono::milliseconds SystemAudioCapture::ownSoundTail() const
{
    // The sink renders at most a fragment ahead while a record of the capture holds it, and the
    // record hands over a fragment at a time.
    return 2 * m_timings.fragment;
}

PulseRecordStream::Request SystemAudioCapture::recordRequest() const
{
    PulseRecordStream::Request request;
    request.sourceName = m_monitorSource;
    request.format = m_format;
    request.fragment = m_timings.fragment;
    request.bound = m_timings.recordBound;
    request.name = kMeetingStreamName;
    return request;
}

void SystemAudioCapture::teardown()
{
    ++m_build;
    m_building = false;
    m_following = false;
    m_followAgain = false;
    m_followRunning = false;
    // What these kept open belongs to the recording that goes; the next one looks afresh, under
    // the restart's seam (or after a stop, which announces nothing).
    m_openSeams.erase(Seam::suspended);
    m_openSeams.erase(Seam::ownSound);
    m_lostStreams.clear();
    m_suspended = false;
    m_dropping = false;
    // Before the context: the tap's audio goes to the mix under the context's lock, and the joins'
    // records are made on it.
    stopJoining();
    m_tap.reset();
    m_tapMix.reset();
    m_tapped.clear();
    while (!m_records.empty())
        closePlaybackRecord(m_records.begin()->first);
    m_failures.clear();
    closeLatencyKeeper();
    if (m_stream) {
        m_stream->disconnect(this);
        m_stream->close();
        m_stream.reset();
    }
    m_ticker.reset();
    m_mixer.reset();
    m_drop.reset();
    m_active.reset();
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
    found.suspended = sink->suspended;
    found.pipeWire = server->serverName.contains(QLatin1String("PipeWire"));
    if (found.monitorSource.isEmpty())
        co_return fail(PA_ERR_NOENTITY);
    co_return found;
}

// ---- Playback streams ---------------------------------------------------------------------------

void SystemAudioCapture::followStreams()
{
    m_followAgain = true;
    if (!m_following || m_followRunning)
        return;
    m_followTask = followLoop(m_build);
}

QCoro::Task<> SystemAudioCapture::followLoop(quint64 build)
{
    QPointer<SystemAudioCapture> self(this);
    const auto current = [&] { return self && m_build == build && m_following; };
    m_followRunning = true;
    while (current() && m_followAgain) {
        m_followAgain = false;
        quint64 joinsBefore = 0;
        if (m_joins) {
            PulseContext::Lock lock(*m_context);
            joinsBefore = m_joins->joins();
        }
        const auto inputs = co_await QPointer<PulseContext>(m_context.get())->sinkInputs();
        if (!current())
            co_return;
        // A connection that failed is rebuilt on its own (PulseContext::lost).
        if (!inputs)
            break;
        co_await follow(*inputs, joinsBefore, build);
    }
    if (current())
        m_followRunning = false;
}

QCoro::Task<> SystemAudioCapture::follow(std::vector<PulseSinkInputInfo> inputs, quint64 joinsBefore,
                                         quint64 build)
{
    QPointer<SystemAudioCapture> self(this);
    // A seam's slot may stop the capture: every step re-checks.
    const auto current = [&] { return self && m_build == build && m_following && m_output; };
    if (!current())
        co_return;
    // The whole output needs no following (its drop reads the players' marks); once refused, the
    // restart (or the build) records the whole output instead.
    if (m_active != Recording::perStream || m_choice.refused())
        co_return;
    StreamFollowPlan::Followed now;
    now.throughTap = m_tap != nullptr;
    for (const auto &[index, record] : m_records)
        now.records.emplace(index, record.lost);
    now.tapped = m_tapped;
    now.failures = m_failures;
    now.lost = m_lostStreams;
    const auto plan = StreamFollowPlan::make(
        inputs, m_output->id, [this](quint32 client) { return isOwn(client); }, now);
    if (plan.lookAgainSoon)
        lookAgainSoon();

    if (m_tap) {
        // Links are made on the tap's thread as the streams' ports appear; none is awaited here.
        for (const quint32 index : plan.unfollow)
            m_tap->unfollow(index);
        for (const auto &input : plan.follow) {
            m_tap->follow(input.index);
            qCDebug(Log::audio).noquote() << QStringLiteral("[Meeting] linking playback stream #%1 (%2)")
                                                 .arg(input.index)
                                                 .arg(input.name);
        }
        m_tapped = plan.tapped;
        updateTapWait();
        co_return;
    }

    // Joined on the loop thread before the list was asked for: the list is the newer word on them.
    if (m_joins) {
        PulseContext::Lock lock(*m_context);
        m_joins->dropUnwanted(joinsBefore, plan.wanted);
    }
    for (const quint32 index : plan.leaving)
        closePlaybackRecord(index);
    fitFragments();
    for (const quint32 index : plan.forgottenFailures)
        m_failures.erase(index);
    for (const quint32 index : plan.lostSeamsToClose)
        closeLostSeam(index);

    // New records are opened all at once, not one after another: each waits for the server.
    std::vector<std::pair<quint32, QCoro::Task<bool>>> opening;
    for (const auto &stream : plan.streams) {
        // Refused: the restart (or the build) records the whole output instead.
        if (!current() || m_choice.refused())
            break;
        const quint32 index = stream.input.index;
        if (stream.step == StreamFollowPlan::Step::keep) {
            // PulseAudio records a paused stream as silence, PipeWire not at all: a paused stream
            // holds nothing back.
            PulseContext::Lock lock(*m_context);
            m_mixer->setWaitedFor(index, stream.waitedFor);
            continue;
        }
        // Its record ended while it stays: its audio is lost from then until it is open again.
        if (stream.step == StreamFollowPlan::Step::reopen) {
            closePlaybackRecord(index);
            openLostSeam(index);
            if (!current())
                break;
        }
        opening.emplace_back(index, openPlaybackRecord(stream.input, build));
    }
    for (auto &[index, task] : opening) {
        const bool opened = co_await std::move(task);
        if (!current())
            co_return;
        if (opened && !m_choice.refused())
            closeLostSeam(index);
    }
    if (current() && m_choice.refused() && !m_building)
        scheduleRestart(kPerStreamRefused, true);
}

void SystemAudioCapture::lookAgainSoon()
{
    if (!m_ticker || !m_context)
        return;
    m_lookAgain->store(true);
    PulseContext::Lock lock(*m_context);
    m_ticker->soon(m_timings.fragment / 2);
}

QCoro::Task<bool> SystemAudioCapture::openPlaybackRecord(PulseSinkInputInfo input, quint64 build)
{
    QPointer<SystemAudioCapture> self(this);
    const quint32 index = input.index;
    auto stream = std::make_unique<PulseRecordStream>(*m_context);
    connect(
        stream.get(), &PulseRecordStream::ended, this,
        [this, build, index](int) {
            if (build == m_build)
                playbackRecordEnded(index);
        },
        Qt::QueuedConnection);
    PulseRecordStream::Request request = recordRequest();
    request.playbackStream = index;
    request.fragment = playbackFragment(m_records.size() + 1);
    auto handler = [mixer = m_mixer, index](const AudioBufferView &buffer) {
        mixer->push(index, buffer.float32Channel0(), buffer.frames);
    };
    // Joined on the loop thread already (recording, or failed): adopted with what it did.
    std::unique_ptr<PulseRecordStream::Early> early;
    {
        // Before it can deliver: the record's first audio is mixed in from where the mix is. The
        // ticker looks within a fragment whether it came.
        PulseContext::Lock lock(*m_context);
        if (m_joins)
            early = m_joins->take(index);
        m_mixer->add(index);
        m_mixer->setWaitedFor(index, !input.corked);
        if (m_ticker)
            m_ticker->soon(m_timings.fragment);
    }
    const bool joined = early != nullptr;
    if (joined)
        stream->adopt(std::move(early));
    PulseRecordStream *opening = stream.get();
    m_records[index] = PlaybackRecord{std::move(stream), false};
    fitFragments();
    const auto opened =
        joined ? co_await opening->opened() : co_await opening->open(std::move(request), std::move(handler));
    // A teardown meanwhile has closed it.
    if (!self || m_build != build || !m_records.contains(index) || m_records[index].stream.get() != opening)
        co_return false;
    if (opened) {
        m_failures.erase(index);
        qCDebug(Log::audio).noquote()
            << QStringLiteral("[Meeting] recording playback stream #%1 (%2, %3 Hz, %4 channels)")
                   .arg(index)
                   .arg(input.name)
                   .arg(input.format.rate)
                   .arg(input.format.channels);
        co_return true;
    }
    closePlaybackRecord(index);
    const AudioCaptureError &error = opened.error();
    qCDebug(Log::audio).noquote() << QStringLiteral("[Meeting] couldn't record playback stream #%1: %2")
                                         .arg(index)
                                         .arg(error.message());
    // The server said no to the very idea, or failed twice on a stream that stayed on the sink
    // in between (a stream that went or moved meanwhile fails once and is not tried again).
    if (error.step() == PulseRecordStream::kPlaybackStreamStep) {
        refusePerStream(error.message());
    } else if (++m_failures[index] >= 2) {
        refusePerStream(error.message());
    } else {
        followStreams();
    }
    co_return false;
}

void SystemAudioCapture::startJoining()
{
    if (!m_context || !m_mixer || !m_output || m_joins)
        return;
    PulseStreamJoins::Setup setup;
    setup.sink = m_output->id;
    setup.request = recordRequest();
    setup.sharedFragment = playbackFragment(2);
    setup.ownClients = m_ownClients;
    setup.mixer = m_mixer;
    setup.joined = [ticker = m_ticker.get(), fragment = m_timings.fragment] {
        if (ticker)
            ticker->soon(fragment);
    };
    m_joins = std::make_unique<PulseStreamJoins>(*m_context, std::move(setup));
    m_context->setLoopEvents(
        [joins = m_joins.get()](PulseContext::Facility facility, PulseContext::Change change, quint32 index) {
            joins->event(facility, change, index);
        });
}

void SystemAudioCapture::stopJoining()
{
    if (!m_joins)
        return;
    if (m_context)
        m_context->setLoopEvents({});
    m_joins.reset();
}

bool SystemAudioCapture::isOwn(quint32 client) const
{
    return m_ownClients && m_ownClients->contains(client);
}

std::chrono::milliseconds SystemAudioCapture::playbackFragment(size_t records) const
{
    return records <= 1 ? m_timings.fragment : m_timings.fragment / 4;
}

void SystemAudioCapture::fitFragments()
{
    const auto fragment = playbackFragment(m_records.size());
    for (const auto &[index, record] : m_records) {
        if (record.stream)
            record.stream->setFragment(fragment);
    }
}

void SystemAudioCapture::closePlaybackRecord(quint32 index)
{
    const auto it = m_records.find(index);
    if (it == m_records.end())
        return;
    if (it->second.stream) {
        it->second.stream->disconnect(this);
        it->second.stream->close();
    }
    if (m_context && m_mixer) {
        PulseContext::Lock lock(*m_context);
        m_mixer->remove(index);
    }
    m_records.erase(it);
}

void SystemAudioCapture::playbackRecordEnded(quint32 index)
{
    const auto it = m_records.find(index);
    if (it == m_records.end())
        return;
    // Whether the stream left (it ended, or PulseAudio ended the record as it started to move) or
    // stays (its audio is being lost) the server's list says.
    it->second.lost = true;
    followStreams();
}

void SystemAudioCapture::refusePerStream(const QString &why)
{
    // No new stream joins the mix it leaves.
    stopJoining();
    if (const auto retryAt = m_choice.refuse(why, m_clock->now()))
        m_retryTask = retryPerStreamLater(*retryAt);
}

QCoro::Task<> SystemAudioCapture::retryPerStreamLater(Clock::Duration at)
{
    QPointer<SystemAudioCapture> self(this);
    const auto clock = m_clock;
    co_await waitForSignal(*clock, at, this, &SystemAudioCapture::timersCancelled);
    // Woken early by stop(), or a later refusal waits for a later retry: the choice knows.
    if (!self || !m_handler || !m_choice.retryDue(clock->now()))
        co_return;
    scheduleRestart(QStringLiteral("trying to record single playback streams again"), true);
}

void SystemAudioCapture::ownSoundPlaying(bool playing)
{
    if (!m_drop || !m_context)
        return;
    // Nothing is handed on between the seams: the drop began on the loop thread before the first,
    // and ends only after the second.
    if (playing) {
        if (std::exchange(m_dropping, true))
            return;
        qCDebug(Log::audio).noquote()
            << QStringLiteral("[Meeting] this program's own sound plays: dropping the meeting audio");
        openSeam(Seam::ownSound);
        return;
    }
    if (!m_dropping)
        return;
    const auto drop = m_drop;
    QPointer<PulseContext> context(m_context.get());
    closeSeam(Seam::ownSound);
    // The seam's slot may have stopped the capture; the drop then goes with the record.
    if (!context || m_drop != drop)
        return;
    bool ended = false;
    {
        PulseContext::Lock lock(*context);
        ended = drop->release();
    }
    if (!ended) {
        // Another of its sounds began meanwhile: the drop goes on, under a seam again.
        openSeam(Seam::ownSound);
        return;
    }
    m_dropping = false;
    qCDebug(Log::audio).noquote() << QStringLiteral(
        "[Meeting] this program's own sound ended: the meeting audio goes on");
}

// ---- Seams --------------------------------------------------------------------------------------

bool SystemAudioCapture::anySeamOpen() const
{
    return !m_openSeams.empty() || !m_lostStreams.empty();
}

void SystemAudioCapture::openSeam(Seam seam)
{
    const bool open = anySeamOpen();
    m_openSeams.insert(seam);
    if (!open)
        Q_EMIT this->seam(true);
}

void SystemAudioCapture::closeSeam(Seam seam)
{
    if (m_openSeams.erase(seam) == 0)
        return;
    if (!anySeamOpen())
        Q_EMIT this->seam(false);
}

void SystemAudioCapture::openLostSeam(quint32 index)
{
    const bool open = anySeamOpen();
    m_lostStreams.insert(index);
    if (!open)
        Q_EMIT seam(true);
}

void SystemAudioCapture::closeLostSeam(quint32 index)
{
    if (m_lostStreams.erase(index) == 0)
        return;
    if (!anySeamOpen())
        Q_EMIT seam(false);
}

// ---- Device changes -----------------------------------------------------------------------------

void SystemAudioCapture::deviceEvent(PulseContext::Facility facility, quint32 index)
{
    if (!m_handler || !m_output)
        return;
    switch (facility) {
    case PulseContext::Facility::server:
        // The server's defaults: a new default sink, or source (which is no device change).
        m_checkTask = checkOutputDevice(m_build);
        break;
    case PulseContext::Facility::sink:
        // The current sink itself: its rate, its state, but also its volume, mute and port.
        if (index == m_output->id)
            m_checkTask = checkOutputDevice(m_build);
        // PipeWire tells a stream's move to another sink only as a change of both sinks.
        followStreams();
        break;
    case PulseContext::Facility::sinkInput:
        followStreams();
        break;
    case PulseContext::Facility::source:
    case PulseContext::Facility::other:
        break;
    }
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
    else
        deviceSuspended(found->suspended);
}

void SystemAudioCapture::scheduleRestart(const QString &reason, bool force)
{
    if (!m_handler)
        return;
    // A burst of events gives one seam and one rebuild, carrying the last event's reason. A seam
    // already open (a suspension, the program's own sound) becomes the restart's.
    if (!m_restartPending) {
        m_restartPending = true;
        openSeam(Seam::restart);
        if (!m_handler)
            return;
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
            closeSeam(Seam::restart);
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
        // Running without a recording: no buffers arrive, so the watchdog counts silence and tries
        // again.
        teardown();
        m_output.reset();
    }
    m_restartPending = false;
    closeSeam(Seam::restart);
}

void SystemAudioCapture::deviceSuspended(bool suspended)
{
    if (!m_handler || m_restartPending || suspended == m_suspended)
        return;
    m_suspended = suspended;
    qCInfo(Log::audio).noquote() << (suspended ? QStringLiteral("[Meeting] the output device was suspended")
                                               : QStringLiteral("[Meeting] the output device woke up"));
    // Linked to the streams themselves, the capture loses nothing to a suspension: nothing plays
    // then (pipewire-pulse calls every device nothing plays to suspended), and the meeting audio
    // runs on in silence.
    if (m_tap)
        return;
    if (m_mixer && m_context) {
        PulseContext::Lock lock(*m_context);
        m_mixer->setSilenceWhileIdle(!suspended);
    }
    if (suspended)
        openSeam(Seam::suspended);
    else
        closeSeam(Seam::suspended);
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
        // Nothing the capture records plays (the sink is idle or suspended, or only the program's
        // own sounds play): silent by rights, no fault of the recording, and no silence that
        // counts towards a rebuild.
        const bool counts = co_await silenceCounts();
        if (!current())
            co_return;
        if (!m_handler || m_restartPending)
            continue;
        if (!counts) {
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

QCoro::Task<bool> SystemAudioCapture::silenceCounts()
{
    // Without a recording (a rebuild failed) there is nothing whose silence could be explained.
    if (!m_context || !m_output || !m_active)
        co_return true;
    if (m_suspended || m_dropping)
        co_return false;
    QPointer<SystemAudioCapture> self(this);
    const quint64 build = m_build;
    const OutputDevice output = *m_output;
    QPointer<PulseContext> context(m_context.get());
    const auto sink = co_await context->sink(output.uid);
    if (!self || build != m_build || !context)
        co_return true;
    if (sink && !sink->running)
        co_return false;
    const auto inputs = co_await context->sinkInputs();
    if (!self || build != m_build || !inputs)
        co_return true;
    co_return std::any_of(inputs->begin(), inputs->end(), [&](const PulseSinkInputInfo &input) {
        return input.sink == output.id && !input.corked && !isOwn(input.client);
    });
}

} // namespace daloro

#include "speech/SonioxTranscriber.h"

#include "core/Log.h"
#include "speech/ReconnectPolicy.h"
#include "speech/SonioxProtocol.h"

#include <QMetaMethod>

using namespace std::chrono_literals;

namespace daloro {

namespace {

StreamMonitor::Timings monitorTimings(const SonioxTimings &t)
{
    StreamMonitor::Timings timings;
    timings.period = t.monitorPeriod;
    timings.keepaliveAfter = t.keepaliveAfter;
    timings.stallAfter = t.stallAfter;
    timings.stallRecentAudio = t.stallRecentAudio;
    timings.silenceReport = t.silenceReport;
    return timings;
}

QString sourceTag(AudioSource source)
{
    return QStringLiteral("[%1]").arg(logTag(source));
}

} // namespace

SonioxTranscriber::SonioxTranscriber(AudioSource source, AudioCapture *capture, Configuration configuration,
                                     std::shared_ptr<SpeakerLabeler> labeler, QObject *parent)
    : SpeechEngine(parent)
    , m_source(source)
    , m_capture(capture)
    , m_configuration(std::move(configuration))
    , m_clock(m_configuration.clock ? m_configuration.clock : std::make_shared<SystemClock>())
    , m_connectivity(m_configuration.connectivity)
    , m_lines(
          source, labeler ? std::move(labeler) : std::make_shared<ServiceSpeakerLabeler>(),
          [this] {
              return isSignalConnected(QMetaMethod::fromSignal(&SonioxTranscriber::speakerClipCollected));
          },
          sourceTag(source), m_clock)
    , m_uplink(capture, m_clock, m_configuration.timings.finishWait, m_meter, m_lines.recentAudio(),
               sourceTag(source))
    , m_monitor(m_clock, monitorTimings(m_configuration.timings), m_meter, sourceTag(source))
    , m_reconnects(m_configuration.timings.backoff, m_configuration.timings.reconnectDeadline)
{
    // The network's return wakes a back-off, which then looks whether it began offline.
    if (m_connectivity)
        connect(m_connectivity, &Connectivity::onlineChanged, this, &SonioxTranscriber::wake);
    connect(&m_lines, &LineAudio::lineLabelled, this, &SonioxTranscriber::emitFinal);
    connect(&m_lines, &LineAudio::speakerClipCollected, this, &SonioxTranscriber::speakerClipCollected);
    connect(&m_monitor, &StreamMonitor::silentInputChanged, this, &SpeechEngine::silentInputChanged);
    connect(&m_monitor, &StreamMonitor::stalled, this, &SonioxTranscriber::stalled);
}

SonioxTranscriber::~SonioxTranscriber()
{
    m_phase = Phase::stopping;
    cancelWatches();
    m_uplink.stop();
    releaseStream();
}

QString SonioxTranscriber::tag() const
{
    return sourceTag(m_source);
}

QCoro::Task<bool> SonioxTranscriber::nap(Clock::Duration duration, const std::function<bool()> &wanted)
{
    QPointer<SonioxTranscriber> self(this);
    const auto clock = m_clock;
    const auto deadline = clock->now() + duration;
    while (true) {
        if (!self || !wanted())
            co_return false;
        if (clock->now() >= deadline)
            co_return true;
        co_await waitForSignal(*clock, deadline, self.data(), &SonioxTranscriber::wake);
    }
}

QCoro::Task<void> SonioxTranscriber::backOff(Clock::Duration delay, const std::function<bool()> &wanted)
{
    // Begun online, it lasts its whole delay whatever the network does meanwhile: a failure while
    // online says nothing about the network, and flapping must not cut the delays short.
    const QPointer<Connectivity> network = m_connectivity;
    const bool offline = network && !network->isOnline();
    const std::function<bool()> waiting = [&wanted, network, offline] {
        return wanted() && !(offline && network && network->isOnline());
    };
    co_await nap(delay, waiting);
}

QString SonioxTranscriber::configMessage(const SpeechGrant &grant) const
{
    return SonioxProtocol::configMessage(grant.apiKey, grant.model, toString(m_configuration.language),
                                         englishName(m_configuration.language), m_configuration.notes,
                                         m_vocabulary);
}

// ---- Lifecycle --------------------------------------------------------------------------------

QCoro::Task<Result<void, SpeechEngineError>> SonioxTranscriber::start(QStringList vocabulary)
{
    QPointer<SonioxTranscriber> self(this);
    m_vocabulary = std::move(vocabulary);
    m_phase = Phase::starting;
    m_replies = Replies();
    m_closeReason.reset();
    m_reconnects.reset();
    const auto stoppedMeanwhile = [] {
        return fail(
            SpeechEngineError(SpeechEngineError::Origin::connection,
                              QCoreApplication::translate("SonioxTranscriber", "Listening was stopped.")));
    };
    // A start that fails leaves nothing that runs; one ended by a teardown leaves its phase alone.
    const auto failed = [this] {
        if (m_phase == Phase::starting)
            m_phase = Phase::idle;
    };

    const auto keys = m_configuration.keys;
    auto grant = co_await keys->startStream(m_source);
    if (!self)
        co_return stoppedMeanwhile();
    if (!grant) {
        failed();
        co_return fail(SpeechEngineError::fromBackend(grant.error()));
    }
    if (m_phase != Phase::starting) {
        // Stopped while the grant was on its way: give it straight back.
        giveBack(grant->streamId);
        co_return stoppedMeanwhile();
    }
    m_streamId = grant->streamId;

    auto *connection = new WebSocketSession(grant->websocketUrl, configMessage(*grant), *m_clock, this);
    connection->setHandshakeTimeout(m_configuration.timings.handshakeTimeout);
    QObject::connect(connection, &WebSocketSession::messageReceived, this, &SonioxTranscriber::receive);
    QObject::connect(connection, &WebSocketSession::closed, this, &SonioxTranscriber::connectionClosed);
    if (m_connection) {
        m_connection->close();
        m_connection->deleteLater();
    }
    m_connection = connection;
    qCInfo(Log::speech).noquote() << QStringLiteral("%1 connecting to Soniox (%2, up to %3 s)")
                                         .arg(tag(), grant->model)
                                         .arg(grant->leaseSeconds);

    const auto connected = co_await connection->open();
    if (!self)
        co_return fail(SpeechEngineError(SpeechEngineError::Origin::connection, QString()));
    if (!connected) {
        failed();
        releaseStream();
        co_await m_streamEnds.settled();
        co_return fail(SpeechEngineError(SpeechEngineError::Origin::connection, connected.error().message()));
    }

    startHeartbeat(grant->heartbeatSeconds);

    const auto captured = co_await startCapture();
    if (!self)
        co_return fail(SpeechEngineError(SpeechEngineError::Origin::capture, QString()));
    if (!live() && captured) {
        // Stopped while the capture was starting: the teardown has closed and ended the rest.
        co_return stoppedMeanwhile();
    }
    if (!captured) {
        qCCritical(Log::audio).noquote()
            << QStringLiteral("%1 capture failed to start: %2").arg(tag(), captured.error().message());
        co_await finish(Phase::idle);
        co_return fail(SpeechEngineError::fromCapture(captured.error()));
    }
    // A reconnection begun meanwhile keeps its phase until it ends.
    if (m_phase == Phase::starting)
        m_phase = Phase::running;
    qCInfo(Log::speech).noquote() << QStringLiteral("%1 started (Soniox)").arg(tag());
    co_return {};
}

QCoro::Task<void> SonioxTranscriber::pause()
{
    if (isPaused() || !m_connection)
        co_return;
    QPointer<SonioxTranscriber> self(this);
    co_await finish(Phase::paused);
    if (self)
        qCInfo(Log::speech).noquote() << QStringLiteral("%1 paused (disconnected)").arg(tag());
}

QCoro::Task<Result<void, SpeechEngineError>> SonioxTranscriber::resume()
{
    if (!isPaused())
        co_return {};
    QPointer<SonioxTranscriber> self(this);
    auto started = co_await start(m_vocabulary);
    if (!started)
        co_return started;
    if (self)
        qCInfo(Log::speech).noquote() << QStringLiteral("%1 resumed (reconnected)").arg(tag());
    co_return {};
}

QCoro::Task<void> SonioxTranscriber::stop()
{
    qCInfo(Log::speech).noquote() << QStringLiteral("%1 stopping").arg(tag());
    co_await finish(Phase::idle);
}

void SonioxTranscriber::cancelWatches()
{
    m_monitor.stop();
    if (m_heartbeat)
        m_heartbeat->cancel();
    if (m_reconnection)
        m_reconnection->cancel();
}

QCoro::Task<void> SonioxTranscriber::finish(Phase after, bool endOfReconnectionLater)
{
    QPointer<SonioxTranscriber> self(this);
    const bool endsReconnection = m_phase == Phase::reconnecting && !endOfReconnectionLater;
    m_phase = Phase::stopping;
    m_afterTeardown = after;
    cancelWatches();
    Q_EMIT wake();
    if (endsReconnection) {
        // The reconnection is over for whoever listens; what is left of it winds down by itself.
        m_reconnectStage = ReconnectStage::none;
        Q_EMIT reconnectingChanged(false);
        if (!self)
            co_return;
    }

    co_await m_uplink.drain(m_connection);
    if (!self)
        co_return;

    if (m_connection && m_connection->hasSocket()) {
        QPointer<WebSocketSession> connection(m_connection);
        co_await connection->send(SonioxProtocol::endOfAudioMessage());
        if (!self)
            co_return;
        const auto deadline = m_clock->now() + m_configuration.timings.finishWait;
        // Replies keep being handled meanwhile: that is how the last tokens and `finished` arrive.
        // A socket that is lost meanwhile will not bring them, so there is no point waiting on.
        // receive() and connectionClosed() wake this wait.
        while (!m_replies.finished && m_clock->now() < deadline && connection && connection->hasSocket()) {
            co_await waitForSignal(*m_clock, deadline, this, &SonioxTranscriber::wake);
            if (!self)
                co_return;
        }
        if (!m_replies.finished)
            qCInfo(Log::speech).noquote()
                << QStringLiteral("%1 stop timed out waiting for Soniox; keeping the live text").arg(tag());
    }

    flushLiveText();
    co_await m_lines.idle();
    if (!self)
        co_return;
    if (m_connection) {
        m_connection->close();
        m_connection->deleteLater();
        m_connection = nullptr;
    }
    // A keepalive still being written ended with the socket.
    co_await m_monitor.stopped();
    if (!self)
        co_return;
    releaseStream();
    co_await m_streamEnds.settled();
    if (self && m_phase == Phase::stopping)
        m_phase = m_afterTeardown;
}

void SonioxTranscriber::flushLiveText()
{
    // The live text is cleared before it comes back as a line: a labeller that answers at once
    // delivers the line within add().
    const auto utterance = m_assembler.flush();
    Q_EMIT liveTextChanged(QString(), std::nullopt);
    if (utterance)
        m_lines.add({*utterance});
}

void SonioxTranscriber::releaseStream()
{
    if (!m_streamId)
        return;
    const QString id = *m_streamId;
    m_streamId.reset();
    giveBack(id);
}

void SonioxTranscriber::giveBack(const QString &streamId)
{
    m_streamEnds.add(m_configuration.keys->endStream(streamId));
}

QCoro::Task<void> SonioxTranscriber::finishWithError(SpeechEngineError error)
{
    QPointer<SonioxTranscriber> self(this);
    co_await finish(Phase::idle);
    if (self)
        Q_EMIT failed(error);
}

void SonioxTranscriber::emitFinal(const FinalUtterance &utterance)
{
    qCInfo(Log::speech).noquote() << QStringLiteral("%1 final (speaker %2): %3")
                                         .arg(tag(), utterance.speaker.value_or(QStringLiteral("-")),
                                              Log::redact(utterance.text));
    Q_EMIT lineFinished(utterance);
}

// ---- Replies ----------------------------------------------------------------------------------

void SonioxTranscriber::receive(const QByteArray &bytes)
{
    const auto reply = SonioxResponse::read(bytes);
    // Only a reply read whole answers the audio: a service that sends nothing but garbage stalls.
    if (!reply) {
        qCDebug(Log::speech).noquote() << QStringLiteral("%1 reply dropped: %2").arg(tag(), reply.error());
        return;
    }
    if (m_connection)
        m_connection->noteAnswered();
    if (reply->isError()) {
        const SonioxError error = reply->error();
        qCCritical(Log::speech).noquote() << QStringLiteral("%1 Soniox error %2: %3")
                                                 .arg(tag())
                                                 .arg(error.code().value_or(0))
                                                 .arg(error.serviceMessage());
        m_closeReason = error;
        return;
    }
    if (!m_replies.answered) {
        m_replies.answered = true;
        Q_EMIT wake();
    }
    if (reply->tokens && !reply->tokens->isEmpty()) {
        m_lines.add(m_assembler.ingest(*reply->tokens));
        const auto [text, speaker] = m_assembler.liveText();
        Q_EMIT liveTextChanged(text, speaker);
    }
    if (reply->finished.value_or(false)) {
        m_replies.finished = true;
        qCInfo(Log::speech).noquote() << QStringLiteral("%1 Soniox finished").arg(tag());
        Q_EMIT wake();
    }
}

void SonioxTranscriber::connectionClosed(const WebSocketError &error)
{
    // Whoever waits on this socket (a teardown waiting for the service's last words, a reconnection
    // waiting for its first reply) looks again; it resumes after the loss is noted below.
    Q_EMIT wake();
    if (!live() || !m_connection)
        return;
    qCCritical(Log::speech).noquote()
        << QStringLiteral("%1 connection closed: %2").arg(tag(), error.message());
    m_lastLoss = error;
    // A reconnection under way sees the loss of its new socket itself.
    startReconnection(error);
}

// ---- Audio path -------------------------------------------------------------------------------

QCoro::Task<Result<void, AudioCaptureError>> SonioxTranscriber::startCapture()
{
    if (!m_connection || !m_capture)
        co_return {};
    QPointer<SonioxTranscriber> self(this);
    m_lines.reset();
    // Unique: a resume starts the same capture again.
    connect(m_capture, &AudioCapture::seam, &m_lines, &LineAudio::markSeam, Qt::UniqueConnection);
    connect(m_capture, &AudioCapture::seam, &m_monitor, &StreamMonitor::markSeam, Qt::UniqueConnection);
    const auto started = co_await m_uplink.start(m_connection);
    if (!self || !started)
        co_return started;
    // A teardown that ran while the capture was starting has stopped it; nothing is watched then.
    if (live())
        m_monitor.start(
            [this]() -> WebSocketSession * { return streaming() ? m_connection.data() : nullptr; });
    co_return {};
}

// ---- Stall, heartbeat -------------------------------------------------------------------------

void SonioxTranscriber::stalled(Clock::Duration unanswered)
{
    if (!streaming() || !m_connection)
        return;
    qCCritical(Log::speech).noquote()
        << QStringLiteral("%1 no reply from Soniox for %2 ms; reconnecting")
               .arg(tag())
               .arg(std::chrono::duration_cast<std::chrono::milliseconds>(unanswered).count());
    startReconnection(SonioxError::stalled());
}

void SonioxTranscriber::startHeartbeat(qint64 seconds)
{
    if (m_heartbeat)
        m_heartbeat->cancel();
    m_heartbeat = Cancellation::make();
    if (seconds < 1)
        return;
    m_heartbeats.add(heartbeat(m_heartbeat, seconds * m_configuration.timings.heartbeatUnit));
}

QCoro::Task<void> SonioxTranscriber::heartbeat(std::shared_ptr<Cancellation> cancellation,
                                               Clock::Duration period)
{
    // Cancelled before this object goes, so `this` is alive whenever the cancellation is not.
    const auto clock = m_clock;
    while (co_await sleepUnlessCancelled(*clock, period, cancellation))
        co_await heartbeatTick(cancellation);
}

QCoro::Task<void> SonioxTranscriber::heartbeatTick(std::shared_ptr<Cancellation> cancellation)
{
    if (!streaming() || !m_streamId)
        co_return;
    const QString id = *m_streamId;
    const auto keys = m_configuration.keys;
    const auto beat = co_await keys->heartbeat(id);
    // The stream was given back or replaced meanwhile, or a teardown began: not ours to act on.
    if (beat || cancellation->isCancelled() || m_streamId != id || !streaming())
        co_return;
    const BackendError &error = beat.error();
    if (error.code() == QLatin1String("STREAM_EXPIRED")) {
        qCCritical(Log::speech).noquote()
            << QStringLiteral("%1 stream expired at the backend; reconnecting").arg(tag());
        startReconnection(error);
    } else if (error.code() == QLatin1String("STREAM_ENDED")) {
        qCCritical(Log::speech).noquote()
            << QStringLiteral("%1 another computer took over the stream; stopping").arg(tag());
        co_await finishWithError(SpeechEngineError::fromBackend(error));
    } else {
        qCCritical(Log::speech).noquote()
            << QStringLiteral("%1 heartbeat failed: %2").arg(tag(), error.message());
    }
}

// ---- Reconnection -----------------------------------------------------------------------------

QString SonioxTranscriber::describe(const Failure &failure)
{
    return std::visit([](const auto &e) { return e.message(); }, failure);
}

SpeechEngineError SonioxTranscriber::engineError(const Failure &failure)
{
    if (const auto *backend = std::get_if<BackendError>(&failure))
        return SpeechEngineError::fromBackend(*backend);
    if (const auto *service = std::get_if<SonioxError>(&failure))
        return SpeechEngineError(SpeechEngineError::Origin::service, service->message());
    return SpeechEngineError(SpeechEngineError::Origin::connection,
                             std::get<WebSocketError>(failure).message());
}

void SonioxTranscriber::abandonAttempt(QPointer<WebSocketSession> connection)
{
    // A teardown began while the attempt was under way. While it runs it still owns the connection
    // and the stream id the attempt stored, and it closes and ends both at its end (after letting
    // the service finish); once it is over, they are the attempt's to close and end, so that the
    // new stream does not outlive the stop.
    if (m_connection)
        return;
    if (connection)
        connection->close();
    releaseStream();
}

void SonioxTranscriber::startReconnection(Failure error)
{
    if (!streaming() || !m_connection)
        return;
    m_phase = Phase::reconnecting;
    // The lease of the lost stream ends with it; the recovery starts its own heartbeat.
    if (m_heartbeat)
        m_heartbeat->cancel();
    m_reconnection = Cancellation::make();
    Q_EMIT reconnectingChanged(true);
    flushLiveText();
    releaseStream();
    m_reconnections.add(reconnect(m_reconnection, std::move(error), m_replies.answered));
}

QCoro::Task<void> SonioxTranscriber::reconnect(std::shared_ptr<Cancellation> cancellation, Failure error,
                                               bool lostConnectionAnswered)
{
    QPointer<SonioxTranscriber> self(this);
    const auto timings = m_configuration.timings;
    const auto keys = m_configuration.keys;

    Failure failure = m_closeReason ? Failure(*m_closeReason) : std::move(error);
    m_closeReason.reset();
    // One deadline and one attempt count for the whole reconnection: a connection that opens but
    // then fails before the service has answered is a failed attempt, not a recovery, so a service
    // that accepts and then errors is retried with growing delays, not in a tight loop of grants.
    // Each loss begins a new reconnection, so listening lasts as long as reconnections succeed; one
    // whose lost connection never answered waits on from the last delay (ReconnectPolicy).
    m_reconnects.begin(m_clock->now(), lostConnectionAnswered);
    const auto logFailure = [&](qint64 attempt, const Failure &f) {
        qCCritical(Log::speech).noquote()
            << QStringLiteral("%1 reconnect %2 failed: %3").arg(tag()).arg(attempt).arg(describe(f));
    };

    // A teardown cancels this reconnection; a later one (after a resume) has a cancellation of
    // its own, so this one never speaks for the resumed connection.
    const std::function<bool()> wanted = [self, cancellation] {
        return self && !cancellation->isCancelled();
    };
    while (wanted() && m_reconnects.mayAttempt(m_clock->now())) {
        const auto delay = m_reconnects.nextDelay();
        const qint64 count = m_reconnects.attempts();
        if (delay > Clock::Duration::zero()) {
            m_reconnectStage = ReconnectStage::backingOff;
            co_await backOff(delay, wanted);
            if (!wanted())
                co_return;
        }

        m_reconnectStage = ReconnectStage::granting;
        auto grant = co_await keys->startStream(m_source);
        if (!self) {
            // Nothing is left to keep the end: it runs to its end by itself.
            if (grant)
                keys->endStream(grant->streamId);
            co_return;
        }
        if (!wanted() || !m_connection) {
            if (grant)
                giveBack(grant->streamId);
            co_return;
        }
        if (!grant) {
            logFailure(count, grant.error());
            failure = grant.error();
            if (ReconnectPolicy::givesUp(grant.error()))
                break;
            continue;
        }
        m_streamId = grant->streamId;
        m_replies = Replies();

        QPointer<WebSocketSession> connection(m_connection);
        // Each grant names its own address.
        connection->setUrl(grant->websocketUrl);
        connection->setInitialMessage(configMessage(*grant));
        m_lastLoss.reset();
        m_closeReason.reset();
        m_reconnectStage = ReconnectStage::connecting;
        const auto connected = co_await connection->open();
        if (!self)
            co_return;
        if (!wanted()) {
            abandonAttempt(connection);
            co_return;
        }
        if (!connected) {
            releaseStream();
            logFailure(count, connected.error());
            failure = connected.error();
            continue;
        }
        // The new stream's times start at 0 with the audio that goes to this socket.
        m_lines.reset();

        // Recovered only once the service answers without an error, or, when no audio has gone
        // out to be answered (a source that delivers nothing), once the socket has stayed up
        // without an error for the whole wait.
        const auto confirmDeadline = m_clock->now() + timings.confirmWait;
        const std::function<bool()> unanswered = [this, wanted, connection] {
            return wanted() && !m_replies.answered && connection && connection->hasSocket();
        };
        m_reconnectStage = ReconnectStage::confirming;
        co_await nap(confirmDeadline - m_clock->now(), unanswered);
        if (!self)
            co_return;
        if (!wanted()) {
            abandonAttempt(connection);
            co_return;
        }
        const bool quietButUp = connection && connection->hasSocket() && !m_closeReason &&
                                connection->unansweredFor() == Clock::Duration::zero();
        if ((m_replies.answered && connection && connection->hasSocket()) || quietButUp) {
            // The old stream's end is through before the recovery is told: nothing of it is left.
            co_await m_streamEnds.settled();
            if (!wanted())
                co_return;
            m_phase = Phase::running;
            startHeartbeat(grant->heartbeatSeconds);
            qCInfo(Log::speech).noquote()
                << QStringLiteral("%1 reconnected (attempt %2)").arg(tag()).arg(count);
            m_reconnectStage = ReconnectStage::none;
            Q_EMIT reconnectingChanged(false);
            co_return;
        }
        const Failure lost = m_closeReason
                                 ? Failure(*m_closeReason)
                                 : (m_lastLoss ? Failure(*m_lastLoss) : Failure(SonioxError::stalled()));
        m_closeReason.reset();
        if (connection)
            connection->close();
        releaseStream();
        logFailure(count, lost);
        failure = lost;
    }
    if (!wanted())
        co_return;
    // Given up: after the teardown, the failure is told first and then the end of the
    // reconnection, so that a listener never sees the stream recovered in between.
    co_await finish(Phase::idle, true);
    if (!self)
        co_return;
    Q_EMIT failed(engineError(failure));
    if (!self)
        co_return;
    m_reconnectStage = ReconnectStage::none;
    Q_EMIT reconnectingChanged(false);
}

} // namespace daloro

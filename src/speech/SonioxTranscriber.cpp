#include "speech/SonioxTranscriber.h"

#include "audio/AudioFormatConverter.h"
#include "audio/AudioQuality.h"
#include "audio/DebugClip.h"
#include "audio/PCMChunker.h"
#include "core/Log.h"
#include "speech/ReconnectPolicy.h"
#include "speech/SonioxProtocol.h"

#include <QMetaMethod>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace daloro {

namespace {

// Audio kept for cutting lines: the last 120 s at 16 kHz.
constexpr qint64 kRecentSeconds = 120;
constexpr qint64 kSampleRate = 16000;
// A line's audio is trimmed this much at both ends and must then be at least this long.
constexpr qint64 kTrimMs = 100;
constexpr qint64 kMinimumLineMs = 1000;
// Lines with at least this much audio add to the speaker's collected voice.
constexpr qsizetype kVoiceCollectSamples = 40000;
constexpr float kUncertainDistance = 0.4f;
// Everything the capture thread touches, shared with the handler so that it never reaches the
// recogniser itself.
struct CaptureState
{
    AudioFormatConverter converter;
    PCMChunker chunker;
    std::shared_ptr<AudioMeter> meter;
    std::shared_ptr<AudioRingBuffer> recentAudio;
    std::shared_ptr<ChunkQueue> chunks;
};

} // namespace

SonioxTranscriber::SonioxTranscriber(AudioSource source, AudioCapture *capture, Configuration configuration,
                                     std::shared_ptr<SpeakerLabeler> labeler, QObject *parent)
    : SpeechEngine(parent)
    , m_source(source)
    , m_capture(capture)
    , m_configuration(std::move(configuration))
    , m_clock(m_configuration.clock ? m_configuration.clock : std::make_shared<SystemClock>())
    , m_labeler(labeler ? std::move(labeler) : std::make_shared<ServiceSpeakerLabeler>())
    , m_connectivity(m_configuration.connectivity)
    , m_reconnects(m_configuration.timings.backoff, m_configuration.timings.reconnectDeadline,
                   m_configuration.timings.stableAfter)
    , m_recentAudio(std::make_shared<AudioRingBuffer>(kRecentSeconds, kSampleRate))
{
    // The network's return wakes a back-off, which then looks whether it began offline.
    if (m_connectivity)
        connect(m_connectivity, &Connectivity::onlineChanged, this, &SonioxTranscriber::wake);
}

SonioxTranscriber::~SonioxTranscriber()
{
    m_stopping = true;
    if (m_chunks) {
        m_chunks->setWakeTarget(nullptr);
        m_chunks->finish();
    }
    if (m_capture)
        m_capture->stop();
    releaseStream();
}

QString SonioxTranscriber::tag() const
{
    return QStringLiteral("[%1]").arg(logTag(m_source));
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
    m_paused = false;
    m_stopping = false;
    m_finished = false;
    m_closeReason.reset();
    m_reconnects.reset();

    const auto keys = m_configuration.keys;
    auto grant = co_await keys->startStream(m_source);
    if (!grant)
        co_return fail(SpeechEngineError::fromBackend(grant.error()));
    if (!self || m_stopping) {
        // Stopped while the grant was on its way: give it straight back.
        giveBack(grant->streamId);
        co_return fail(
            SpeechEngineError(SpeechEngineError::Origin::connection,
                              QCoreApplication::translate("SonioxTranscriber", "Listening was stopped.")));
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

    m_answered = false;
    const auto connected = co_await connection->open();
    if (!self)
        co_return fail(SpeechEngineError(SpeechEngineError::Origin::connection, QString()));
    if (!connected) {
        releaseStream();
        co_await streamEndsSettled();
        co_return fail(SpeechEngineError(SpeechEngineError::Origin::connection, connected.error().message()));
    }

    startHeartbeat(grant->heartbeatSeconds);

    const auto captured = co_await startCapture();
    if (!self)
        co_return fail(SpeechEngineError(SpeechEngineError::Origin::capture, QString()));
    if (m_stopping && captured) {
        // Stopped while the capture was starting: the teardown has closed and ended the rest.
        co_return fail(
            SpeechEngineError(SpeechEngineError::Origin::connection,
                              QCoreApplication::translate("SonioxTranscriber", "Listening was stopped.")));
    }
    if (!captured) {
        qCCritical(Log::audio).noquote()
            << QStringLiteral("%1 capture failed to start: %2").arg(tag(), captured.error().message());
        co_await finish();
        co_return fail(SpeechEngineError::fromCapture(captured.error()));
    }
    qCInfo(Log::speech).noquote() << QStringLiteral("%1 started (Soniox)").arg(tag());
    co_return {};
}

QCoro::Task<void> SonioxTranscriber::pause()
{
    if (m_paused || !m_connection)
        co_return;
    QPointer<SonioxTranscriber> self(this);
    m_paused = true;
    co_await finish();
    if (self)
        qCInfo(Log::speech).noquote() << QStringLiteral("%1 paused (disconnected)").arg(tag());
}

QCoro::Task<Result<void, SpeechEngineError>> SonioxTranscriber::resume()
{
    if (!m_paused)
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
    m_paused = false;
    co_await finish();
}

QCoro::Task<void> SonioxTranscriber::finish()
{
    QPointer<SonioxTranscriber> self(this);
    m_stopping = true;
    ++m_run;
    ++m_monitorGeneration;
    ++m_heartbeatGeneration;
    Q_EMIT wake();

    if (m_capture)
        m_capture->stop();
    if (m_chunks)
        m_chunks->finish();
    // The sender writes out every frame still queued before it ends. A socket that takes no more
    // (a stalled peer) would hold it for as long as TCP keeps trying, so after the finish wait the
    // socket is closed: the remaining frames are dropped and the teardown goes on. A slow uplink
    // that still takes frames is waited for: every frame it takes moves the limit on.
    auto senderDeadline = m_clock->now() + m_configuration.timings.finishWait;
    qsizetype left = m_chunks ? m_chunks->size() : 0;
    while (m_senderRunning) {
        const qsizetype nowLeft = m_chunks ? m_chunks->size() : 0;
        if (nowLeft < left) {
            left = nowLeft;
            senderDeadline = m_clock->now() + m_configuration.timings.finishWait;
        }
        const bool open = m_connection && m_connection->hasSocket();
        if (m_clock->now() >= senderDeadline && open) {
            qCInfo(Log::speech).noquote()
                << QStringLiteral("%1 audio is not leaving; closing the connection").arg(tag());
            m_connection->close();
        }
        // Woken by every frame that leaves and by the sender's end; once the socket is closed, the
        // sender drops what is left without waiting, so no deadline is needed any more.
        const auto until = open ? senderDeadline : Clock::kNever;
        co_await waitForSignal(*m_clock, until, this, &SonioxTranscriber::senderProgress);
        if (!self)
            co_return;
    }
    if (m_chunks)
        m_chunks->setWakeTarget(nullptr);
    if (m_waker)
        m_waker->deleteLater();

    if (m_connection && m_connection->hasSocket()) {
        QPointer<WebSocketSession> connection(m_connection);
        co_await connection->send(SonioxProtocol::endOfAudioMessage());
        if (!self)
            co_return;
        const auto deadline = m_clock->now() + m_configuration.timings.finishWait;
        // Replies keep being handled meanwhile: that is how the last tokens and `finished` arrive.
        // A socket that is lost meanwhile will not bring them, so there is no point waiting on.
        // receive() and connectionClosed() wake this wait.
        while (!m_finished && m_clock->now() < deadline && connection && connection->hasSocket()) {
            co_await waitForSignal(*m_clock, deadline, this, &SonioxTranscriber::wake);
            if (!self)
                co_return;
        }
        if (!m_finished)
            qCInfo(Log::speech).noquote()
                << QStringLiteral("%1 stop timed out waiting for Soniox; keeping the live text").arg(tag());
    }

    flushLiveText();
    while (m_labeling) {
        co_await waitForSignal(*m_clock, Clock::kNever, this, &SonioxTranscriber::labelingIdle);
        if (!self)
            co_return;
    }
    if (m_connection) {
        m_connection->close();
        m_connection->deleteLater();
        m_connection = nullptr;
    }
    releaseStream();
    co_await streamEndsSettled();
}

void SonioxTranscriber::flushLiveText()
{
    if (const auto utterance = m_assembler.flush())
        handleFinals({*utterance});
    Q_EMIT liveTextChanged(QString(), std::nullopt);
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
    // Kept until it is through: a teardown awaits every end still on its way, so that no stream
    // is left open behind a stop, and a recovery awaits the old stream's.
    std::erase_if(m_streamEnds, [](const QCoro::Task<> &end) { return end.isReady(); });
    m_streamEnds.push_back(m_configuration.keys->endStream(streamId));
}

QCoro::Task<void> SonioxTranscriber::streamEndsSettled()
{
    QPointer<SonioxTranscriber> self(this);
    while (self && !m_streamEnds.empty()) {
        QCoro::Task<> end = std::move(m_streamEnds.back());
        m_streamEnds.pop_back();
        co_await end;
    }
}

QCoro::Task<void> SonioxTranscriber::finishWithError(SpeechEngineError error)
{
    QPointer<SonioxTranscriber> self(this);
    co_await finish();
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
    const auto reply = SonioxResponse::decode(bytes);
    if (!reply)
        return;
    if (reply->isError()) {
        const SonioxError error = reply->error();
        qCCritical(Log::speech).noquote() << QStringLiteral("%1 Soniox error %2: %3")
                                                 .arg(tag())
                                                 .arg(error.code().value_or(0))
                                                 .arg(error.serviceMessage());
        m_closeReason = error;
        return;
    }
    if (!m_answered) {
        m_answered = true;
        Q_EMIT wake();
    }
    if (reply->tokens && !reply->tokens->isEmpty()) {
        handleFinals(m_assembler.ingest(*reply->tokens));
        const auto [text, speaker] = m_assembler.liveText();
        Q_EMIT liveTextChanged(text, speaker);
    }
    if (reply->finished.value_or(false)) {
        m_finished = true;
        qCInfo(Log::speech).noquote() << QStringLiteral("%1 Soniox finished").arg(tag());
        Q_EMIT wake();
    }
}

void SonioxTranscriber::connectionClosed(const WebSocketError &error)
{
    // Whoever waits on this socket (a teardown waiting for the service's last words, a reconnection
    // waiting for its first reply) looks again; it resumes after the loss is noted below.
    Q_EMIT wake();
    if (m_stopping || !m_connection)
        return;
    qCCritical(Log::speech).noquote()
        << QStringLiteral("%1 connection closed: %2").arg(tag(), error.message());
    m_lastLoss = error;
    // A reconnection under way sees the loss of its new socket itself.
    if (!reconnectingNow())
        reconnect(error);
}

// ---- Audio path -------------------------------------------------------------------------------

QCoro::Task<Result<void, AudioCaptureError>> SonioxTranscriber::startCapture()
{
    if (!m_connection || !m_capture)
        co_return {};
    QPointer<SonioxTranscriber> self(this);
    resetAudioHistory();
    // Unique: a resume starts the same capture again.
    connect(m_capture, &AudioCapture::seam, this, &SonioxTranscriber::markSeam, Qt::UniqueConnection);

    auto chunks = std::make_shared<ChunkQueue>();
    auto *waker = new ChunkQueueWaker(this);
    chunks->setWakeTarget(waker);
    m_chunks = chunks;
    m_waker = waker;
    m_senderRunning = true;
    sendLoop(chunks, m_connection, waker);

    auto state = std::make_shared<CaptureState>();
    state->meter = m_meter;
    state->recentAudio = m_recentAudio;
    state->chunks = chunks;
    // Capture thread: convert, meter, keep, cut into frames and queue them; nothing waits here
    // beyond the short locks of these objects.
    auto handler = [state](const AudioBufferView &buffer) {
        const auto converted = state->converter.convert(buffer);
        if (!converted)
            return;
        state->meter->record(converted->view());
        const auto samples = converted->int16Samples();
        if (samples.empty())
            return;
        state->recentAudio->append(samples.data(), qint64(samples.size()));
        for (auto &chunk : state->chunker.append(samples.data(), qint64(samples.size())))
            state->chunks->push(std::move(chunk.data));
    };
    QPointer<AudioCapture> capture(m_capture);
    const auto started = co_await capture->start(std::move(handler));
    if (!self)
        co_return {};
    if (!started)
        co_return started;
    if (m_stopping || m_chunks != chunks) {
        // A teardown ran while the capture was starting and stopped it before it ran: stop it
        // now, so that no capture or monitor outlives the teardown.
        if (capture)
            capture->stop();
        co_return {};
    }
    monitorLoop(++m_monitorGeneration);
    co_return {};
}

QCoro::Task<void> SonioxTranscriber::sendLoop(std::shared_ptr<ChunkQueue> queue,
                                              QPointer<WebSocketSession> connection,
                                              QPointer<ChunkQueueWaker> waker)
{
    QPointer<SonioxTranscriber> self(this);
    const auto clock = m_clock;
    while (true) {
        if (auto chunk = queue->pop()) {
            // Each frame completes before the next is taken, so frames leave in order and a
            // lagging socket makes the queue, not memory, absorb the backlog.
            if (connection)
                co_await connection->sendAudio(std::move(*chunk));
            if (self)
                Q_EMIT senderProgress();
            continue;
        }
        if (queue->drained() || !waker)
            break;
        co_await waitForSignal(*clock, Clock::kNever, waker.data(), &ChunkQueueWaker::woken);
    }
    if (self && m_chunks == queue) {
        m_senderRunning = false;
        Q_EMIT senderProgress();
    }
}

void SonioxTranscriber::markSeam(bool began)
{
    const qint64 written = m_recentAudio->written();
    if (began)
        m_seams.begin(written);
    else
        m_seams.end(written);
}

void SonioxTranscriber::resetAudioHistory()
{
    m_recentAudio->reset();
    m_seams = AudioSeams();
    m_voiceSamples = VoiceSampleAccumulator();
}

std::optional<std::vector<float>> SonioxTranscriber::audioFor(std::optional<qint64> startMs,
                                                              std::optional<qint64> endMs, qint64 minimumMs)
{
    if (!startMs || !endMs)
        return std::nullopt;
    // Times come from outside: only a forward span within the stream's possible range is cut, so
    // the sample arithmetic below can neither overflow nor run backwards.
    const auto inRange = [](qint64 ms) { return ms >= 0 && ms <= SonioxProtocol::kMaxTokenMs; };
    if (!inRange(*startMs) || !inRange(*endMs) || *endMs < *startMs)
        return std::nullopt;
    const qint64 from = *startMs + kTrimMs;
    const qint64 to = *endMs - kTrimMs;
    if (to - from < minimumMs)
        return std::nullopt;
    const qint64 perMs = m_recentAudio->sampleRate() / 1000;
    const qint64 first = from * perMs;
    const qint64 last = to * perMs;
    const SampleRange clean = m_seams.longestCleanRange(first, last);
    if (clean.start == first && clean.end == last)
        return m_recentAudio->read(first, last);
    const bool tooShort = clean.length() < minimumMs * perMs;
    const QString what =
        tooShort
            ? QStringLiteral("not using its voice")
            : QStringLiteral("using %1 of %2 ms").arg(clean.length() / perMs).arg((last - first) / perMs);
    qCInfo(Log::voice).noquote()
        << QStringLiteral("%1 line spans an audio device change: %2").arg(tag(), what);
    if (tooShort)
        return std::nullopt;
    return m_recentAudio->read(clean.start, clean.end);
}

void SonioxTranscriber::handleFinals(const QList<SpeakerUtterance> &utterances)
{
    for (const auto &utterance : utterances)
        m_unlabeled.push_back({utterance, audioFor(utterance.startMs, utterance.endMs, kMinimumLineMs)});
    if (!m_labeling && !m_unlabeled.empty()) {
        m_labeling = true;
        labelingLoop();
    }
}

QCoro::Task<void> SonioxTranscriber::labelingLoop()
{
    QPointer<SonioxTranscriber> self(this);
    while (self && !m_unlabeled.empty()) {
        Pending next = std::move(m_unlabeled.front());
        m_unlabeled.pop_front();
        co_await labelUtterance(std::move(next.utterance), std::move(next.audio));
    }
    if (self) {
        m_labeling = false;
        Q_EMIT labelingIdle();
    }
}

QCoro::Task<void> SonioxTranscriber::labelUtterance(SpeakerUtterance utterance,
                                                    std::optional<std::vector<float>> audio)
{
    QPointer<SonioxTranscriber> self(this);
    const auto labeler = m_labeler;
    const SpeakerLabel result = co_await labeler->label(audio, utterance.speaker);
    if (!self)
        co_return;
    const qint64 lengthMs = audio ? qint64(audio->size()) * 1000 / kSampleRate : 0;
    const QString distance =
        result.distance ? QString::asprintf("%.2f", double(*result.distance)) : QStringLiteral("\u2013");
    const QString quality =
        audio ? QStringLiteral(", ") + audioQualityText(*audio, int(kSampleRate)) : QString();
    const bool uncertain = !result.isNewVoice && result.distance && *result.distance > kUncertainDistance;
    // One multi-argument arg(): a label from the service that contains "%1" stays as it is.
    qCInfo(Log::voice).noquote() << QStringLiteral("%1 %2 %3 (%4 ms%5, distance %6%7)")
                                        .arg(tag(),
                                             result.isNewVoice ? QStringLiteral("new speaker")
                                                               : QStringLiteral("speaker"),
                                             result.label, QString::number(lengthMs), quality, distance,
                                             uncertain ? QStringLiteral(", uncertain") : QString());
    if (audio) {
        saveDebugClip(
            *audio,
            QStringLiteral("%1-speaker%2-%3")
                .arg(m_source == AudioSource::meeting ? QStringLiteral("Meeting") : QStringLiteral("Me"),
                     result.label, distance),
            int(kSampleRate));
        if (qsizetype(audio->size()) >= kVoiceCollectSamples)
            collectVoice(*audio, result.label);
    }
    emitFinal(FinalUtterance{utterance.text, result.label, result.embedding, uncertain});
}

void SonioxTranscriber::collectVoice(const std::vector<float> &samples, const QString &label)
{
    if (!isSignalConnected(QMetaMethod::fromSignal(&SonioxTranscriber::speakerClipCollected)))
        return;
    const auto clip = m_voiceSamples.add(samples, label);
    if (!clip)
        return;
    qCInfo(Log::voice).noquote() << QStringLiteral("%1 speaker %2: %3 s of voice collected")
                                        .arg(tag(), clip->speaker,
                                             QString::number(qint64(clip->samples.size()) / kSampleRate));
    Q_EMIT speakerClipCollected(clip->speaker, clip->samples);
}

// ---- Monitor, keepalive, stall, heartbeat -----------------------------------------------------

QCoro::Task<void> SonioxTranscriber::monitorLoop(int generation)
{
    QPointer<SonioxTranscriber> self(this);
    const auto period = m_configuration.timings.monitorPeriod;
    const std::function<bool()> stillWanted = [this, generation] {
        return generation == m_monitorGeneration;
    };
    Clock::Duration silence{0};
    bool reportedSilent = false;
    while (true) {
        if (!co_await nap(period, stillWanted) || !self)
            co_return;
        const auto reading = m_meter->take();
        silence = std::isfinite(reading.peakDB) ? Clock::Duration::zero() : silence + period;
        const bool silent = silence >= m_configuration.timings.silenceReport;
        if (silent != reportedSilent) {
            reportedSilent = silent;
            Q_EMIT silentInputChanged(silent);
        }
        if (reading.buffers > 0) {
            const QString peak = std::isfinite(reading.peakDB) ? QString::asprintf("%.0f dB", reading.peakDB)
                                                               : QStringLiteral("silent");
            const double seconds = std::chrono::duration<double>(period).count();
            const double rate = double(reading.frames) / seconds;
            const QString rateText = QString::asprintf("%.1f kHz", rate / 1000.0);
            qCInfo(Log::audio).noquote() << QStringLiteral("%1 %2 buffers/5s, %3, peak %4")
                                                .arg(tag())
                                                .arg(reading.buffers)
                                                .arg(rateText, peak);
            if (std::abs(rate - double(kSampleRate)) > 4000)
                qCCritical(Log::audio).noquote()
                    << QStringLiteral(
                           "%1 audio is arriving at %2 instead of %3 kHz: the capture format is wrong")
                           .arg(tag(), rateText)
                           .arg(kSampleRate / 1000);
        } else {
            qCCritical(Log::audio).noquote()
                << QStringLiteral("%1 no audio buffers in the last 5 s").arg(tag());
        }
        co_await sendKeepalive();
        if (!self || !stillWanted())
            co_return;
        co_await checkStall();
        if (!self || !stillWanted())
            co_return;
    }
}

QCoro::Task<void> SonioxTranscriber::sendKeepalive()
{
    if (m_stopping || reconnectingNow() || !m_connection || !m_connection->hasSocket())
        co_return;
    if (m_connection->sinceLastAudio() >= m_configuration.timings.keepaliveAfter)
        co_await m_connection->send(SonioxProtocol::keepaliveMessage());
}

QCoro::Task<void> SonioxTranscriber::checkStall()
{
    if (m_stopping || reconnectingNow() || !m_connection || !m_connection->hasSocket())
        co_return;
    const auto unanswered = m_connection->unansweredFor();
    if (unanswered > m_configuration.timings.stallAfter &&
        m_connection->sinceLastAudio() < m_configuration.timings.stallRecentAudio && !m_stopping &&
        !reconnectingNow()) {
        qCCritical(Log::speech).noquote()
            << QStringLiteral("%1 no reply from Soniox for %2 ms; reconnecting")
                   .arg(tag())
                   .arg(std::chrono::duration_cast<std::chrono::milliseconds>(unanswered).count());
        // Not awaited: the monitor keeps reporting while the reconnection runs.
        reconnect(SonioxError::stalled());
    }
}

void SonioxTranscriber::startHeartbeat(qint64 seconds)
{
    const int generation = ++m_heartbeatGeneration;
    Q_EMIT wake();
    if (seconds < 1)
        return;
    heartbeatLoop(generation, seconds * m_configuration.timings.heartbeatUnit);
}

QCoro::Task<void> SonioxTranscriber::heartbeatLoop(int generation, Clock::Duration period)
{
    QPointer<SonioxTranscriber> self(this);
    const std::function<bool()> current = [this, generation] { return generation == m_heartbeatGeneration; };
    while (true) {
        if (!co_await nap(period, current) || !self)
            co_return;
        co_await heartbeatTick();
        if (!self)
            co_return;
    }
}

QCoro::Task<void> SonioxTranscriber::heartbeatTick()
{
    if (m_stopping || reconnectingNow() || !m_streamId)
        co_return;
    QPointer<SonioxTranscriber> self(this);
    const QString id = *m_streamId;
    const auto keys = m_configuration.keys;
    const auto beat = co_await keys->heartbeat(id);
    if (!self || beat)
        co_return;
    // The stream was given back or replaced meanwhile, or a teardown began: not ours to act on.
    if (m_streamId != id || m_stopping)
        co_return;
    const BackendError &error = beat.error();
    if (error.code() == QLatin1String("STREAM_EXPIRED")) {
        qCCritical(Log::speech).noquote()
            << QStringLiteral("%1 stream expired at the backend; reconnecting").arg(tag());
        reconnect(error);
    } else if (error.code() == QLatin1String("STREAM_ENDED")) {
        qCCritical(Log::speech).noquote()
            << QStringLiteral("%1 another computer took over the stream; stopping").arg(tag());
        finishWithError(SpeechEngineError::fromBackend(error));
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

QCoro::Task<void> SonioxTranscriber::reconnect(Failure error)
{
    if (reconnectingNow() || !m_connection)
        co_return;
    QPointer<SonioxTranscriber> self(this);
    const auto timings = m_configuration.timings;
    const auto keys = m_configuration.keys;
    m_reconnecting = true;
    m_reconnectRun = m_run;
    Q_EMIT reconnectingChanged(true);
    flushLiveText();
    releaseStream();

    Failure failure = m_closeReason ? Failure(*m_closeReason) : std::move(error);
    m_closeReason.reset();
    // One deadline and one attempt count for the whole reconnection: a connection that opens but
    // then fails before the service has answered is a failed attempt, not a recovery, so a service
    // that accepts and then errors is retried with growing delays, not in a tight loop of grants.
    // A loss shortly after the last recovery is the same trouble going on: it continues that
    // reconnection instead of starting over at once with a fresh deadline.
    m_reconnects.begin(m_clock->now());
    bool gaveUp = false;
    const auto logFailure = [&](qint64 attempt, const Failure &f) {
        qCCritical(Log::speech).noquote()
            << QStringLiteral("%1 reconnect %2 failed: %3").arg(tag()).arg(attempt).arg(describe(f));
    };

    // A teardown ends this reconnection, and so does a new run begun since (a pause and a resume
    // while a grant was on its way): the new run's connection and stream are not this one's.
    const int run = m_run;
    const std::function<bool()> notStopping = [this, run] { return !m_stopping && m_run == run; };
    while (notStopping() && m_reconnects.mayAttempt(m_clock->now())) {
        const auto delay = m_reconnects.nextDelay();
        const qint64 count = m_reconnects.attempts();
        if (delay > Clock::Duration::zero()) {
            m_reconnectStage = ReconnectStage::backingOff;
            co_await backOff(delay, notStopping);
            if (!self)
                co_return;
            if (!notStopping())
                break;
        }

        m_reconnectStage = ReconnectStage::granting;
        auto grant = co_await keys->startStream(m_source);
        if (!self) {
            // Nothing is left to keep the end: it runs to its end by itself.
            if (grant)
                keys->endStream(grant->streamId);
            co_return;
        }
        if (!notStopping() || !m_connection) {
            if (grant)
                giveBack(grant->streamId);
            break;
        }
        if (!grant) {
            logFailure(count, grant.error());
            failure = grant.error();
            if (ReconnectPolicy::givesUp(grant.error())) {
                gaveUp = true;
                break;
            }
            continue;
        }
        m_streamId = grant->streamId;
        m_finished = false;

        QPointer<WebSocketSession> connection(m_connection);
        // Each grant names its own address.
        connection->setUrl(grant->websocketUrl);
        connection->setInitialMessage(configMessage(*grant));
        m_answered = false;
        m_lastLoss.reset();
        m_closeReason.reset();
        m_reconnectStage = ReconnectStage::connecting;
        const auto connected = co_await connection->open();
        if (!self)
            co_return;
        if (!notStopping()) {
            abandonAttempt(connection);
            break;
        }
        if (!connected) {
            releaseStream();
            logFailure(count, connected.error());
            failure = connected.error();
            continue;
        }
        // The new stream's times start at 0 with the audio that goes to this socket.
        resetAudioHistory();

        // Recovered only once the service answers without an error, or, when no audio has gone
        // out to be answered (a source that delivers nothing), once the socket has stayed up
        // without an error for the whole wait.
        const auto confirmDeadline = m_clock->now() + timings.confirmWait;
        const std::function<bool()> unanswered = [this, connection] {
            return !m_stopping && !m_answered && connection && connection->hasSocket();
        };
        m_reconnectStage = ReconnectStage::confirming;
        co_await nap(confirmDeadline - m_clock->now(), unanswered);
        if (!self)
            co_return;
        if (!notStopping()) {
            abandonAttempt(connection);
            break;
        }
        const bool quietButUp = connection && connection->hasSocket() && !m_closeReason &&
                                connection->unansweredFor() == Clock::Duration::zero();
        if ((m_answered && connection && connection->hasSocket()) || quietButUp) {
            // The old stream's end is through before the recovery is told: nothing of it is left.
            co_await streamEndsSettled();
            if (!self)
                co_return;
            m_reconnects.recovered(m_clock->now());
            startHeartbeat(grant->heartbeatSeconds);
            qCInfo(Log::speech).noquote()
                << QStringLiteral("%1 reconnected (attempt %2)").arg(tag()).arg(count);
            m_reconnecting = false;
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

    if (notStopping()) {
        Q_UNUSED(gaveUp);
        co_await finish();
        if (!self)
            co_return;
        Q_EMIT failed(engineError(failure));
    }
    // A reconnection of a later run owns the flag now, and reports its own end.
    if (m_reconnectRun != run)
        co_return;
    m_reconnecting = false;
    m_reconnectStage = ReconnectStage::none;
    Q_EMIT reconnectingChanged(false);
}

} // namespace daloro

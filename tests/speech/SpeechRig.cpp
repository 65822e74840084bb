#include "SpeechRig.h"

#include "common/Jwt.h"

#include <QDateTime>
#include <QJsonObject>

using namespace std::chrono_literals;

namespace daloro::test {

std::vector<qint16> numberedSamples(qint64 from, qint64 count)
{
    std::vector<qint16> samples(static_cast<size_t>(count));
    for (qint64 i = 0; i < count; ++i)
        samples[size_t(i)] = qint16(((from + i) % 30000) + 1);
    return samples;
}

float numberedValue(qint64 index)
{
    return float(((index % 30000) + 1)) / 32767.0f;
}

qint64 firstIndexOfFrame(const QByteArray &frame)
{
    const auto *s = reinterpret_cast<const qint16 *>(frame.constData());
    return qint64(s[0]) - 1;
}

SonioxTimings shortTimings()
{
    using ms = std::chrono::milliseconds;
    SonioxTimings t;
    t.monitorPeriod = 50ms;
    t.keepaliveAfter = 150ms;
    t.stallAfter = 600ms;
    t.stallRecentAudio = 200ms;
    t.silenceReport = 200ms;
    t.finishWait = 1000ms;
    t.backoff = {ms(0), ms(40), ms(80), ms(160), ms(320), ms(600), ms(1200)};
    t.reconnectDeadline = 3000ms;
    t.confirmWait = 1500ms;
    t.handshakeTimeout = 5000ms;
    t.heartbeatUnit = 10ms;
    return t;
}

QString emulatorToken()
{
    const QJsonObject claims{{QStringLiteral("sub"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                             {QStringLiteral("email"), QStringLiteral("speech@example.test")},
                             {QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() + 3600}};
    return QString::fromLatin1(emu::signJwt(claims, QByteArray(emu::kDefaultJwtSecret)));
}

SpeechRig::SpeechRig()
{
    if (!backend.listen(0) || !speech.listen(0))
        qFatal("emulators cannot listen");
    backend.setWebSocketUrl(speech.url());
    // Heartbeats every 30 "seconds" of the shortened heartbeat unit: 300 ms.
    backend.setLease(300, 30);
    const QString token = emulatorToken();
    client = std::make_shared<BackendClient>(
        backend.baseUrl(), [token](bool) -> QCoro::Task<Result<QString, AuthError>> { co_return token; },
        QStringLiteral("6B29FC40-CA47-1067-B31D-00DD010662DA"));
    keys = std::make_shared<RecordingKeys>(client);
}

std::unique_ptr<SonioxTranscriber> SpeechRig::makeTranscriber(SonioxTimings timings, AudioSource source)
{
    SonioxTranscriber::Configuration configuration;
    configuration.keys = keys;
    configuration.language = MeetingLanguage::german;
    configuration.notes = QStringLiteral("Quarterly planning");
    configuration.timings = timings;
    configuration.clock = clock;
    configuration.connectivity = connectivity;
    keys->clock = clock;
    auto transcriber = std::make_unique<SonioxTranscriber>(source, &capture, configuration, labeler);
    QObject::connect(
        transcriber.get(), &SpeechEngine::liveTextChanged, transcriber.get(),
        [this](const QString &text, const std::optional<QString> &) { liveTexts.push_back(text); });
    QObject::connect(transcriber.get(), &SpeechEngine::lineFinished, transcriber.get(),
                     [this](const FinalUtterance &u) { finals.push_back(u); });
    QObject::connect(transcriber.get(), &SpeechEngine::failed, transcriber.get(),
                     [this](const SpeechEngineError &e) { errors.push_back(e); });
    QObject::connect(transcriber.get(), &SpeechEngine::reconnectingChanged, transcriber.get(),
                     [this](bool on) { reconnecting.push_back(on); });
    QObject::connect(transcriber.get(), &SpeechEngine::silentInputChanged, transcriber.get(),
                     [this](bool on) { silent.push_back(on); });
    return transcriber;
}

void SpeechRig::feed(qint64 count, qint64 bufferSize)
{
    while (count > 0) {
        const qint64 n = std::min(count, bufferSize);
        capture.feed(numberedSamples(fed, n));
        fed += n;
        count -= n;
    }
}

} // namespace daloro::test

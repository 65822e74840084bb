/*
 * Keeps a stream's recent audio, cuts each recognised line out of it by sample position, has the
 * voice labelled and emits the finished line. add() cuts at once and queues the result; a single
 * coroutine then works through the queue, which keeps the lines in the order they came. Device
 * changes are stored as positions on the buffer's own sample count, so buffer and seams have to be
 * reset together. Long lines also feed a per-speaker voice collection on their way out.
 */
#include "speech/LineAudio.h"

#include "audio/AudioQuality.h"
#include "audio/DebugClip.h"
#include "core/Log.h"
#include "speech/SonioxProtocol.h"

#include <QPointer>

namespace daloro {

namespace {
// Audio kept for cutting lines: the last 120 s.
constexpr qint64 kRecentSeconds = 120;
// A line's audio is trimmed this much at both ends.
constexpr qint64 kTrimMs = 100;
// Lines with at least this much audio add to the speaker's collected voice.
constexpr qsizetype kVoiceCollectSamples = 40000;
// A known voice whose distance is strictly above this is reported as uncertain, so 0.45 is flagged
// and 0.35 is not.
constexpr float kUncertainDistance = 0.4f;
} // namespace

LineAudio::LineAudio(AudioSource source, std::shared_ptr<SpeakerLabeler> labeler,
                     std::function<bool()> collecting, QString tag, std::shared_ptr<const Clock> clock,
                     QObject *parent)
    : QObject(parent)
    , m_source(source)
    , m_labeler(std::move(labeler))
    , m_collecting(std::move(collecting))
    , m_tag(std::move(tag))
    , m_clock(std::move(clock))
    , m_recentAudio(std::make_shared<AudioRingBuffer>(kRecentSeconds, kSampleRate))
{}

// The seam is placed at the buffer's written count, the same scale on which audioFor() later looks
// up a line's first and last sample.
void LineAudio::markSeam(bool began)
{
    const qint64 written = m_recentAudio->written();
    if (began)
        m_seams.begin(written);
    else
        m_seams.end(written);
}

void LineAudio::reset()
{
    m_recentAudio->reset();
    // Old seams are positions in the previous stream's count and would fall on unrelated audio of
    // the new one. Lines still queued are not touched, as add() has already cut their audio.
    m_seams = AudioSeams();
    m_voiceSamples = VoiceSampleAccumulator();
}

std::optional<std::vector<float>> LineAudio::audioFor(std::optional<qint64> startMs,
                                                      std::optional<qint64> endMs, qint64 minimumMs)
{
    if (!startMs || !endMs)
        return std::nullopt;
    // Times come from outside: only a forward span within the stream's possible range is cut, so
    // the sample arithmetic below can neither overflow nor run backwards.
    const auto inRange = [](qint64 ms) { return ms >= 0 && ms <= SonioxProtocol::kMaxTokenMs; };
    if (!inRange(*startMs) || !inRange(*endMs) || *endMs < *startMs)
        return std::nullopt;
    // With a minimum of 1000 ms, a line from 2000 to 3500 ms becomes 2100 to 3400, which is 1300
    // ms and passes. At 16 samples per ms that is sample 33600 to 54400.
    const qint64 from = *startMs + kTrimMs;
    const qint64 to = *endMs - kTrimMs;
    // Trimming takes 200 ms in all, so a 1000 ms minimum needs a line of at least 1200 ms. A line
    // shorter than the trim gives a negative span and ends here too.
    if (to - from < minimumMs)
        return std::nullopt;
    const qint64 perMs = m_recentAudio->sampleRate() / 1000;
    const qint64 first = from * perMs;
    const qint64 last = to * perMs;
    const SampleRange clean = m_seams.longestCleanRange(first, last);
    if (clean.start == first && clean.end == last)
        return m_recentAudio->read(first, last);
    // The minimum applies again to what the seams leave over, now in samples: 1000 ms are 16000.
    const bool tooShort = clean.length() < minimumMs * perMs;
    const QString what =
        tooShort
            ? QStringLiteral("not using its voice")
            : QStringLiteral("using %1 of %2 ms").arg(clean.length() / perMs).arg((last - first) / perMs);
    qCInfo(Log::voice).noquote()
        << QStringLiteral("%1 line spans an audio device change: %2").arg(m_tag, what);
    if (tooShort)
        return std::nullopt;
    return m_recentAudio->read(clean.start, clean.end);
}

void LineAudio::add(const QList<SpeakerUtterance> &utterances)
{
    // The cut cannot wait for the labelling, because the buffer holds only a limited stretch of
    // audio and earlier lines may still be in progress.
    for (const auto &utterance : utterances)
        m_unlabelled.push_back({utterance, audioFor(utterance.startMs, utterance.endMs, kMinimumLineMs)});
    // One coroutine at a time keeps the order. A running one looks at the queue again after each
    // line and so finds those added meanwhile; a second one could overtake it.
    if (!m_unlabelled.empty() && !m_labelling.running())
        m_labelling.add(labelInOrder());
}

QCoro::Task<> LineAudio::idle()
{
    co_await m_labelling.settled();
}

QCoro::Task<> LineAudio::labelInOrder()
{
    // This object may be destroyed while a line is being labelled, so the loop tests the pointer
    // before it touches a member again.
    QPointer<LineAudio> self(this);
    while (self && !m_unlabelled.empty()) {
        Pending next = std::move(m_unlabelled.front());
        m_unlabelled.pop_front();
        co_await label(std::move(next));
    }
}

QCoro::Task<> LineAudio::label(Pending line)
{
    QPointer<LineAudio> self(this);
    // The local copy keeps the labeller alive across the wait even if this object goes away. The
    // audio reference stays valid as well, since the line is a by-value parameter held in the
    // coroutine's frame.
    const auto labeler = m_labeler;
    const std::optional<std::vector<float>> &audio = line.audio;
    const SpeakerLabel result = co_await labeler->label(audio, line.utterance.speaker);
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
                                        .arg(m_tag,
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
            int(kSampleRate), m_clock->wallTime());
        // At 16 kHz the threshold of 40000 samples is 2.5 s of trimmed audio.
        if (qsizetype(audio->size()) >= kVoiceCollectSamples)
            collectVoice(*audio, result.label);
    }
    // Lines without audio are delivered too, with a length of 0 in the log. A voice clip completed
    // by this line has been emitted before it.
    Q_EMIT lineLabelled(FinalUtterance{line.utterance.text, result.label, result.embedding, uncertain});
}

void LineAudio::collectVoice(const std::vector<float> &samples, const QString &label)
{
    // Asked anew for each long line, so collecting can start or stop in the middle of a stream.
    if (!m_collecting())
        return;
    const auto clip = m_voiceSamples.add(samples, label);
    if (!clip)
        return;
    qCInfo(Log::voice).noquote() << QStringLiteral("%1 speaker %2: %3 s of voice collected")
                                        .arg(m_tag, clip->speaker,
                                             QString::number(qint64(clip->samples.size()) / kSampleRate));
    Q_EMIT speakerClipCollected(clip->speaker, clip->samples);
}

} // namespace daloro

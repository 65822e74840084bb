#pragma once

#include "SessionTestSupport.h"

#include "session/SessionVoices.h"
#include "voice/VoicePrintEmbedder.h"

#include <QCoro/QCoroSignal>

#include <cmath>

namespace daloro::test {

// The real embedder, whose jobs can be held back until released: a print that comes back late.
class GatedEmbedder final : public QObject, public SpeakerEmbedding
{
    Q_OBJECT
public:
    QCoro::Task<Result<void, VoiceError>> prepare() override
    {
        auto preparing = m_real.prepare();
        co_return co_await std::move(preparing);
    }
    QCoro::Task<Result<std::vector<float>, VoiceError>> embed(std::vector<float> samples) override
    {
        if (hold) {
            ++waiting;
            co_await qCoro(this, &GatedEmbedder::released);
            --waiting;
        }
        auto embedding = m_real.embed(std::move(samples));
        auto print = co_await std::move(embedding);
        // The caller resumes right after this.
        ++embedded;
        co_return print;
    }
    [[nodiscard]] QString family() const override { return m_real.family(); }

    void release() { Q_EMIT released(); }

    bool hold = false;
    int waiting = 0;
    // Prints handed back.
    int embedded = 0;

Q_SIGNALS:
    void released();

private:
    VoicePrintEmbedder m_real;
};

// Unit prints of six dimensions whose distances are set exactly: `print(axis)` is a base vector,
// and `near(p, d, free)` is a print at cosine distance d from p, turned towards the base vector
// `free`, which must be orthogonal to p. Prints near the same p towards different free axes are
// independent of each other.
inline VoicePrint::Print print(int axis)
{
    VoicePrint::Print p(6, 0.0f);
    p[size_t(axis)] = 1;
    return p;
}

inline VoicePrint::Print near(const VoicePrint::Print &p, double distance, int free)
{
    const double c = 1 - distance;
    VoicePrint::Print q(p.size());
    for (size_t i = 0; i < p.size(); ++i)
        q[i] = float(c * p[i]);
    q[size_t(free)] += float(std::sqrt(1 - c * c));
    return q;
}

// A session controller with its voice side: the (gated) real embedder, saved voices in the
// account's folder, consent given, listening to meeting audio.
class VoiceSessionTest : public SessionTest
{
protected:
    void SetUp() override
    {
        gated = std::make_shared<GatedEmbedder>();
        embedder = gated;
        voiceProfiles = std::make_unique<VoiceProfileStore>(gated->family(), clock);
        voiceProfiles->use(home.filePath(QStringLiteral("account/voices.json")));
        SessionTest::SetUp();
        appSettings->setRecognizeVoices(true);
        voices = controller->voices();
        ASSERT_NE(voices, nullptr);
    }

    // The saved people, in this order, each with these samples.
    void savePeople(const QList<std::pair<QString, std::vector<VoicePrint::Print>>> &people)
    {
        QList<VoiceProfile> list;
        for (const auto &[name, samples] : people) {
            VoiceProfile p;
            p.id = QUuid::createUuid();
            p.name = name;
            p.embeddings = samples;
            p.model = gated->family();
            p.updatedAt = QDateTime::currentDateTimeUtc();
            list.append(p);
        }
        voiceProfiles->replaceAll(list);
    }

    // The samples of a saved person; none when nobody has the name.
    std::optional<std::vector<VoicePrint::Print>> samplesOf(const QString &name) const
    {
        const auto person = voiceProfiles->profile(name);
        return person ? std::optional(person->embeddings) : std::nullopt;
    }

    SpeakerKey key(const QString &label, AudioSource source = AudioSource::meeting) const
    {
        return SpeakerKey{source, label, transcript.run()};
    }

    // A finished line of a meeting speaker, with or without a print; gives the new line.
    Segment say(const QString &label, std::optional<VoicePrint::Print> voicePrint = std::nullopt,
                AudioSource source = AudioSource::meeting)
    {
        engine(source).sendFinal(
            FinalUtterance{QStringLiteral("Line %1.").arg(++lineCount), label, std::move(voicePrint), false});
        return transcript.segments().last();
    }

    QList<QString> labelsOfLines() const
    {
        QList<QString> labels;
        for (const Segment &s : transcript.segments())
            labels.append(s.speaker.value_or(QString()));
        return labels;
    }

    std::shared_ptr<GatedEmbedder> gated;
    SessionVoices *voices = nullptr;
    int lineCount = 0;
};

} // namespace daloro::test

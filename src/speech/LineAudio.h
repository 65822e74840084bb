#pragma once

#include "audio/AudioRingBuffer.h"
#include "audio/AudioSeams.h"
#include "audio/VoiceSampleAccumulator.h"
#include "core/AudioSource.h"
#include "core/Clock.h"
#include "core/TaskSet.h"
#include "speech/FinalUtterance.h"
#include "speech/SonioxTokenAssembler.h"
#include "speech/SpeakerLabeler.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace daloro {

// The per-line audio side of the recogniser: keeps the stream's recent audio and its device
// seams, cuts each finished line's audio out of it by the line's service times, has the labeller
// name the line's voice, delivers the lines in recognition order, and collects each speaker's
// voice from long lines.
//
// Main thread; the recent audio is appended to on the capture thread.
class LineAudio final : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kSampleRate = 16000;
    // A line's audio must be at least this long once trimmed, or the line is labelled without it.
    static constexpr qint64 kMinimumLineMs = 1000;

    // `collecting` says whether anyone takes collected voices; nothing is collected while not.
    // `clock` dates the debug clips.
    LineAudio(AudioSource source, std::shared_ptr<SpeakerLabeler> labeler, std::function<bool()> collecting,
              QString tag, std::shared_ptr<const Clock> clock, QObject *parent = nullptr);

    // The audio kept for cutting lines; the capture thread appends the stream's audio to it.
    [[nodiscard]] const std::shared_ptr<AudioRingBuffer> &recentAudio() const { return m_recentAudio; }
    // An audio device change began or ended at the current end of the recent audio.
    void markSeam(bool began);
    // A new stream begins: its times start at 0 with the audio appended from now on.
    void reset();

    // Cuts a line's audio out of the recent audio by its service times: 100 ms trimmed at both
    // ends, at least `minimumMs` long, clear of audio-device seams. Nothing when a time is absent
    // or out of range, or the audio is too short or no longer held.
    [[nodiscard]] std::optional<std::vector<float>> audioFor(std::optional<qint64> startMs,
                                                             std::optional<qint64> endMs, qint64 minimumMs);

    // Cuts the lines' audio now and has them labelled and delivered in order.
    void add(const QList<SpeakerUtterance> &utterances);
    // Resumes once every line added so far (and meanwhile) is delivered.
    QCoro::Task<> idle();

Q_SIGNALS:
    void lineLabelled(const daloro::FinalUtterance &utterance);
    // A speaker's collected voice: label and 16 kHz samples.
    void speakerClipCollected(const QString &speaker, const std::vector<float> &samples);

private:
    struct Pending
    {
        SpeakerUtterance utterance;
        std::optional<std::vector<float>> audio;
    };

    QCoro::Task<> labelInOrder();
    QCoro::Task<> label(Pending line);
    void collectVoice(const std::vector<float> &samples, const QString &label);

    const AudioSource m_source;
    const std::shared_ptr<SpeakerLabeler> m_labeler;
    const std::function<bool()> m_collecting;
    const QString m_tag;
    const std::shared_ptr<const Clock> m_clock;
    const std::shared_ptr<AudioRingBuffer> m_recentAudio;
    AudioSeams m_seams;
    VoiceSampleAccumulator m_voiceSamples;
    std::deque<Pending> m_unlabelled;
    TaskSet m_labelling;
};

} // namespace daloro

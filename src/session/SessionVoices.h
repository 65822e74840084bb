#pragma once

#include "core/AudioSource.h"
#include "core/TaskSet.h"
#include "session/NamedVoicePrint.h"
#include "session/SpeakerCorrection.h"
#include "session/VoiceCandidate.h"
#include "transcript/Segment.h"
#include "transcript/SpeakerKey.h"
#include "voice/SpeakerEmbedding.h"
#include "voice/VoiceLabeler.h"
#include "voice/VoicePrint.h"
#include "voice/VoiceProfile.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace daloro {

class AppSettings;
class TranscriptStore;
class VoiceProfileStore;

// The voice side of the session: it keeps the voice state of the live meeting (the labellers of
// the current run, the prints of speaker clips, the clip audio, the prints learned automatically
// and those saved because the user named a speaker), turns speaker clips into prints, picks the
// best print of a speaker, matches speakers against the account's saved voices, learns from the
// names the user gives and from saved voices deleted during a meeting, and carries out speaker
// corrections with their one-level undo and the "sounds like" candidates.
//
// Owned by the session controller, which calls it at the points of its own flow (start of a run,
// each finished line, each clip, a transcript reset); the views reach it through the controller.
// It connects the store's speakerNamed and the saved voices' deleted signal to itself directly, so
// the reaction to a name has run when the naming returns.
//
// Main thread only. Only the embedding runs elsewhere (on the embedder's worker); the clip and
// warm-up tasks are kept in a TaskSet: a clip task re-checks on its return that this object, the
// meeting and the account it started for are still there, and drops its print otherwise. No operation fails
// towards the user: what goes wrong is logged (category "voice").
class SessionVoices final : public QObject
{
    Q_OBJECT
public:
    using Print = VoicePrint::Print;

    // Most clip audio kept per speaker (8 s).
    static constexpr qsizetype kClipAudio = 128000;
    // A confident match adds the print to the saved voice only this close.
    static constexpr float kLearnDistance = 0.3f;
    // Candidates: listed up to this distance, close at kCloseCandidate or less.
    static constexpr float kCandidateDistance = 0.55f;
    static constexpr float kCloseCandidate = 0.4f;

    struct Services
    {
        TranscriptStore *store = nullptr;
        AppSettings *settings = nullptr;
        VoiceProfileStore *profiles = nullptr;
        std::shared_ptr<SpeakerEmbedding> embedder;
        // The print of each finished line, by line id (kept by the controller).
        const QHash<QUuid, Print> *linePrints = nullptr;
        // Whether a meeting is under way (listening or paused).
        std::function<bool()> meetingRunning;
    };

    explicit SessionVoices(Services services, QObject *parent = nullptr);

    // ---- state ----
    [[nodiscard]] const QHash<AudioSource, std::shared_ptr<VoiceLabeler>> &voiceLabelers() const
    {
        return m_voiceLabelers;
    }
    [[nodiscard]] const std::optional<qint64> &voiceLabelerRun() const { return m_voiceLabelerRun; }
    [[nodiscard]] const QHash<SpeakerKey, Print> &clipVoicePrints() const { return m_clipVoicePrints; }
    [[nodiscard]] const QHash<SpeakerKey, std::vector<float>> &clipAudio() const { return m_clipAudio; }
    [[nodiscard]] const QHash<SpeakerKey, NamedVoicePrint> &learnedVoices() const { return m_learnedVoices; }
    [[nodiscard]] const QHash<SpeakerKey, NamedVoicePrint> &savedVoices() const { return m_savedVoices; }
    [[nodiscard]] const std::optional<SpeakerCorrection> &lastCorrection() const { return m_lastCorrection; }

    // ---- the session's flow ----
    // Loads the voice-print model ahead of the first line; the outcome is the embedder's to log.
    void warmUpEmbedder();
    // A run began: the labellers of the last run go.
    void runBegan(qint64 run);
    // The labeller of a recogniser being built for `source` in the current run.
    std::shared_ptr<VoiceLabeler> makeLabeler(AudioSource source);
    // A recogniser collected a clip of a speaker's voice (10 s, then 20 s).
    void handleSpeakerClip(AudioSource source, const QString &label, std::vector<float> samples);
    // The transcript starts a new meeting: the meeting's prints, clip audio, learned voices and the
    // last correction go; the labellers and the voices saved by naming stay.
    void transcriptReset();

    // ---- recognition ----
    // The best print of a speaker: the run's centroid, else the clip's print, else the newest line
    // print of the speaker.
    [[nodiscard]] std::optional<Print> voicePrint(const SpeakerKey &key) const;
    // Names the speaker (confident match) or suggests a name (tentative match); with consent only.
    void matchSavedVoices(const SpeakerKey &key, const Print &print);

    // ---- corrections ----
    void correctSpeaker(const Segment &segment, const SpeakerCorrection::Outcome &request, bool onlyThisLine);
    void undoLastCorrection();
    void dismissCorrection(const QUuid &id);
    [[nodiscard]] QList<VoiceCandidate> voiceCandidates(const SpeakerKey &key, int limit) const;

Q_SIGNALS:
    void voiceLabelersChanged();
    void clipVoicePrintsChanged();
    void clipAudioChanged();
    void learnedVoicesChanged();
    void savedVoicesChanged();
    void lastCorrectionChanged();

private:
    // ---- recognition ----
    // Files a confidently matched print under the person, once per speaker and run.
    void addToSavedVoice(const SpeakerKey &key, const VoiceComparison &match, const Print &print);
    // Folds the speaker into another speaker of its source and run that has the same name.
    void mergeSameNamedSpeakers(const SpeakerKey &key);

    // ---- learning from names (the store's speakerNamed and the saved voices' deleted signal) ----
    void handleSpeakerNamed(const SpeakerKey &key, const QString &name);
    // Takes back a print recognition filed for this speaker under a name other than `name`.
    void unlearnVoice(const SpeakerKey &key, const QString &name);
    // Saves the speaker's print (and clip) under `name`; with consent only.
    void learnVoice(const SpeakerKey &key, const QString &name);
    void removeVoiceFromOtherNames(const Print &print, const QString &name);
    // During a meeting: unnames the speakers of the deleted saved voices and matches them again.
    void handleSavedVoiceDeleted(const QStringList &names);

    // ---- corrections ----
    void reassignSpeaker(const Segment &segment, const QString &target, bool onlyThisLine);
    std::optional<QString> splitOffNewSpeaker(const Segment &segment);
    std::optional<QString> markNotThem(const SpeakerKey &key);
    [[nodiscard]] SpeakerCorrection::UndoState makeUndoState() const;
    [[nodiscard]] std::optional<int> savedVoiceSampleCount(const QString &name) const;

    [[nodiscard]] bool recognizeVoices() const;
    [[nodiscard]] QString followAliases(AudioSource source, const QString &label) const;
    // The clusterer of the source's labeller while the labellers belong to `run`.
    [[nodiscard]] VoiceClusterer *clusterer(AudioSource source, qint64 run) const;
    void setLastCorrection(std::optional<SpeakerCorrection> correction);
    void setLearnedVoices(QHash<SpeakerKey, NamedVoicePrint> voices);
    void setSavedVoices(QHash<SpeakerKey, NamedVoicePrint> voices);
    [[nodiscard]] QHash<AudioSource, VoiceClusterer> clusterers() const;
    QCoro::Task<void> embedClip(SpeakerKey key, std::vector<float> samples);

    Services m_services;
    QHash<AudioSource, std::shared_ptr<VoiceLabeler>> m_voiceLabelers;
    std::optional<qint64> m_voiceLabelerRun;
    QHash<SpeakerKey, Print> m_clipVoicePrints;
    QHash<SpeakerKey, std::vector<float>> m_clipAudio;
    QHash<SpeakerKey, NamedVoicePrint> m_learnedVoices;
    QHash<SpeakerKey, NamedVoicePrint> m_savedVoices;
    std::optional<SpeakerCorrection> m_lastCorrection;
    // The model's warm-up and the clip embeddings; goes first, cancelling them.
    TaskSet m_tasks;
};

} // namespace daloro

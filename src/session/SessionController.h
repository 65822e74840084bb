#pragma once

#include "audio/AudioCapture.h"
#include "core/AudioSource.h"
#include "core/Clock.h"
#include "core/MeetingLanguage.h"
#include "core/Permissions.h"
#include "core/TaskSet.h"
#include "session/AssistantServices.h"
#include "session/BannerContent.h"
#include "session/DraftTranslator.h"
#include "session/LineRoad.h"
#include "session/LiveMeeting.h"
#include "session/Readiness.h"
#include "session/SessionEngines.h"
#include "session/SessionNotice.h"
#include "session/SessionState.h"
#include "session/SessionTimings.h"
#include "session/SessionVoices.h"
#include "session/SessionWatches.h"
#include "session/TranslationEngine.h"
#include "session/TranslationPackStatus.h"
#include "session/TranslationPacks.h"
#include "speech/FinalUtterance.h"
#include "speech/SpeakerLabeler.h"
#include "speech/SpeechEngine.h"
#include "transcript/ContextPair.h"
#include "transcript/MeetingSummary.h"
#include "transcript/SavedMeeting.h"
#include "transcript/Segment.h"
#include "transcript/SpeakerKey.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace daloro {

class AccountModel;
class AppSettings;
class AskedYouModel;
class AuthStore;
class CatchUpModel;
class ComposerModel;
class SummaryModel;
class Connectivity;
class MeetingArchive;
class SoundServerStatus;
class TranscriptStore;
class VoiceProfileStore;

// Everything the controller works with, owned above it (the application model), which outlives it.
struct SessionServices
{
    // A new capture of a source, not started.
    using CaptureFactory = SessionEngines::CaptureFactory;
    // Plays the short alert and returns at once; a failure is the player's to log.
    using AlertPlayer = std::function<void()>;
    // The voice labeller of a new engine's source, in place of the voice side's (tests).
    using LabelerFactory = SessionEngines::LabelerFactory;
    // Replaces the engines the controller would build (tests); captures are then not built.
    using EngineFactory = SessionEngines::EngineFactory;

    TranscriptStore *store = nullptr;
    AppSettings *settings = nullptr;
    AccountModel *account = nullptr;
    AuthStore *auth = nullptr;
    // None: meetings are not saved.
    MeetingArchive *archive = nullptr;
    // The network watch the recognisers' reconnection back-off sleeps on; none: plain sleeps.
    Connectivity *connectivity = nullptr;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<TranslationEngine> translation;
    // The process's voice-print computer and the account's saved voices. With both, the controller
    // has its voice side (voices()): labellers for the recognisers it builds, speaker clips, saved
    // voice matching, learning from names, corrections. The voice side connects the store's
    // speakerNamed and the saved voices' deleted signal to itself, directly: nothing else connects
    // them to the session.
    std::shared_ptr<SpeakerEmbedding> embedder;
    VoiceProfileStore *voiceProfiles = nullptr;
    CaptureFactory captures;
    // Asked for the microphone on every start that listens to it; none: never asked (granted).
    // Its sound server's status (if it watches one) is a row of the checklist, and a start fails at
    // once while it says that none answers.
    Permissions *permissions = nullptr;
    AlertPlayer playAlert;
    LabelerFactory labelers;
    EngineFactory engineFactory;
    SessionTimings timings;
};

// Drives one listening session at a time: start, pause, resume and stop over one speech engine per
// chosen audio source. It is the one face the views and the application model use, and it owns a
// class for each of the session's other jobs, to which it delegates:
// - SessionEngines builds the speech engine of each source, passes on its reports and starts,
//   pauses, resumes and shuts the engines down together;
// - LineRoad carries every recognised line into the transcript with its instant (on-device) and
//   enhanced (backend) translation, mention and addressed-to-you flags and the alert;
// - SessionWatches autosaves the meeting, stops after a silence, reloads the account's usage;
// - TranslationPacks keeps the instant translator of the language pair and checks, offers and
//   installs its pack;
// - Readiness says what listening needs before it starts;
// - LiveMeeting saves the live meeting, renames it and offers its summary;
// - SessionVoices (with an embedder and saved voices) is the voice side.
//
// Lifecycle operations check their guard once, on entry, report nothing to the caller and leave
// their outcome in `state`, `lastError` and `notice`. From the first moment of a start, pause, resume
// or stop until that transition ends, `isBusy` is true and every other lifecycle operation is
// refused (a second start while the first still checks the translation pack included);
// transitionFinished() is emitted when it ends. An engine that fails while a transition is under
// way is held and handled when the transition ends.
//
// Main thread only. The lifecycle operations are coroutines awaited by their callers, who keep them;
// the work the controller starts by itself (a failure's handling, the stop after a silence) is kept
// in its TaskSet. Every flow holds the controller through a QPointer and re-checks its state after
// each wait, so that one resumed after the controller went ends without touching it.
class SessionController final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString stateText READ stateText NOTIFY stateChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
    Q_PROPERTY(QString lastRefineError READ lastRefineErrorText NOTIFY lastRefineErrorChanged)
    Q_PROPERTY(QString languagePairLabel READ languagePairLabel NOTIFY draftTranslatorChanged)
    Q_PROPERTY(int summaryOffers READ summaryOffers NOTIFY summaryOffersChanged)
    Q_PROPERTY(daloro::SessionVoices *voices READ voices CONSTANT)

public:
    using PackStatus = TranslationPacks::PackStatus;
    using LanguagePair = AssistantServices::LanguagePair;

    explicit SessionController(SessionServices services, QObject *parent = nullptr);
    ~SessionController() override;

    // ---- observable state ----
    [[nodiscard]] const SessionState &state() const { return m_state; }
    [[nodiscard]] QString stateText() const { return m_state.text(); }
    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] const std::optional<QString> &lastError() const { return m_lastError; }
    [[nodiscard]] QString lastErrorText() const { return m_lastError.value_or(QString()); }
    void setLastError(const std::optional<QString> &error);
    [[nodiscard]] const std::optional<QString> &lastRefineError() const { return m_road->lastRefineError(); }
    [[nodiscard]] QString lastRefineErrorText() const { return lastRefineError().value_or(QString()); }
    [[nodiscard]] const std::optional<SessionNotice> &notice() const { return m_notice; }
    void setNotice(const std::optional<SessionNotice> &notice);
    [[nodiscard]] const QSet<AudioSource> &reconnecting() const { return m_engines->reconnecting(); }
    [[nodiscard]] const QSet<AudioSource> &silentSources() const { return m_engines->silentSources(); }
    [[nodiscard]] const PackStatus &translationPackStatus() const { return m_packs->status(); }
    // The pair whose pack download the views offer; none when no download is offered.
    [[nodiscard]] const std::optional<LanguagePair> &translationDownloadOffer() const
    {
        return m_packs->downloadOffer();
    }
    // Whether the pack is being installed (downloadTranslationPack runs), whichever view started it.
    [[nodiscard]] bool translationPackDownloading() const { return m_packs->downloading(); }
    // The Debian package that installs the pack of the translator's pair (for the views to name
    // where it cannot be installed from here); none when the engine knows of none.
    [[nodiscard]] std::optional<QString> translationPackageName() const { return m_packs->packageName(); }
    [[nodiscard]] int summaryOffers() const { return m_meeting->summaryOffers(); }
    [[nodiscard]] const std::shared_ptr<DraftTranslator> &draftTranslator() const
    {
        return m_packs->translator();
    }
    [[nodiscard]] const QHash<QUuid, std::vector<float>> &lineVoicePrints() const
    {
        return m_road->lineVoicePrints();
    }
    // The voice side; none without an embedder and saved voices.
    [[nodiscard]] SessionVoices *voices() const { return m_voices.get(); }
    [[nodiscard]] Clock::Duration lastSpeechAt() const { return m_watches->lastSpeechAt(); }
    [[nodiscard]] int engineCount() const { return m_engines->count(); }

    // Seconds listened in the current (or last) session up to `now` (a wall time of the session's
    // clock); time paused, preparing or stopping does not count.
    [[nodiscard]] double listenedDuration(const QDateTime &now) const;

    // The low-time warning: while listening or paused with 600 s of meeting time left or less.
    [[nodiscard]] std::optional<QString> lowTimeWarning() const;

    // The session banner (BannerContent::rule over the state, the reconnecting and silent sources,
    // the notice, the low-time warning, the account's plan, the archive's unsaved meetings and the
    // sound server); it changes with stateChanged, reconnectingChanged, noticeChanged,
    // silentSourcesChanged, unsavedChanged, soundServerChanged and the account's meChanged.
    [[nodiscard]] std::optional<BannerContent> banner() const;

    // Why the meeting history holds a meeting that is not on disk (its last write failed: a full
    // disk); none while everything is saved.
    [[nodiscard]] std::optional<QString> unsavedReason() const;
    // Writes the unsaved meetings again now; true when everything is saved.
    bool saveUnsaved();

    // ---- lifecycle ----
    QCoro::Task<void> start();
    // Stops listening; the transition ends (isBusy false, transitionFinished) once the meeting it
    // saves is on disk or its write failed.
    QCoro::Task<void> stop();
    QCoro::Task<void> pause();
    QCoro::Task<void> resume();
    // Starts a new, empty meeting; saves the current one first when asked. Touches no engine.
    void resetTranscript(bool saveFirst);

    // ---- translation packs ----
    // "Japanese → English" for the translator's pair.
    [[nodiscard]] QString languagePairLabel() const { return m_packs->pairLabel(); }
    // While idle, replaces the translator when the settings name another pair; then checks the
    // pack of the (possibly new) pair, and has the translator of an installed pair build its
    // session (start its pipeline) ahead of the first line.
    QCoro::Task<void> refreshTranslationPack()
    {
        return m_packs->refresh(m_state.is(SessionState::Kind::idle));
    }
    // Asks the views to offer the current pair's pack download.
    void prepareTranslationDownload() { m_packs->prepareDownload(); }
    // Withdraws the offer ("Not Now" in the view that made it).
    void declineTranslationDownload() { m_packs->withdrawDownloadOffer(); }
    // Installs the offered pack; called only after the user agreed to it in a view. One at a time.
    QCoro::Task<void> downloadTranslationPack() { return m_packs->download(); }

    // ---- readiness ----
    // Changes with the sign-in, the account, the pack, the capture settings and soundServerChanged.
    [[nodiscard]] QList<ReadinessItem> readinessItems() const;
    // Whether the sound server answers (through the permissions); none where it is not watched.
    [[nodiscard]] SoundServerStatus *soundServer() const
    {
        return m_services.permissions ? m_services.permissions->soundServer() : nullptr;
    }

    // ---- the live meeting ----
    // The live meeting as a saved one; none without lines. It keeps the pair its lines were heard
    // in (that of the newest run that gave it a line), not the translator's of now.
    [[nodiscard]] std::optional<SavedMeeting> makeSavedMeeting() const { return m_meeting->saved(); }
    // Writes the live meeting to the archive when saving transcripts is on.
    void saveToArchive() { m_meeting->save(); }
    // Resolves once the archive's writer has nothing under way (the last save is on disk or failed,
    // and unsavedReason() says which).
    QCoro::Task<void> archiveWritten();
    // The summary of the live meeting as last stored.
    [[nodiscard]] std::optional<MeetingSummary> currentMeetingSummary() const { return m_meeting->summary(); }
    // After listening stopped: raises summaryOffers when a summary is worth offering.
    void offerSummary() { m_meeting->offerSummary(); }
    // Drops the summary state of a meeting.
    void forgetSummary(const QUuid &meetingId) { m_meeting->forgetSummary(meetingId); }
    // Gives the live meeting a title (trimmed; a blank one removes it) and saves it.
    void renameMeeting(const QString &title) { m_meeting->rename(title); }

    // ---- the assistant (children of the controller, main thread) ----
    [[nodiscard]] CatchUpModel *catchUp() const { return m_catchUp; }
    [[nodiscard]] AskedYouModel *askedYou() const { return m_askedYou; }
    [[nodiscard]] ComposerModel *composer() const { return m_composer; }
    [[nodiscard]] SummaryModel *summaries() const { return m_summaries; }

Q_SIGNALS:
    void stateChanged();
    void isBusyChanged();
    // A start, pause, resume or stop has ended (isBusy is false again).
    void transitionFinished();
    void lastErrorChanged();
    void lastRefineErrorChanged();
    void noticeChanged();
    void reconnectingChanged();
    void silentSourcesChanged();
    // unsavedReason() changed.
    void unsavedChanged();
    void translationPackStatusChanged();
    void translationDownloadOfferChanged();
    void translationPackDownloadingChanged();
    // The instant translator was replaced (another language pair): languagePairLabel changes with it.
    void draftTranslatorChanged();
    void summaryOffersChanged();
    void lineVoicePrintsChanged();
    // The sound server began or stopped answering.
    void soundServerChanged();

private:
    struct HeldFailure
    {
        AudioSource source;
        SpeechEngineError error;
    };

    void setState(SessionState state);
    void setBusy(bool busy);
    void finishTransition();
    // The failure path of start: engines shut down, the run ended, idle; a backend error is handed
    // to the account (ACCOUNT_DELETED signs out).
    QCoro::Task<void> failStart(std::optional<SpeechEngineError> error);
    // Stop's work once its guard passed: stopping, shutdown, end of run, idle, save, summary offer.
    QCoro::Task<void> stopEngines();
    // Stops the engines as stop() does, ends the transition and reloads the account's usage.
    QCoro::Task<void> stopAndFinish();
    QCoro::Task<void> shutdownEngines();
    QCoro::Task<void> handleEngineError(AudioSource source, SpeechEngineError error);
    QCoro::Task<void> handleHeldFailure();
    // Holds the failure while a transition runs (see engineFailed); true when one runs.
    bool holdFailure(AudioSource source, const SpeechEngineError &error);
    void engineFailed(AudioSource source, const SpeechEngineError &error);
    void accountDeleted(const SpeechEngineError &error);
    // The silence watch found no speech for `minutes`: says so and stops.
    void stopAfterSilence(int minutes);
    // Listening began (after a start or a resume).
    void listeningBegan();

    SessionServices m_services;
    CatchUpModel *m_catchUp = nullptr;
    AskedYouModel *m_askedYou = nullptr;
    ComposerModel *m_composer = nullptr;
    SummaryModel *m_summaries = nullptr;

    SessionState m_state;
    bool m_busy = false;
    double m_listenedBefore = 0;
    std::optional<QDateTime> m_listeningSince;
    std::optional<QString> m_lastError;
    std::optional<SessionNotice> m_notice;
    std::optional<HeldFailure> m_heldFailure;

    std::unique_ptr<TranslationPacks> m_packs;
    std::unique_ptr<LiveMeeting> m_meeting;
    std::unique_ptr<LineRoad> m_road;
    std::unique_ptr<SessionWatches> m_watches;
    // It reads the line road's voice prints and goes first.
    std::unique_ptr<SessionVoices> m_voices;
    // It reports into the line road and the voice side; goes first of the parts (the destructor
    // lets it go before anything else).
    std::unique_ptr<SessionEngines> m_engines;
    // The work the controller starts by itself; goes first of all, cancelling it.
    TaskSet m_tasks;
};

} // namespace daloro

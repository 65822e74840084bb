#pragma once

#include "audio/AudioCapture.h"
#include "core/AudioSource.h"
#include "core/Clock.h"
#include "core/MeetingLanguage.h"
#include "session/AssistantServices.h"
#include "session/BannerContent.h"
#include "session/DraftTranslator.h"
#include "session/SessionNotice.h"
#include "session/SessionState.h"
#include "session/SessionVoices.h"
#include "session/TranslationEngine.h"
#include "session/TranslationPackStatus.h"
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
class Permissions;
class TranscriptStore;
class VoiceProfileStore;

// The periods and limits of a session. Tests shorten nothing: they drive a FakeClock.
struct SessionTimings
{
    std::chrono::milliseconds autosave{std::chrono::seconds(10)};
    std::chrono::milliseconds silenceCheck{std::chrono::seconds(15)};
    std::chrono::milliseconds usageReload{std::chrono::seconds(60)};
    // Between two live translations of one source.
    std::chrono::milliseconds liveTranslationPause{400};
    // The alert sounds at most this often.
    std::chrono::milliseconds alertSpacing{std::chrono::seconds(4)};
    // The enhanced translation of a line races this limit.
    std::chrono::milliseconds refineLimit{std::chrono::seconds(10)};
};

// One row of the checklist shown before listening.
struct ReadinessItem
{
    enum class Status { ready, optional, missing, checking };

    QString id; // "account", "pack" or "audio"
    QString title;
    QString detail;
    Status status = Status::checking;

    bool operator==(const ReadinessItem &) const = default;
};

// Everything the controller works with, owned above it (the application model), which outlives it.
struct SessionServices
{
    // A new capture of a source, not started.
    using CaptureFactory = std::function<std::unique_ptr<AudioCapture>(AudioSource)>;
    // Plays the short alert and returns at once; a failure is the player's to log.
    using AlertPlayer = std::function<void()>;
    // The voice labeller of a new engine's source, in place of the voice side's (tests).
    using LabelerFactory = std::function<std::shared_ptr<SpeakerLabeler>(AudioSource)>;
    // Replaces the engines the controller would build (tests); captures are then not built.
    using EngineFactory = std::function<std::unique_ptr<SpeechEngine>(AudioSource)>;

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
    Permissions *permissions = nullptr;
    AlertPlayer playAlert;
    LabelerFactory labelers;
    EngineFactory engineFactory;
    SessionTimings timings;
};

// Drives one listening session at a time: start, pause, resume and stop over one speech engine per
// chosen audio source; carries every recognised line into the transcript with its instant
// (on-device) and enhanced (backend) translation, mention and addressed-to-you flags and the alert;
// autosaves the meeting, stops after a silence, reloads the account's usage; checks the translation
// pack of the language pair; says what listening needs before it starts.
//
// Lifecycle operations check their guard once, on entry, report nothing to the caller and leave
// their outcome in `state`, `lastError` and `notice`. From the first moment of a start, pause, resume
// or stop until that transition ends, `isBusy` is true and every other lifecycle operation is
// refused (a second start while the first still checks the translation pack included);
// transitionFinished() is emitted when it ends. An engine that fails while a transition is under
// way is held and handled when the transition ends.
//
// Main thread only. The flows are coroutines owned by the controller: every one holds it through a
// QPointer and re-checks its state after each wait; the watch tasks and live-translation loops are
// cancelled by generation numbers (they end at their next check). A line's translations are never
// cancelled: they are written into the line if it is still there when they arrive.
class SessionController final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString stateText READ stateText NOTIFY stateChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
    Q_PROPERTY(QString lastRefineError READ lastRefineErrorText NOTIFY lastRefineErrorChanged)
    Q_PROPERTY(QString languagePairLabel READ languagePairLabel NOTIFY translationPackStatusChanged)
    Q_PROPERTY(int summaryOffers READ summaryOffers NOTIFY summaryOffersChanged)
    Q_PROPERTY(daloro::SessionVoices *voices READ voices CONSTANT)

public:
    using PackStatus = std::optional<TranslationPackStatus>;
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
    [[nodiscard]] const std::optional<QString> &lastRefineError() const { return m_lastRefineError; }
    [[nodiscard]] QString lastRefineErrorText() const { return m_lastRefineError.value_or(QString()); }
    [[nodiscard]] const std::optional<SessionNotice> &notice() const { return m_notice; }
    void setNotice(const std::optional<SessionNotice> &notice);
    [[nodiscard]] const QSet<AudioSource> &reconnecting() const { return m_reconnecting; }
    [[nodiscard]] const QSet<AudioSource> &silentSources() const { return m_silentSources; }
    [[nodiscard]] const PackStatus &translationPackStatus() const { return m_packStatus; }
    // The pair whose pack download the views offer; none when no download is offered.
    [[nodiscard]] const std::optional<LanguagePair> &translationDownloadOffer() const
    {
        return m_downloadOffer;
    }
    [[nodiscard]] int summaryOffers() const { return m_summaryOffers; }
    [[nodiscard]] const std::shared_ptr<DraftTranslator> &draftTranslator() const { return m_translator; }
    [[nodiscard]] const QHash<QUuid, std::vector<float>> &lineVoicePrints() const
    {
        return m_lineVoicePrints;
    }
    // The voice side; none without an embedder and saved voices.
    [[nodiscard]] SessionVoices *voices() const { return m_voices.get(); }
    [[nodiscard]] Clock::Duration lastSpeechAt() const { return m_lastSpeechAt; }
    [[nodiscard]] int engineCount() const { return int(m_engines.size()); }

    // Seconds listened in the current (or last) session up to `now`; time paused, preparing or
    // stopping does not count.
    [[nodiscard]] double listenedDuration(const QDateTime &now) const;

    // The low-time warning: while listening or paused with 600 s of meeting time left or less.
    [[nodiscard]] std::optional<QString> lowTimeWarning() const;

    // The session banner (BannerContent::rule over the state, the reconnecting and silent sources,
    // the notice, the low-time warning and the account's plan); it changes with stateChanged,
    // reconnectingChanged, noticeChanged, silentSourcesChanged and the account's meChanged.
    [[nodiscard]] std::optional<BannerContent> banner() const;

    // ---- lifecycle ----
    QCoro::Task<void> start();
    QCoro::Task<void> stop();
    QCoro::Task<void> pause();
    QCoro::Task<void> resume();
    // Starts a new, empty meeting; saves the current one first when asked. Touches no engine.
    void resetTranscript(bool saveFirst);

    // ---- translation packs ----
    // "Japanese → English" for the translator's pair.
    [[nodiscard]] QString languagePairLabel() const;
    // While idle, replaces the translator when the settings name another pair; then checks the
    // pack of the (possibly new) pair, and has the translator of an installed pair build its
    // session (start its pipeline) ahead of the first line.
    QCoro::Task<void> refreshTranslationPack();
    // Asks the views to offer the current pair's pack download.
    void prepareTranslationDownload();
    // Installs the offered pack; called only after the user agreed to it in a view.
    QCoro::Task<void> downloadTranslationPack();

    // ---- readiness ----
    [[nodiscard]] QList<ReadinessItem> readinessItems() const;

    // ---- the live meeting ----
    // The live meeting as a saved one; none without lines.
    [[nodiscard]] std::optional<SavedMeeting> makeSavedMeeting() const;
    // Writes the live meeting to the archive when saving transcripts is on.
    void saveToArchive();
    // The summary of the live meeting as last stored.
    [[nodiscard]] std::optional<MeetingSummary> currentMeetingSummary() const;
    // After listening stopped: raises summaryOffers when a summary is worth offering.
    void offerSummary();
    // Drops the summary state of a meeting.
    void forgetSummary(const QUuid &meetingId);
    // Gives the live meeting a title (trimmed; a blank one removes it) and saves it.
    void renameMeeting(const QString &title);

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
    void translationPackStatusChanged();
    void translationDownloadOfferChanged();
    void draftTranslatorChanged();
    void summaryOffersChanged();
    void lineVoicePrintsChanged();
    // Internal: a watch or live-translation loop was cancelled or replaced; waiting loops look
    // whether they still hold.
    void watchesChanged();

private:
    struct EngineSlot
    {
        AudioSource source;
        // Declared first so that the engine, which reads the capture, goes before it.
        std::unique_ptr<AudioCapture> capture;
        std::unique_ptr<SpeechEngine> engine;
    };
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
    QCoro::Task<void> shutdownEngines();
    QCoro::Task<void> handleEngineError(AudioSource source, SpeechEngineError error);
    QCoro::Task<void> handleHeldFailure();
    // Holds the failure while a transition runs (see engineFailed); true when one runs.
    bool holdFailure(AudioSource source, const SpeechEngineError &error);
    // The engines as they stand, to walk across waits in which m_engines may change.
    [[nodiscard]] std::vector<SpeechEngine *> enginesNow() const;
    void engineFailed(AudioSource source, const SpeechEngineError &error);
    void setSourceFlag(QSet<AudioSource> &set, void (SessionController::*changed)(), AudioSource source,
                       bool on);
    void connectEngine(SpeechEngine *engine, AudioSource source);
    [[nodiscard]] std::unique_ptr<SpeechEngine> makeEngine(MeetingLanguage language, AudioSource source,
                                                           AudioCapture *capture);
    void accountDeleted(const SpeechEngineError &error);

    // The line road.
    void handleLive(const QString &text, const std::optional<QString> &speaker, AudioSource source);
    void handleFinal(const FinalUtterance &utterance, AudioSource source);
    QCoro::Task<void> liveTranslationLoop(AudioSource source, quint64 generation);
    QCoro::Task<void> instantTranslation(QString piece, AudioSource source, QUuid segmentId);
    void requestEnhancedTranslation(const Segment &line);
    QCoro::Task<void> enhancedTranslation(Segment line, QString label, QList<ContextPair> recent);
    void playAlertSound();
    void setLastRefineError(const std::optional<QString> &error);

    // The watches.
    void startSilenceWatch();
    void startUsageWatch();
    void startAutosave();
    void cancelWatches();
    // Waits `period` on the clock; ends early when the controller goes or `current` stops holding
    // (the loop was cancelled). True when the loop may go on.
    static QCoro::Task<bool> waitForWatch(std::shared_ptr<Clock> clock, std::chrono::milliseconds period,
                                          QPointer<SessionController> self, std::function<bool()> current);
    QCoro::Task<void> autosaveLoop(quint64 generation);
    QCoro::Task<void> silenceWatchLoop(quint64 generation);
    QCoro::Task<void> usageWatchLoop(quint64 generation);

    QCoro::Task<void> checkTranslationPack();
    void setPackStatus(const PackStatus &status);
    void setDownloadOffer(const std::optional<LanguagePair> &offer);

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
    std::optional<QString> m_lastRefineError;
    std::optional<SessionNotice> m_notice;
    QSet<AudioSource> m_reconnecting;
    QSet<AudioSource> m_silentSources;
    PackStatus m_packStatus;
    std::optional<LanguagePair> m_downloadOffer;
    int m_summaryOffers = 0;
    std::shared_ptr<DraftTranslator> m_translator;
    std::vector<EngineSlot> m_engines;
    std::optional<HeldFailure> m_heldFailure;
    QHash<QUuid, std::vector<float>> m_lineVoicePrints;
    QHash<AudioSource, QString> m_pendingLive;
    // The generation of the running live-translation loop of each source.
    QHash<AudioSource, quint64> m_liveLoops;
    Clock::Duration m_lastSpeechAt{};
    std::optional<Clock::Duration> m_lastAlertSound;
    // Bumped to cancel: a watch or loop whose generation is no longer current ends at its next check.
    quint64 m_generation = 0;
    std::optional<quint64> m_silenceWatch;
    std::optional<quint64> m_usageWatch;
    std::optional<quint64> m_autosave;
    // Last: it reads m_lineVoicePrints and goes first.
    std::unique_ptr<SessionVoices> m_voices;
};

} // namespace daloro

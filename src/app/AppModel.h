#pragma once

#include "app/AppServices.h"
#include "core/AppConfig.h"
#include "core/TaskSet.h"
#include "transcript/SavedMeeting.h"
#include "ui/MeetingCommands.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace daloro {

class AccountModel;
class AppSettings;
class AskedYouModel;
class AuthStore;
class CatchUpModel;
class ComposerModel;
class Connectivity;
class MeetingArchive;
class ProfileSync;
class SessionController;
class SubtitlesControl;
class SummaryModel;
class SupabaseAuth;
class TranscriptStore;
class VoicePrintEmbedder;
class VoiceProfileStore;

// The composition root: builds every long-lived model once, in a fixed order, wires the links
// between them, shows the signed-in account's data and turns the user's commands (menus, hot keys,
// the transcript window's controls) into calls on the session, the subtitles and the archive.
// Views are handed its objects and never own them; windows are asked for by raising the two
// request counters, which the window router watches.
//
// Account data: each account's meetings and saved voices live in its own folder (see
// AccountFolders). A change of the signed-in account while the session rests saves the live meeting
// into the account still shown and starts a new one before the next account's data is shown.
// While a transition of the session is under way, or the session listens or is paused, the switch
// waits for the transition to end and for the session to stop (which saves the meeting into the
// account it was recorded for), so that no meeting lands in another account's archive, or in the
// folder-less one where it would be lost. Signing out and deleting the account wait the same way
// before they act, and listening cannot be started while either runs. The assistant's state goes
// with the account shown: the switch closes its cards and cancels its summaries in flight, and
// while a switch waits no catch-up or summary is asked for the old account's lines.
//
// Main thread only. Tasks it starts hold it through a QPointer and check it after every wait.
class AppModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 signInRequests READ signInRequests NOTIFY signInRequestsChanged)
    Q_PROPERTY(qint64 transcriptRequests READ transcriptRequests NOTIFY transcriptRequestsChanged)
    Q_PROPERTY(QString accountId READ accountIdText NOTIFY accountIdChanged)
    Q_PROPERTY(QUuid selectedMeeting READ selectedMeetingId NOTIFY selectedMeetingChanged)
    Q_PROPERTY(QString listeningButtonTitle READ listeningButtonTitle NOTIFY commandsChanged)
    Q_PROPERTY(QString listeningButtonHelp READ listeningButtonHelp NOTIFY commandsChanged)
    Q_PROPERTY(QString listeningMenuTitle READ listeningMenuTitle NOTIFY commandsChanged)
    Q_PROPERTY(bool canToggleListening READ canToggleListening NOTIFY commandsChanged)
    Q_PROPERTY(bool canStopListening READ canStopListening NOTIFY commandsChanged)
    Q_PROPERTY(bool canCatchUp READ canCatchUp NOTIFY commandsChanged)
    Q_PROPERTY(bool canSummarize READ canSummarize NOTIFY commandsChanged)
    Q_PROPERTY(daloro::ReadAloud *readAloud READ readAloud CONSTANT)

public:
    // The settings key of the deleted accounts whose folders are still to be removed.
    static constexpr auto kPendingDeletionsKey = "pendingAccountFolderDeletions";

    // Builds everything (see AppModel.cpp for the order) and shows the restored account's data.
    AppModel(AppConfig config, AppServices services, QObject *parent = nullptr);
    ~AppModel() override;

    // ---- the objects views are handed ----
    [[nodiscard]] AppSettings &settings() const { return *m_settings; }
    [[nodiscard]] AuthStore &auth() const { return *m_authStore; }
    [[nodiscard]] AccountModel &account() const { return *m_account; }
    [[nodiscard]] ProfileSync &profileSync() const { return *m_profileSync; }
    [[nodiscard]] TranscriptStore &store() const { return *m_store; }
    [[nodiscard]] MeetingArchive &archive() const { return *m_archive; }
    [[nodiscard]] VoiceProfileStore &voiceProfiles() const { return *m_voices; }
    [[nodiscard]] Connectivity &connectivity() const { return *m_connectivity; }
    [[nodiscard]] SessionController &session() const { return *m_session; }
    [[nodiscard]] SubtitlesControl &subtitles() const { return *m_subtitles; }
    // The global hot keys its commands are bound to; none when it was given none.
    [[nodiscard]] HotKeys *hotKeys() const { return m_services.hotKeys; }
    [[nodiscard]] const QString &dataRoot() const { return m_dataRoot; }
    // The clock every wait runs on, and the output saved voice clips play through (may be none).
    [[nodiscard]] const std::shared_ptr<Clock> &clock() const { return m_services.clock; }
    [[nodiscard]] const std::shared_ptr<ClipOutput> &clipOutput() const { return m_services.clipOutput; }
    // The capture permissions' seam; none when it was given none.
    [[nodiscard]] Permissions *permissions() const { return m_services.permissions; }
    // The meeting assistant, built with the session and kept by it: the catch-up card, the asked-you
    // card, the reply card and the summaries of the live and saved meetings. They belong to the
    // meeting and the account shown: a new meeting or another account drops their state.
    [[nodiscard]] CatchUpModel &catchUp() const;
    [[nodiscard]] AskedYouModel &askedYou() const;
    [[nodiscard]] ComposerModel &composer() const;
    [[nodiscard]] SummaryModel &summaries() const;
    // Reads the reply card's reply aloud; stops whenever the card's reply changes or goes.
    [[nodiscard]] ReadAloud *readAloud() const { return m_readAloud.get(); }

    // ---- window requests ----
    [[nodiscard]] qint64 signInRequests() const { return m_signInRequests; }
    [[nodiscard]] qint64 transcriptRequests() const { return m_transcriptRequests; }
    void requestSignIn();
    void requestTranscript();

    // ---- the shown account ----
    [[nodiscard]] const std::optional<QString> &accountId() const { return m_accountId; }
    [[nodiscard]] QString accountIdText() const { return m_accountId.value_or(QString()); }
    // Shows the data of account `id` (none: nobody's): settings, archive, saved voices, pruning.
    void useAccount(const std::optional<QString> &id);
    // The signed-in account changed (the account model's accountChanged).
    void accountChanged(const std::optional<QString> &id);
    // Whether an account switch waits: for the session to stop, or for the person's answer about
    // saved voices it would drop. Meanwhile the data shown is the old account's: nothing starts.
    [[nodiscard]] bool isSwitchingAccount() const { return m_switchPending || m_switchHeld; }
    // Deletes the account at the backend, then its folder and its scoped settings. True when the
    // backend deleted it; on false nothing local is touched.
    QCoro::Task<bool> deleteAccount();
    // Stops listening, then signs out. The returned task may be dropped.
    // Signing out drops the account's saved voices from memory, so voices the disk could not take
    // (a full disk) would be lost: unless `dropUnsavedVoices`, they are written once more, and while
    // that fails the sign-out does not happen (nor does listening stop): heldSignOut() says why, for
    // the person to answer with another signOut() (the same try, or dropping them) or keepSignedIn();
    // once the voices are written meanwhile (the store's own retry), it goes on by itself. Asked
    // again while it waits, it says so again (heldSignOutChanged), for the question to come forward.
    // A switch the sign-in store made by itself (the session expired, the account was deleted
    // elsewhere) waits the same way before it drops them, with no account to keep
    // (isSwitchHeld()); signOut() answers it too: it shows the account asked for last.
    QCoro::Task<void> signOut(bool dropUnsavedVoices = false);
    // Why the sign-out or switch waits: the saved voices' unsaved reason; none while none waits.
    [[nodiscard]] const std::optional<QString> &heldSignOut() const { return m_heldSignOut; }
    // Whether what waits is a switch the sign-in store made already (signed out: nothing to keep).
    [[nodiscard]] bool isSwitchHeld() const { return m_switchHeld; }
    // The person keeps the account: the waiting sign-out is let go. Nothing while a switch waits.
    void keepSignedIn();

    // The application came to the front.
    void applicationBecameActive();

    // ---- listening commands ----
    void toggleListening();
    void startListening();
    void stopListening();
    void toggleSubtitles();
    void toggleCatchUp();
    // The quit path: waits for a transition, stops a session that listens or is paused (which saves
    // the meeting), otherwise saves the live meeting, and returns once that save is on disk or
    // failed (the session's unsavedReason says which); the settings and the saved voices are
    // written again on the way. The program ends once it returns.
    QCoro::Task<void> prepareToQuit();
    // Whether quitting should ask first (the session listens or is paused).
    [[nodiscard]] bool quitNeedsConfirmation() const;

    [[nodiscard]] QString listeningButtonTitle() const;
    [[nodiscard]] QString listeningButtonHelp() const;
    [[nodiscard]] QString listeningMenuTitle() const;
    [[nodiscard]] bool canToggleListening() const;
    [[nodiscard]] bool canStopListening() const;
    [[nodiscard]] bool canCatchUp() const;
    [[nodiscard]] bool canSummarize() const;
    void summarize();

    // ---- meetings ----
    [[nodiscard]] const std::optional<QUuid> &selectedMeeting() const { return m_selectedMeeting; }
    [[nodiscard]] QUuid selectedMeetingId() const { return m_selectedMeeting.value_or(QUuid()); }
    void selectMeeting(const std::optional<QUuid> &id);
    [[nodiscard]] std::optional<SavedMeeting> selectedSavedMeeting() const;
    void renameMeeting(const QUuid &id, const QString &title);
    void deleteMeeting(const QUuid &id);
    // Whether deleteMeeting(id) would delete: any meeting but the live one's copy while a meeting
    // is recorded or the session is between two states. The views offer Delete by this rule.
    [[nodiscard]] bool canDeleteMeeting(const QUuid &id) const;
    // Deletes many meetings as deleteMeeting() does, the archive changing once (Delete All). The
    // live meeting's copy is spared while it cannot be deleted; returns whether it was.
    bool deleteMeetings(const QList<QUuid> &ids);
    // Toggles the bookmark of line `index` of a saved meeting.
    void updateSavedMeeting(const QUuid &id, qsizetype index);
    // The meeting operations above, for the meeting views (the sidebar, the history window).
    [[nodiscard]] MeetingCommands meetingCommands();

    // A link of the "daloro" scheme, handed to the sign-in store.
    void handleUrl(const QUrl &url);

Q_SIGNALS:
    void signInRequestsChanged();
    void transcriptRequestsChanged();
    void accountIdChanged();
    void selectedMeetingChanged();
    // The held sign-out changed, or was asked for again (its question comes to the front).
    void heldSignOutChanged();
    // A value the listening and meeting controls show may have changed.
    void commandsChanged();

private:
    void wire();
    // Hands the subtitles the hot keys this program holds, for their tooltips.
    void showHotKeys();
    void setAccountId(const std::optional<QString> &id);
    void setSelectedMeeting(const std::optional<QUuid> &id);
    // Holds the sign-out (or, `switchHeld`, the switch) for the saved voices' unsaved reason, and
    // asks: heldSignOutChanged also when it held already. releaseHeldSignOut() lets it go.
    void holdForVoices(bool switchHeld);
    void releaseHeldSignOut();
    // Holds the sign-out while the saved voices cannot be written (one more try first); true then.
    bool holdSignOutForVoices();
    // The saved voices were written, or failed, since: a sign-out or switch that waits goes on.
    void voicesUnsavedChanged();
    // Goes on with the switch that waits for the saved voices: written first, or dropped.
    void resumeHeldSwitch(bool dropUnsavedVoices);
    // Saves the live meeting into the account shown, starts a new one and shows `id`'s data.
    void switchTo(const std::optional<QString> &id);
    QCoro::Task<void> switchWhenStill();
    // After the application became active: a pending e-mail change may have been confirmed in the
    // browser meanwhile, and the account's usage may have moved on another computer.
    QCoro::Task<void> refreshAccount();
    // Resolves once no transition of the session is under way and it neither listens nor is
    // paused (stopping it when it does); false when the model went meanwhile.
    QCoro::Task<bool> settleSession();
    [[nodiscard]] bool isSignedIn() const;
    [[nodiscard]] bool sessionRests() const;
    [[nodiscard]] bool hasLiveLines() const;
    // Deleted accounts whose folders could not be removed: kept in the settings, retried at start.
    [[nodiscard]] QStringList pendingDeletions() const;
    void setPendingDeletions(const QStringList &ids);
    void removeDeletedAccountFolder(const QString &id);
    void retryPendingDeletions(const std::optional<QString> &shownId);

    const AppConfig m_config;
    AppServices m_services;
    QString m_dataRoot;
    AppServices::FolderRemover m_removeFolder;

    // In construction order; destroyed in the reverse.
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<SupabaseAuth> m_authClient;
    std::unique_ptr<AuthStore> m_authStore;
    std::unique_ptr<AccountModel> m_account;
    std::unique_ptr<ProfileSync> m_profileSync;
    std::unique_ptr<TranscriptStore> m_store;
    std::unique_ptr<MeetingArchive> m_archive;
    std::unique_ptr<VoiceProfileStore> m_voices;
    std::shared_ptr<VoicePrintEmbedder> m_embedder;
    // Saved voices of an older model being re-made from their clips (the newest account's).
    QCoro::Task<int> m_voiceUpgrade;
    std::unique_ptr<Connectivity> m_connectivity;
    std::unique_ptr<SessionController> m_session;
    std::unique_ptr<ReadAloud> m_readAloud;
    std::unique_ptr<SubtitlesControl> m_subtitles;
    // The work started by a command or an event and awaited by nobody (the session's transitions,
    // account loads, a waiting account switch, a link's handling); goes first, cancelling it.
    TaskSet m_tasks;

    qint64 m_signInRequests = 0;
    qint64 m_transcriptRequests = 0;
    std::optional<QString> m_accountId;
    std::optional<QUuid> m_selectedMeeting;
    // The newest account asked for while a switch waits for the session.
    std::optional<QString> m_requestedAccount;
    bool m_switchPending = false;
    // Sign-outs and deletions under way; listening cannot start meanwhile.
    int m_accountActions = 0;
    std::optional<QString> m_heldSignOut;
    bool m_switchHeld = false;
    // The next switch lets saved voices the disk could not take go (the person said so, or the
    // account is being deleted with its folder).
    bool m_dropVoicesAtSwitch = false;
    // This model's deletion of the account awaits the backend.
    bool m_deletingAccount = false;
};

} // namespace daloro

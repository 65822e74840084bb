#pragma once

#include "core/AudioSource.h"
#include "core/Clock.h"
#include "core/TaskSet.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace daloro {

class AccountModel;
class AppSettings;
class CorrectionToastModel;
class AuthStore;
class HotKeys;
class InstallOfferModel;
class LanguageMenuModel;
class ReadAloud;
class ReplyBoxModel;
class SaveDialogs;
class StatusBarModel;
class TranscriptControls;
class WindowCommands;
class MeetingArchive;
class Permissions;
class ReadinessModel;
class SessionBannerModel;
class TranscriptHistory;
class TranscriptLines;
class ProfileSync;
class SessionController;
class SetupSheetPresenter;
class TranscriptStore;
class VoiceProfileStore;

// What the transcript window is built over: the models the application model owns (they outlive
// the window) and the application model's commands, handed in as calls so that the views need not
// know the composition root.
struct TranscriptWindowServices
{
    TranscriptStore *store = nullptr;
    SessionController *session = nullptr;
    AppSettings *settings = nullptr;
    AuthStore *auth = nullptr;
    AccountModel *account = nullptr;
    ProfileSync *profileSync = nullptr;
    MeetingArchive *archive = nullptr;
    // The hot keys the program holds (for the hints); none: no hints.
    HotKeys *hotKeys = nullptr;
    // The capture permissions' seam (the banner's sound-settings button, the setup sheet's audio
    // step); none: the button does nothing and the setup sheet has no content.
    Permissions *permissions = nullptr;
    // The saved voices the naming popover offers; none: no saved people to pick.
    VoiceProfileStore *voiceProfiles = nullptr;
    // The highlight of a revealed line ends on it.
    std::shared_ptr<Clock> clock;
    // The application model's listening commands.
    std::function<void()> startListening;
    std::function<void()> toggleListening;
    // Shows a saved meeting in the window, or (none) the live one.
    std::function<void(const std::optional<QUuid> &)> selectMeeting;
    // Opens the sign-in window and the settings window (on its account page).
    std::function<void()> openSignIn;
    std::function<void()> openSettings;

    // ---- the transcript controls: menu bar, toolbar, language menu, reply box, status bar ----
    // The application's commands; none: the window shows none of these controls.
    WindowCommands *commands = nullptr;
    // Where an export asks for its file.
    std::shared_ptr<SaveDialogs> saveDialogs;
    // The reply card's reading aloud; none: not offered.
    ReadAloud *readAloud = nullptr;
    // The program's version and build, for "About Tovi?" and the support mail; empty when unknown.
    QString version;
    QString build;

    // The width the meeting sidebar starts at: the one the person last dragged it to while the
    // program runs (the owner keeps it across the window's openings; nothing saves it).
    double sidebarWidth = 260;
};

// The transcript window's own state and its window-wide behaviour, over the live meeting: the
// search text and the bookmarks-only filter, the tab of the live meeting, the line to scroll to and
// the one highlighted, the toolbar's compact form, the new-meeting flow with its confirmation, the
// first-run setup sheet and the translation pack checks when the window opens and when the
// languages change. The window's QML binds to it and its parts; tests drive it without a window.
//
// Main thread. Made when the window opens and let go after it closes; every model it reads
// outlives it. The tasks it starts are kept in its TaskSet and re-check it after each wait.
class TranscriptViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the window router")
    Q_PROPERTY(QString windowTitle READ windowTitle CONSTANT)
    Q_PROPERTY(bool hasLines READ hasLines NOTIFY hasLinesChanged)
    Q_PROPERTY(bool onDeviceOnly READ onDeviceOnly NOTIFY onDeviceOnlyChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool bookmarksOnly READ bookmarksOnly WRITE setBookmarksOnly NOTIFY bookmarksOnlyChanged)
    Q_PROPERTY(daloro::TranscriptViewModel::MeetingTab tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(QString lineToShow READ lineToShowText NOTIFY lineToShowChanged)
    Q_PROPERTY(QString highlightedLine READ highlightedLineText NOTIFY highlightedLineChanged)
    Q_PROPERTY(bool compactBar READ compactBar NOTIFY compactBarChanged)
    // The sidebar's width as the person last dragged it, within its least and greatest width; the
    // window shows it narrower while it leaves the detail column less than that column's least.
    Q_PROPERTY(double sidebarWidth READ sidebarWidth WRITE setSidebarWidth NOTIFY sidebarWidthChanged)
    Q_PROPERTY(double sidebarWidthMinimum READ sidebarWidthMinimum CONSTANT)
    Q_PROPERTY(double sidebarWidthMaximum READ sidebarWidthMaximum CONSTANT)
    Q_PROPERTY(bool confirmingNewMeeting READ confirmingNewMeeting NOTIFY confirmingNewMeetingChanged)
    Q_PROPERTY(QString newMeetingMessage READ newMeetingMessage NOTIFY confirmingNewMeetingChanged)
    Q_PROPERTY(daloro::SetupSheetPresenter *setupSheet READ setupSheet CONSTANT)
    Q_PROPERTY(daloro::TranscriptLines *lines READ lines CONSTANT)
    Q_PROPERTY(daloro::ReadinessModel *readiness READ readiness CONSTANT)
    Q_PROPERTY(daloro::SessionBannerModel *banner READ banner CONSTANT)
    Q_PROPERTY(daloro::InstallOfferModel *installOffer READ installOffer CONSTANT)
    // Incremented to ask the reply composer to take the keyboard focus.
    Q_PROPERTY(int composerFocusRequests READ composerFocusRequests NOTIFY composerFocusRequestsChanged)
    // The faces of the lines' texts (LanguageFont): the meeting language's for what was said, the
    // target language's for translations; empty for the view's own face.
    Q_PROPERTY(QString originalFontFamily READ originalFontFamily NOTIFY languagesChanged)
    Q_PROPERTY(QString translationFontFamily READ translationFontFamily NOTIFY languagesChanged)
    // The models, for the parts of the window that other views fill (toolbar, sidebar, composer).
    Q_PROPERTY(QObject *store READ storeObject CONSTANT)
    Q_PROPERTY(QObject *session READ sessionObject CONSTANT)
    Q_PROPERTY(QObject *settings READ settingsObject CONSTANT)
    Q_PROPERTY(QObject *account READ accountObject CONSTANT)
    Q_PROPERTY(QObject *profileSync READ profileSyncObject CONSTANT)
    Q_PROPERTY(QObject *archive READ archiveObject CONSTANT)
    Q_PROPERTY(QObject *hotKeys READ hotKeysObject CONSTANT)
    // ---- who is speaking: the naming popover's models and the correction toast ----
    // The session's voice side (SessionVoices) and the saved voices; either may be null (a session
    // without voice recognition). The toast exists only with a voice side.
    Q_PROPERTY(QObject *voices READ voicesObject CONSTANT)
    Q_PROPERTY(QObject *voiceProfiles READ voiceProfilesObject CONSTANT)
    Q_PROPERTY(daloro::CorrectionToastModel *correctionToast READ correctionToast CONSTANT)
    Q_MOC_INCLUDE("ui/CorrectionToastModel.h")
    // ---- meeting history: the sidebar, the saved meeting's page, the live title and summary ----
    // None until the program gives it (setHistory): the window then shows no history.
    Q_PROPERTY(daloro::TranscriptHistory *history READ history NOTIFY historyChanged)
    // ---- the transcript controls (all none when the window was given no commands) ----
    Q_PROPERTY(daloro::TranscriptControls *controls READ controls CONSTANT)
    Q_PROPERTY(daloro::StatusBarModel *statusBar READ statusBar CONSTANT)
    Q_PROPERTY(daloro::LanguageMenuModel *languageMenu READ languageMenu CONSTANT)
    Q_PROPERTY(daloro::ReplyBoxModel *replyBox READ replyBox CONSTANT)

public:
    enum class MeetingTab { Transcript, Summary };
    Q_ENUM(MeetingTab)

    // The detail column is compact below this width (exactly this width is not).
    static constexpr double kCompactBelow = 860;
    // The meeting sidebar's least and greatest width.
    static constexpr double kSidebarMinimum = 220;
    static constexpr double kSidebarMaximum = 340;
    // How long a line shown from elsewhere (a summary's link) stays highlighted.
    static constexpr std::chrono::milliseconds kHighlightFor{2500};

    explicit TranscriptViewModel(TranscriptWindowServices services, QObject *parent = nullptr);
    ~TranscriptViewModel() override;

    [[nodiscard]] const TranscriptWindowServices &services() const { return m_services; }

    // The product's name, shown as it is in every language.
    [[nodiscard]] static QString windowTitle() { return QStringLiteral("Tovi?"); }
    // The live meeting has finished lines (the tab picker and the Summary tab exist).
    [[nodiscard]] bool hasLines() const;
    [[nodiscard]] bool onDeviceOnly() const;

    [[nodiscard]] const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    [[nodiscard]] bool bookmarksOnly() const { return m_bookmarksOnly; }
    void setBookmarksOnly(bool on);
    [[nodiscard]] MeetingTab tab() const { return m_tab; }
    void setTab(MeetingTab tab);
    [[nodiscard]] const std::optional<QUuid> &lineToShow() const { return m_lineToShow; }
    [[nodiscard]] QString lineToShowText() const;
    [[nodiscard]] const std::optional<QUuid> &highlightedLine() const { return m_highlightedLine; }
    [[nodiscard]] QString highlightedLineText() const;
    [[nodiscard]] bool compactBar() const { return m_compactBar; }
    // The laid-out width of the detail column.
    Q_INVOKABLE void setDetailWidth(double width);
    [[nodiscard]] double sidebarWidth() const { return m_sidebarWidth; }
    [[nodiscard]] static double sidebarWidthMinimum() { return kSidebarMinimum; }
    [[nodiscard]] static double sidebarWidthMaximum() { return kSidebarMaximum; }
    void setSidebarWidth(double width);
    [[nodiscard]] bool confirmingNewMeeting() const { return m_confirmingNewMeeting; }
    [[nodiscard]] QString newMeetingMessage() const;
    [[nodiscard]] SetupSheetPresenter *setupSheet() const { return m_setupSheet.get(); }
    [[nodiscard]] TranscriptLines *lines() const { return m_lines.get(); }
    [[nodiscard]] ReadinessModel *readiness() const { return m_readiness.get(); }
    [[nodiscard]] SessionBannerModel *banner() const { return m_banner.get(); }
    [[nodiscard]] InstallOfferModel *installOffer() const { return m_installOffer.get(); }
    [[nodiscard]] int composerFocusRequests() const { return m_composerFocusRequests; }
    [[nodiscard]] QString originalFontFamily() const;
    [[nodiscard]] QString translationFontFamily() const;

    [[nodiscard]] QObject *storeObject() const;
    [[nodiscard]] QObject *sessionObject() const;
    [[nodiscard]] QObject *settingsObject() const;
    [[nodiscard]] QObject *accountObject() const;
    [[nodiscard]] QObject *profileSyncObject() const;
    [[nodiscard]] QObject *archiveObject() const;
    [[nodiscard]] QObject *hotKeysObject() const;

    // ---- who is speaking ----
    [[nodiscard]] QObject *voicesObject() const;
    [[nodiscard]] QObject *voiceProfilesObject() const;
    [[nodiscard]] CorrectionToastModel *correctionToast() const { return m_correctionToast.get(); }
    // The recognition hint's "Not <name>": every line of that line's speaker goes to a new speaker.
    // Nothing for a line that left the transcript or has no speaker, or without a voice side.
    Q_INVOKABLE void rejectRecognition(const QString &lineId);
    // ---- meeting history ----
    [[nodiscard]] TranscriptHistory *history() const { return m_history.get(); }
    void setHistory(std::unique_ptr<TranscriptHistory> history);
    // ---- the transcript controls ----
    [[nodiscard]] TranscriptControls *controls() const { return m_controls.get(); }
    [[nodiscard]] StatusBarModel *statusBar() const { return m_statusBar.get(); }
    [[nodiscard]] LanguageMenuModel *languageMenu() const { return m_languageMenu.get(); }
    [[nodiscard]] ReplyBoxModel *replyBox() const { return m_replyBox.get(); }

    // ---- the new meeting ----
    // Asks first when the live meeting has lines and listening is on or saving is off; otherwise
    // shows the live meeting and starts a new one (the current one saved first).
    Q_INVOKABLE void startNewMeeting();
    // The confirmation's answers.
    Q_INVOKABLE void confirmNewMeeting();
    Q_INVOKABLE void cancelNewMeeting();

    // ---- listening ----
    Q_INVOKABLE void startListening();
    Q_INVOKABLE void toggleListening();

    // ---- lines ----
    // Shows line `index` of the live meeting (a summary's link): clears the filter, shows the
    // Transcript tab, asks the list to scroll to it and highlights it for a moment. Nothing for an
    // index outside the lines.
    Q_INVOKABLE void showLine(int index);
    // Opens the reply composer, at a line when given one (-1: none).
    Q_INVOKABLE void draftReply(int index = -1);
    // The list scrolled to lineToShow (or could not): the request is done.
    Q_INVOKABLE void lineShown();

Q_SIGNALS:
    void hasLinesChanged();
    void onDeviceOnlyChanged();
    void queryChanged();
    void bookmarksOnlyChanged();
    void tabChanged();
    void lineToShowChanged();
    void highlightedLineChanged();
    void compactBarChanged();
    void sidebarWidthChanged();
    void confirmingNewMeetingChanged();
    void composerFocusRequestsChanged();
    void languagesChanged();
    void historyChanged();

private:
    void setConfirmingNewMeeting(bool on);
    void setLineToShow(const std::optional<QUuid> &id);
    void setHighlightedLine(const std::optional<QUuid> &id);
    // Shows the live meeting and starts a new one, once no transition of the session runs.
    void resetWhenStill();
    QCoro::Task<void> refreshPack();

    TranscriptWindowServices m_services;
    std::unique_ptr<SetupSheetPresenter> m_setupSheet;
    std::unique_ptr<TranscriptLines> m_lines;
    std::unique_ptr<ReadinessModel> m_readiness;
    std::unique_ptr<SessionBannerModel> m_banner;
    std::unique_ptr<InstallOfferModel> m_installOffer;
    std::unique_ptr<CorrectionToastModel> m_correctionToast;
    int m_composerFocusRequests = 0;
    QString m_query;
    bool m_bookmarksOnly = false;
    MeetingTab m_tab = MeetingTab::Transcript;
    std::optional<QUuid> m_lineToShow;
    std::optional<QUuid> m_highlightedLine;
    bool m_compactBar = false;
    double m_sidebarWidth = 260;
    bool m_confirmingNewMeeting = false;
    // A new meeting asked for while a transition ran: made when it ends.
    bool m_resetPending = false;
    bool m_hadLines = false;
    std::unique_ptr<TranscriptHistory> m_history;
    // ---- the transcript controls ----
    std::unique_ptr<TranscriptControls> m_controls;
    std::unique_ptr<StatusBarModel> m_statusBar;
    std::unique_ptr<LanguageMenuModel> m_languageMenu;
    std::unique_ptr<ReplyBoxModel> m_replyBox;
    TaskSet m_tasks;
};

} // namespace daloro

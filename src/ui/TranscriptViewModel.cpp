/*
 * Keeps the state behind the transcript window and turns changes in the session, the store and the
 * settings into signals that views can bind to. The constructor builds the part models from the
 * handed-in services and makes the connections; from then on signals and view calls drive the
 * object. Setters compare before they store, so a signal means a real change, and the two filter
 * setters reach the line list through their own signals. A new meeting goes from startNewMeeting,
 * sometimes by way of confirmNewMeeting, to resetWhenStill, which acts at once or leaves a flag
 * for the end of the session's transition.
 */
#include "ui/TranscriptViewModel.h"

#include "auth/AuthStore.h"
#include "backend/AccountModel.h"
#include "backend/ProfileSync.h"
#include "core/AppSettings.h"
#include "core/HotKeys.h"
#include "core/Permissions.h"
#include "session/SessionController.h"
#include "session/SessionVoices.h"
#include "session/SummaryModel.h"
#include "transcript/MeetingArchive.h"
#include "transcript/TranscriptStore.h"
#include "ui/CorrectionToastModel.h"
#include "ui/InstallOfferModel.h"
#include "ui/LanguageFont.h"
#include "ui/LanguageMenuModel.h"
#include "ui/ReadinessModel.h"
#include "ui/ReplyBoxModel.h"
#include "ui/SessionBannerModel.h"
#include "ui/SetupSheetPresenter.h"
#include "ui/StatusBarModel.h"
#include "ui/TranscriptControls.h"
#include "ui/TranscriptHistory.h"
#include "ui/TranscriptLines.h"
#include "voice/VoiceProfileStore.h"

#include <algorithm>

namespace daloro {

// The store, session, settings, auth and account must not be null, since they are dereferenced
// here. The header declares m_services first, so it is filled before the part models that read it;
// `services` itself has been moved from by then. The sidebar's starting width is clamped like a
// dragged one: 500 becomes 340.
TranscriptViewModel::TranscriptViewModel(TranscriptWindowServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_setupSheet(std::make_unique<SetupSheetPresenter>(*m_services.settings, *m_services.auth,
                                                         *m_services.account, m_services.profileSync,
                                                         m_services.permissions))
    , m_lines(std::make_unique<TranscriptLines>(*m_services.store))
    , m_readiness(
          std::make_unique<ReadinessModel>(*m_services.session, *m_services.settings, *m_services.auth,
                                           *m_services.account, m_services.hotKeys,
                                           ReadinessModel::Actions{.start = m_services.toggleListening,
                                                                   .openSignIn = m_services.openSignIn,
                                                                   .openSettings = m_services.openSettings}))
    , m_banner(std::make_unique<SessionBannerModel>(
          *m_services.session, m_services.account,
          SessionBannerModel::Actions{.restart = m_services.startListening,
                                      .openSoundSettings = [permissions = m_services.permissions](
                                                               AudioSource source) -> std::optional<QString> {
                                          // The lambda holds only the permissions pointer, not
                                          // this object. Without permissions it answers nullopt.
                                          if (!permissions)
                                              return std::nullopt;
                                          return permissions->openSettings(source);
                                      },
                                      .openSettings = m_services.openSettings}))
    , m_installOffer(std::make_unique<InstallOfferModel>(*m_services.session))
    , m_correctionToast(m_services.session->voices() ? std::make_unique<CorrectionToastModel>(
                                                           m_services.session->voices(), m_services.clock)
                                                     : nullptr)
    , m_sidebarWidth(std::clamp(m_services.sidebarWidth, kSidebarMinimum, kSidebarMaximum))
{
    SessionController &session = *m_services.session;
    TranscriptStore &store = *m_services.store;

    // The tab follows what happens to the live meeting (changes only, never at opening): an offered
    // or loading summary shows the Summary tab; a new meeting and listening show the Transcript.
    connect(&session, &SessionController::summaryOffersChanged, this,
            [this] { setTab(MeetingTab::Summary); });
    // A session may come without summaries; the lambda below fetches them again unchecked, so it
    // may be used only inside this branch.
    if (SummaryModel *summaries = session.summaries()) {
        const auto loading = [this] {
            const auto entry = m_services.session->summaries()->entry(m_services.store->meetingId());
            return entry && entry->kind == SummaryState::Kind::loading;
        };
        // Starts from the present state, so a summary already loading when the window opens does
        // not move the tab. The flag is shared because the lambda has to remember it from one
        // signal to the next.
        auto wasLoading = std::make_shared<bool>(loading());
        connect(summaries, &SummaryModel::summariesChanged, this, [this, loading, wasLoading] {
            const bool now = loading();
            // Acts on the step from not loading to loading only. Further changes during one load
            // leave alone a tab the person has picked meanwhile.
            if (now && !*wasLoading)
                setTab(MeetingTab::Summary);
            *wasLoading = now;
        });
    }
    connect(&store, &TranscriptStore::meetingIdChanged, this, [this] { setTab(MeetingTab::Transcript); });
    // The same edge test as for summaries: a window opened while listening sees no change, and a
    // state change that stays in listening does not pull the tab back.
    auto wasListening = std::make_shared<bool>(session.state().is(SessionState::Kind::listening));
    connect(&session, &SessionController::stateChanged, this, [this, wasListening] {
        const bool now = m_services.session->state().is(SessionState::Kind::listening);
        if (now && !*wasListening)
            setTab(MeetingTab::Transcript);
        *wasListening = now;
    });

    // A New Meeting that waits for a transition acts once it has ended, on the state it ended in.
    connect(&session, &SessionController::transitionFinished, this, [this] {
        // The flag is cleared before the call, because resetWhenStill sets it again if the session
        // is busy once more. Clearing it afterwards would lose that request.
        if (std::exchange(m_resetPending, false))
            resetWhenStill();
    });

    // Taken before the connections are made, so that the first change is measured against what the
    // window opened with.
    m_hadLines = hasLines();
    const auto linesMayHaveChanged = [this] {
        // Signals only when the transcript goes from empty to not empty or back: from 0 to 1 line
        // it emits, from 1 to 2 it does not.
        if (hasLines() != std::exchange(m_hadLines, hasLines()))
            Q_EMIT hasLinesChanged();
    };
    connect(&store, &QAbstractItemModel::rowsInserted, this, linesMayHaveChanged);
    connect(&store, &QAbstractItemModel::rowsRemoved, this, linesMayHaveChanged);
    connect(&store, &QAbstractItemModel::modelReset, this, linesMayHaveChanged);
    connect(m_services.settings, &AppSettings::onDeviceOnlyChanged, this,
            &TranscriptViewModel::onDeviceOnlyChanged);

    // Both filter values are handed over whichever one changed, so the line list has the search
    // text and the bookmark switch together.
    connect(this, &TranscriptViewModel::queryChanged, this,
            [this] { m_lines->setFilter(m_query, m_bookmarksOnly); });
    connect(this, &TranscriptViewModel::bookmarksOnlyChanged, this,
            [this] { m_lines->setFilter(m_query, m_bookmarksOnly); });
    // Both signals have the same member pointer type, which lets one loop connect them. Either one
    // makes the view read both font families again.
    for (auto signal : {&AppSettings::sourceLanguageChanged, &AppSettings::targetLanguageChanged})
        connect(m_services.settings, signal, this, &TranscriptViewModel::languagesChanged);

    // The pack of the pair is checked when the window opens and after each change of a language
    // (a swap of both checks twice, one after the other).
    m_tasks.add(refreshPack());
    // The task goes into m_tasks, like the one at opening, so that a check in progress is held by
    // this object and not dropped on return.
    connect(m_services.settings, &AppSettings::sourceLanguageChanged, this,
            [this] { m_tasks.add(refreshPack()); });
    connect(m_services.settings, &AppSettings::targetLanguageChanged, this,
            [this] { m_tasks.add(refreshPack()); });

    // ---- the transcript controls: they go with the window, over the models that outlive it ----
    if (m_services.commands) {
        m_controls =
            std::make_unique<TranscriptControls>(session, *m_services.settings, store, *m_services.commands,
                                                 m_services.saveDialogs, m_services.clock);
        m_controls->setVersion(m_services.version, m_services.build);
        m_statusBar = std::make_unique<StatusBarModel>(session, *m_services.auth, m_services.account);
        m_languageMenu = std::make_unique<LanguageMenuModel>(*m_services.settings);
        // The reply box needs a composer as well as the commands, so it can be null while the
        // other controls exist.
        if (ComposerModel *composer = session.composer())
            m_replyBox = std::make_unique<ReplyBoxModel>(*composer, *m_services.settings,
                                                         m_services.readAloud, m_services.clock);
    }
}

// Defined here because the header only forward declares the models, and unique_ptr needs their
// full types to delete them. Members go in reverse order of declaration, so m_tasks, declared
// last, goes before the models.
TranscriptViewModel::~TranscriptViewModel() = default;

// Nothing of this object is read after the wait; keep it so, as the window may have closed by
// then.
QCoro::Task<void> TranscriptViewModel::refreshPack()
{
    // The controller's own task: it outlives this window when the window closes meanwhile.
    co_await m_services.session->refreshTranslationPack();
}

bool TranscriptViewModel::hasLines() const
{
    return !m_services.store->segments().isEmpty();
}

bool TranscriptViewModel::onDeviceOnly() const
{
    return m_services.settings->onDeviceOnly();
}

void TranscriptViewModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
}

void TranscriptViewModel::setBookmarksOnly(bool on)
{
    if (on == m_bookmarksOnly)
        return;
    m_bookmarksOnly = on;
    Q_EMIT bookmarksOnlyChanged();
}

void TranscriptViewModel::setTab(MeetingTab tab)
{
    if (tab == m_tab)
        return;
    m_tab = tab;
    Q_EMIT tabChanged();
}

QString TranscriptViewModel::lineToShowText() const
{
    // Readers get the id without braces and in upper case, so text compared with it must have the
    // same form. With no line asked for the text is empty.
    return m_lineToShow ? m_lineToShow->toString(QUuid::WithoutBraces).toUpper() : QString();
}

QString TranscriptViewModel::highlightedLineText() const
{
    return m_highlightedLine ? m_highlightedLine->toString(QUuid::WithoutBraces).toUpper() : QString();
}

void TranscriptViewModel::setDetailWidth(double width)
{
    // A width of 859.5 is compact and 860 is not. Resizing on one side of the limit emits nothing.
    const bool compact = width < kCompactBelow;
    if (compact == m_compactBar)
        return;
    m_compactBar = compact;
    Q_EMIT compactBarChanged();
}

void TranscriptViewModel::setSidebarWidth(double width)
{
    // Clamped before the comparison, so dragging from 340 to 400 gives 340 again and emits
    // nothing.
    width = std::clamp(width, kSidebarMinimum, kSidebarMaximum);
    if (width == m_sidebarWidth)
        return;
    m_sidebarWidth = width;
    Q_EMIT sidebarWidthChanged();
}

// The property shares its signal with confirmingNewMeeting, so the view reads the text afresh when
// the question opens. With saving on, startNewMeeting asks only while the session runs, which is
// why that text can say that listening continues. With saving off and 12 lines it reads "This
// clears all 12 lines".
QString TranscriptViewModel::newMeetingMessage() const
{
    if (m_services.settings->saveTranscripts()) {
        const std::optional<QString> title = m_services.store->meetingTitle();
        const QString shown = title && !title->isEmpty() ? *title : tr("Untitled meeting");
        return tr("“%1” is saved in Meeting History. Listening continues in the new meeting.").arg(shown);
    }
    return tr("This clears all %1 lines, speaker names and the summary. Export first if you want to keep "
              "them.")
        .arg(m_services.store->segments().size());
}

QObject *TranscriptViewModel::voicesObject() const
{
    return m_services.session->voices();
}

QObject *TranscriptViewModel::voiceProfilesObject() const
{
    return m_services.voiceProfiles;
}

void TranscriptViewModel::rejectRecognition(const QString &lineId)
{
    SessionVoices *voices = m_services.session->voices();
    // Text that is no UUID becomes the null QUuid, and the lookup is made with that. The speaker
    // is taken from the line as it stands now, not from what the view last showed.
    const auto line = m_services.store->segment(QUuid(lineId));
    if (!voices || !line || !line->speakerKey())
        return;
    voices->correctSpeaker(*line, SpeakerCorrection::Outcome::someoneNew(), false);
}

// This and the similar getters are defined here because turning the pointer into a QObject needs
// the full class, which the header does not include.
QObject *TranscriptViewModel::storeObject() const
{
    return m_services.store;
}

QObject *TranscriptViewModel::sessionObject() const
{
    return m_services.session;
}

QObject *TranscriptViewModel::settingsObject() const
{
    return m_services.settings;
}

QObject *TranscriptViewModel::accountObject() const
{
    return m_services.account;
}

QObject *TranscriptViewModel::profileSyncObject() const
{
    return m_services.profileSync;
}

QObject *TranscriptViewModel::archiveObject() const
{
    return m_services.archive;
}

QObject *TranscriptViewModel::hotKeysObject() const
{
    return m_services.hotKeys;
}

QString TranscriptViewModel::originalFontFamily() const
{
    // Worked out on each read and not stored, so languagesChanged is all the view needs to follow
    // a new language.
    return LanguageFont::family(m_services.settings->sourceLanguage());
}

QString TranscriptViewModel::translationFontFamily() const
{
    return LanguageFont::family(m_services.settings->targetLanguage());
}

void TranscriptViewModel::setHistory(std::unique_ptr<TranscriptHistory> history)
{
    // The earlier history is deleted here, before the signal goes out, so a pointer got from
    // history() must not be kept across this call.
    m_history = std::move(history);
    Q_EMIT historyChanged();
}

void TranscriptViewModel::startNewMeeting()
{
    const SessionState &state = m_services.session->state();
    // With 12 lines and saving on, a session that is not running resets at once and a running one
    // asks first. With saving off, 12 lines are always asked about. An empty transcript has
    // nothing to lose and is never asked about, even while listening.
    if (!m_services.store->segments().isEmpty() &&
        (state.isRunning() || !m_services.settings->saveTranscripts())) {
        setConfirmingNewMeeting(true);
        return;
    }
    resetWhenStill();
}

void TranscriptViewModel::confirmNewMeeting()
{
    setConfirmingNewMeeting(false);
    // The session may have entered a transition while the question was open, so the reset still
    // goes through the busy check.
    resetWhenStill();
}

void TranscriptViewModel::cancelNewMeeting()
{
    setConfirmingNewMeeting(false);
}

void TranscriptViewModel::resetWhenStill()
{
    // Resetting while a start, pause, resume or stop runs would clear the store under the
    // transition (a stop saving the meeting it is about to lose); the reset waits for it.
    if (m_services.session->isBusy()) {
        // A flag and not a count: several requests during one transition end in a single reset.
        m_resetPending = true;
        return;
    }
    // The window is turned to the live meeting before the reset, so that it is not left on a saved
    // one. The call may be unset, and calling an empty std::function throws.
    if (m_services.selectMeeting)
        m_services.selectMeeting(std::nullopt);
    m_services.session->resetTranscript(true);
}

void TranscriptViewModel::setConfirmingNewMeeting(bool on)
{
    if (on == m_confirmingNewMeeting)
        return;
    m_confirmingNewMeeting = on;
    Q_EMIT confirmingNewMeetingChanged();
}

void TranscriptViewModel::startListening()
{
    if (m_services.startListening)
        m_services.startListening();
}

void TranscriptViewModel::toggleListening()
{
    if (m_services.toggleListening)
        m_services.toggleListening();
}

void TranscriptViewModel::showLine(int index)
{
    const QList<Segment> &segments = m_services.store->segments();
    if (index < 0 || index >= segments.size())
        return;
    // The id is copied before the setters below emit signals, and it is what the timer keeps,
    // since an index can come to mean another line when rows change.
    const QUuid id = segments[index].id;
    // The filter is cleared and the tab switched before the line is announced, so that the list
    // can already contain the line when it is asked to scroll there.
    setQuery(QString());
    setBookmarksOnly(false);
    setTab(MeetingTab::Transcript);
    setLineToShow(id);
    // With line A shown at 0 s and line B at 1 s, A's call at 2.5 s finds B highlighted and leaves
    // it; B's own call ends it at 3.5 s.
    setHighlightedLine(id);
    // Ends this highlight only: a later line shown meanwhile keeps its own.
    if (const std::shared_ptr<Clock> clock = m_services.clock)
        clock->callAt(clock->now() + kHighlightFor, this, [this, id] {
            if (m_highlightedLine == id)
                setHighlightedLine(std::nullopt);
        });
}

void TranscriptViewModel::draftReply(int index)
{
    if (index < 0)
        setTab(MeetingTab::Transcript);
    else
        showLine(index);
    // A counter and not a switch, so that each request is a new value and a second one notifies
    // the view without any reset between them.
    ++m_composerFocusRequests;
    Q_EMIT composerFocusRequestsChanged();
}

void TranscriptViewModel::lineShown()
{
    // Back to none, so that asking for the same line again counts as a change and scrolls once
    // more.
    setLineToShow(std::nullopt);
}

void TranscriptViewModel::setLineToShow(const std::optional<QUuid> &id)
{
    if (id == m_lineToShow)
        return;
    m_lineToShow = id;
    Q_EMIT lineToShowChanged();
}

void TranscriptViewModel::setHighlightedLine(const std::optional<QUuid> &id)
{
    // Two empty optionals compare equal, so clearing a highlight that is already gone emits
    // nothing.
    if (id == m_highlightedLine)
        return;
    m_highlightedLine = id;
    Q_EMIT highlightedLineChanged();
}

} // namespace daloro

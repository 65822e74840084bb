/*
 * Keeps the meeting history's side of the transcript window in step with the view model's
 * services. The sidebar, the live status and the live summary are built once, while the page of a
 * saved meeting is swapped as the selection moves. Signals from the store, the summaries and the
 * view model lead to showLiveSummary(), which takes a fresh copy of the live meeting and hands it
 * to the page. A selection goes through setSelectedMeeting(), which tells the sidebar first and
 * then keeps, replaces or drops the saved page.
 */
#include "ui/TranscriptHistory.h"

#include "core/AppSettings.h"
#include "session/SessionController.h"
#include "session/SummaryModel.h"
#include "transcript/TranscriptStore.h"
#include "ui/LiveMeetingStatus.h"
#include "ui/MeetingSidebarModel.h"
#include "ui/MeetingSummaryPage.h"
#include "ui/SavedMeetingPage.h"
#include "ui/TranscriptViewModel.h"

namespace daloro {

TranscriptHistory::TranscriptHistory(TranscriptViewModel &view, MeetingCommands commands, QObject *parent)
    : QObject(parent)
    , m_view(view)
    , m_commands(std::move(commands))
{
    const TranscriptWindowServices &services = view.services();
    m_sidebar = std::make_unique<MeetingSidebarModel>(MeetingSidebarModel::Inputs{
        .archive = services.archive,
        .store = services.store,
        .session = services.session,
        .settings = services.settings,
        .clock = services.clock,
        .commands = m_commands,
    });
    m_liveStatus = std::make_unique<LiveMeetingStatus>(*services.session, *services.store, services.clock);

    m_liveSummary = std::make_unique<MeetingSummaryPage>();
    // Needs the page made just above. The connection below runs it again when the setting changes,
    // so the page follows the setting while it exists.
    setLiveActions();
    connect(services.settings, &AppSettings::onDeviceOnlyChanged, this, &TranscriptHistory::setLiveActions);

    // The live meeting is copied for its summary only while that page shows.
    connect(&view, &TranscriptViewModel::tabChanged, this, &TranscriptHistory::showLiveSummary);
    connect(&view, &TranscriptViewModel::hasLinesChanged, this, &TranscriptHistory::showLiveSummary);
    connect(services.store, &TranscriptStore::segmentsChanged, this, &TranscriptHistory::showLiveSummary);
    connect(services.session->summaries(), &SummaryModel::summariesChanged, this,
            &TranscriptHistory::showLiveSummary);
    connect(services.store, &TranscriptStore::meetingTitleChanged, this,
            &TranscriptHistory::liveTitleChanged);
    connect(services.store, &TranscriptStore::meetingTitleChanged, this, &TranscriptHistory::showLiveSummary);
    connect(services.store, &TranscriptStore::meetingIdChanged, this, &TranscriptHistory::liveTitleChanged);
    // The signals above tell only of later changes, so a meeting that already has lines is shown
    // from here.
    showLiveSummary();
}

TranscriptHistory::~TranscriptHistory() = default;

void TranscriptHistory::setTimeTexts(const QString &locale, const QTimeZone &zone)
{
    m_timeTexts.emplace(locale, zone);
    m_sidebar->setTimeTexts(locale, zone);
    m_liveStatus->setTimeTexts(locale, zone);
    m_liveSummary->setTimeTexts(locale, zone);
    if (m_savedPage)
        m_savedPage->setTimeTexts(locale, zone);
}

QString TranscriptHistory::liveTitle() const
{
    //: The title of a meeting that has none
    return m_view.services().store->meetingTitle().value_or(tr("Untitled meeting"));
}

bool TranscriptHistory::liveUntitled() const
{
    return !m_view.services().store->meetingTitle().has_value();
}

void TranscriptHistory::setSelectedMeeting(const std::optional<QUuid> &id)
{
    const TranscriptWindowServices &services = m_view.services();
    // The live meeting's own id counts as no selection, so that the live page shows it and no
    // saved page is made for it.
    const std::optional<QUuid> saved = id == services.store->meetingId() ? std::nullopt : id;
    m_sidebar->setSelectedMeeting(saved);
    // The same meeting again, or live before and live now: the page object stays as it is and
    // savedPageChanged() is not emitted.
    if (saved && m_savedPage && m_savedPage->meetingId() == *saved)
        return;
    if (!saved && !m_savedPage)
        return;
    // Moving the page out leaves m_savedPage null, which is what savedPage() gives when the live
    // meeting is selected. The old page has to outlive the signal below, since bindings still
    // point at it until they have read the new value.
    std::unique_ptr<SavedMeetingPage> previous = std::move(m_savedPage);
    if (saved) {
        m_savedPage = std::make_unique<SavedMeetingPage>(
            SavedMeetingPage::Inputs{
                .archive = services.archive,
                .session = services.session,
                .settings = services.settings,
                .clock = services.clock,
                .commands = m_commands,
            },
            *saved);
        if (m_timeTexts)
            m_savedPage->setTimeTexts(m_timeTexts->first, m_timeTexts->second);
    }
    Q_EMIT savedPageChanged();
    // The old page's view goes with this change; the page itself once that view let go of it.
    if (previous)
        previous.release()->deleteLater();
}

void TranscriptHistory::renameLive(const QString &title)
{
    if (m_commands.rename)
        m_commands.rename(m_view.services().store->meetingId(), title);
}

void TranscriptHistory::setLiveActions()
{
    const TranscriptWindowServices &services = m_view.services();
    SessionController *session = services.session;
    // With translation on the device only there are no summaries and no reply composer: the page
    // offers neither, and a "For you" item leads to its line instead.
    const bool assistant = !services.settings->onDeviceOnly();
    // The set is built whole each time and replaces the page's earlier one, so an action that is
    // not assigned here does not linger from before the setting changed.
    MeetingSummaryPage::Actions actions;
    if (assistant)
        actions.summarize = [session] { session->summaries()->summarizeCurrentMeeting(); };
    actions.rename = [this](const QString &title) { renameLive(title); };
    // The meeting is copied when the item is ticked, not when the action is made. Without a live
    // meeting to copy, nothing changes.
    actions.setActionItem = [session](qsizetype index, bool done) {
        if (const std::optional<SavedMeeting> meeting = session->makeSavedMeeting())
            session->summaries()->setActionItemDone(index, done, *meeting);
    };
    actions.showLine = [this](qint64 index) { m_view.showLine(int(index)); };
    // An item without a line index is passed on as -1, while index 12 goes on as 12.
    if (assistant)
        actions.draftReply = [this](std::optional<qint64> index) {
            m_view.draftReply(index ? int(*index) : -1);
        };
    actions.saveToFile = m_commands.saveToFile;
    m_liveSummary->setActions(std::move(actions));
}

void TranscriptHistory::showLiveSummary()
{
    // Out of sight the page keeps what it last showed. Switching to the Summary tab emits
    // tabChanged, which leads here again and brings it up to date.
    if (!m_view.hasLines() || m_view.tab() != TranscriptViewModel::MeetingTab::Summary)
        return;
    const TranscriptWindowServices &services = m_view.services();
    const std::optional<SavedMeeting> meeting = services.session->makeSavedMeeting();
    if (!meeting)
        return;
    m_liveSummary->show(*meeting, services.session->summaries()->summaryState(*meeting),
                        services.settings->nameVariants());
}

} // namespace daloro

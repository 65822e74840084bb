/*
 * Builds the sidebar's flat list of rows from the archive, the live meeting and the search, and
 * carries out the actions started from it. Changes usually lead to rebuild, which has workOutRows
 * make the whole list anew; a change that names one meeting first tries to replace just that row.
 * What the live card shows is not in its row but in properties, announced by updateLive and kept
 * turning by tick. Renaming and deleting take two steps: the meeting concerned is held here until
 * the user confirms or cancels, and the commands then do the work.
 */
#include "ui/MeetingSidebarModel.h"

#include "core/AppSettings.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "session/SessionController.h"
#include "transcript/MeetingArchive.h"
#include "transcript/MeetingSearch.h"
#include "transcript/TranscriptStore.h"
#include "ui/FormatElapsed.h"
#include "ui/LiveMeetingStatus.h"
#include "ui/MeetingExport.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace daloro {

namespace {

using Style = TimeTexts::Style;
using State = SessionState::Kind;
using Kind = SidebarRow::Kind;

const QString kSeparator = QStringLiteral(" \u00B7 ");

// A row of a kind that shows no meeting.
sidebar::Row plainRow(Kind kind)
{
    sidebar::Row row;
    // The key needs the kind as well, because its text is chosen by it. For the kinds other than
    // sections that is the whole key, as a list holds at most one of each.
    row.kind = kind;
    row.key.kind = kind;
    row.canDelete = false;
    return row;
}

} // namespace

namespace sidebar {

// Sections hold positions in `meetings`, not copies, so the result is good only for that same
// list, unchanged.
Groups group(const QList<MeetingHeader> &meetings, const std::optional<QUuid> &leaveOut, const QDateTime &now,
             const TimeTexts &texts)
{
    // The bounds are starts of calendar days in the zone of `texts`, not multiples of 24 hours, so
    // a day made longer or shorter by a clock change is still one day.
    const QDate today = texts.dayOf(now);
    const QDateTime todayStart = texts.startOfDay(today);
    const QDateTime tomorrowStart = texts.startOfDay(today.addDays(1));
    const QDateTime yesterdayStart = texts.startOfDay(today.addDays(-1));
    // If today is the 10th, this is the start of the 4th. Today and yesterday are taken out first,
    // which leaves the 4th to the 8th for the week's section.
    QDateTime weekBound = texts.startOfDay(today.addDays(-6));
    // Without a valid bound, starts before now that are neither today nor yesterday go to the
    // months.
    if (!weekBound.isValid())
        weekBound = now;

    //: Sidebar section: meetings started today
    Section todays{QStringLiteral("today"), MeetingSidebarModel::tr("Today"), {}, Style::hourMinute};
    //: Sidebar section: meetings started yesterday
    Section yesterdays{
        QStringLiteral("yesterday"), MeetingSidebarModel::tr("Yesterday"), {}, Style::hourMinute};
    //: Sidebar section: meetings from the past week
    Section weeks{QStringLiteral("week"), MeetingSidebarModel::tr("Previous 7 days"), {}, Style::weekday};
    Groups groups;
    // The month of the last month section, as a span of instants: a month's text is made once.
    QDateTime monthStart;
    QDateTime monthEnd;
    for (qsizetype i = 0; i < meetings.size(); ++i) {
        const MeetingHeader &meeting = meetings.at(i);
        if (leaveOut && meeting.id == *leaveOut)
            continue;
        const QDateTime &start = meeting.start;
        // Each span includes its start and excludes its end, so a meeting started exactly at
        // midnight belongs to the new day.
        if (start >= todayStart && start < tomorrowStart) {
            todays.members.append(i);
        } else if (start >= yesterdayStart && start < todayStart) {
            // The next test has no upper end, so a start of tomorrow or later, as after the
            // computer's clock was set back, is put in the week's section.
            yesterdays.members.append(i);
        } else if (start >= weekBound) {
            weeks.members.append(i);
        } else {
            // For a meeting of 15 March the span runs from 1 March up to 1 April, and the meetings
            // after it that fall inside skip the date work and the formatting.
            const bool sameMonth = !groups.months.isEmpty() && start >= monthStart && start < monthEnd;
            if (!sameMonth) {
                const QDate day = texts.dayOf(start);
                const QDate first(day.year(), day.month(), 1);
                monthStart = texts.startOfDay(first);
                monthEnd = texts.startOfDay(first.addMonths(1));
                const QString month = texts.format(start, Style::monthYear);
                // Only the last section is compared: with the archive newest first, one per month.
                if (groups.months.isEmpty() || groups.months.constLast().id != month)
                    groups.months.append({month, month, {}, Style::monthDay});
            }
            groups.months.last().members.append(i);
        }
    }
    // An empty section is dropped here, so no header appears without meetings under it. The order
    // of this list is the order on screen.
    for (Section *section : {&todays, &yesterdays, &weeks}) {
        if (!section->members.isEmpty())
            groups.recent.append(std::move(*section));
    }
    return groups;
}

QString RowKey::text() const
{
    // The prefixes keep section and meeting keys apart from each other and from the fixed names. A
    // meeting's key depends on its id alone, so it stays the same when the meeting moves to
    // another section or gets a new title.
    switch (kind) {
    case Kind::LiveCard:
        return QStringLiteral("live");
    case Kind::Section:
        return QLatin1String("s:") + section;
    case Kind::Meeting:
        return QLatin1String("m:") + meeting.toString(QUuid::WithoutBraces);
    case Kind::ShowAll:
        return QStringLiteral("showAll");
    case Kind::Footer:
        return QStringLiteral("footer");
    case Kind::NoMatches:
        return QStringLiteral("noMatches");
    }
    return {};
}

} // namespace sidebar

MeetingSidebarModel::MeetingSidebarModel(Inputs inputs, QObject *parent)
    : KeyedListModel(parent)
    , m_in(std::move(inputs))
    , m_texts(std::make_unique<TimeTexts>())
    , m_search(std::make_unique<MeetingSearch>(*m_in.archive))
{
    // Both are needed: the rows decide whether the live card is there, while its texts are
    // properties outside the rows.
    const auto changed = [this] {
        rebuild();
        updateLive();
    };
    // A null id names no single meeting, so the list is worked out anew. Otherwise the one row is
    // tried first, and a false answer falls back to the full rebuild.
    connect(m_in.archive, &MeetingArchive::meetingsChanged, this, [this, changed](const QUuid &only) {
        // The live meeting's autosave names itself; nothing the live card shows comes from the list.
        if (only.isNull() || !updateMeetingRow(only))
            changed();
    });
    connect(m_in.store, &TranscriptStore::meetingIdChanged, this, changed);
    connect(m_in.store, &TranscriptStore::meetingTitleChanged, this, &MeetingSidebarModel::updateLive);
    // A row stores whether its meeting can be deleted, and that answer can depend on the session,
    // so a change of state must remake the rows and not just the card.
    connect(m_in.session, &SessionController::stateChanged, this, changed);
    connect(m_in.session, &SessionController::isBusyChanged, this, changed);
    connect(m_in.settings, &AppSettings::saveTranscriptsChanged, this, &MeetingSidebarModel::rebuild);
    // A save that failed or worked again: the rows' marks and the live card's status.
    connect(m_in.archive, &MeetingArchive::unsavedChanged, this, changed);
    // Only whether the live meeting has lines shows here.
    connect(m_in.store, &TranscriptStore::segmentsChanged, this, &MeetingSidebarModel::updateLive);
    connect(m_search.get(), &MeetingSearch::resultsChanged, this, &MeetingSidebarModel::searchChanged);
    connect(m_search.get(), &MeetingSearch::searchingChanged, this, &MeetingSidebarModel::searchChanged);
    // The day is recorded along with the rows made for it; later checks compare against it to
    // notice that midnight has passed.
    m_rowsDay = m_texts->dayOf(m_in.clock->wallTime());
    resetRows(workOutRows());
    updateLive();
}

MeetingSidebarModel::~MeetingSidebarModel() = default;

QHash<int, QByteArray> MeetingSidebarModel::roleNames() const
{
    return {
        {KindRole, "kind"},           {KeyRole, "key"},           {MeetingIdRole, "meetingId"},
        {TitleRole, "title"},         {UntitledRole, "untitled"}, {SubtitleRole, "subtitle"},
        {TodoCountRole, "todoCount"}, {TodoTextRole, "todoText"}, {SelectedRole, "selected"},
        {CanDeleteRole, "canDelete"}, {UnsavedRole, "unsaved"},
    };
}

QVariant MeetingSidebarModel::data(const QModelIndex &index, int role) const
{
    const Row *found = rowAt(index);
    if (!found)
        return {};
    const Row &row = *found;
    switch (role) {
    case KindRole:
        return int(row.kind);
    case KeyRole:
        return row.key.text();
    case MeetingIdRole:
        // Rows without a meeting give an empty text here, not the digits of a null id.
        return row.kind == Kind::Meeting ? row.key.meeting.toString(QUuid::WithoutBraces) : QString();
    case TitleRole:
        if (row.kind == Kind::Section)
            return row.sectionTitle;
        // Rows of the other kinds have no title either, so they read as untitled too; the kind has
        // to be looked at first.
        return row.title.value_or(MeetingHeader::untitledText());
    case UntitledRole:
        return row.kind == Kind::Meeting && !row.title;
    case SubtitleRole:
        if (row.kind != Kind::Meeting)
            return QString();
        // The style comes from the row's section: the time for today and yesterday, the weekday
        // for the past week, month and day for older meetings and search results.
        return m_texts->format(row.start, row.when) + kSeparator +
               m_texts->meetingDuration(row.start, row.end);
    case TodoCountRole:
        return row.forYouCount;
    // The count is passed to tr so that the translation can choose its plural form.
    case TodoTextRole:
        //: Badge on a meeting in the sidebar: open requests for the user from its summary
        return tr("%n to-dos", "", int(row.forYouCount));
    case SelectedRole:
        return row.selected;
    case CanDeleteRole:
        return row.canDelete;
    case UnsavedRole:
        return row.unsaved;
    default:
        return {};
    }
}

void MeetingSidebarModel::setTimeTexts(const QString &locale, const QTimeZone &zone)
{
    m_texts = std::make_unique<TimeTexts>(locale, zone);
    // Every subtitle and month title may read differently.
    m_rowsDay = m_texts->dayOf(m_in.clock->wallTime());
    // A row holds instants and a style, not the finished subtitle, so it can be equal to the old
    // one and still read differently. Hence a reset instead of applying differences.
    resetRows(workOutRows());
    updateLive();
}

void MeetingSidebarModel::setSelectedMeeting(const std::optional<QUuid> &id)
{
    if (id == m_selected)
        return;
    m_selected = id;
    // The selected flag is stored in each meeting row, so moving the selection means making the
    // rows again.
    rebuild();
    updateLive();
}

void MeetingSidebarModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    // The search may signal while it takes the new query. The flag makes searchChanged ignore
    // that, so the rows are worked out once, below, after queryChanged has gone out.
    m_settingQuery = true;
    m_search->setQuery(query);
    m_settingQuery = false;
    Q_EMIT queryChanged();
    rebuild();
}

void MeetingSidebarModel::searchChanged()
{
    if (!m_settingQuery)
        rebuild();
}

void MeetingSidebarModel::setShowingAll(bool showing)
{
    if (showing == m_showingAll)
        return;
    m_showingAll = showing;
    // rowsRebuilt goes out on both paths, so whoever waits for it after switching is answered even
    // when no row changes.
    if (showingAllChangesNothing()) {
        // The same rows either way (often so: no meeting in the last week lists every month).
        Q_EMIT rowsRebuilt();
        return;
    }
    rebuild();
}

bool MeetingSidebarModel::showingAllChangesNothing() const
{
    // m_monthsFoldable is left over from the last full list: it is false when there are no months
    // to add, or when nothing recent exists and the months are shown anyway. A search hides the
    // sections, and a new day can move meetings between them, so either one calls for a rebuild.
    return !m_monthsFoldable && m_query.trimmed().isEmpty() &&
           m_texts->dayOf(m_in.clock->wallTime()) == m_rowsDay;
}

bool MeetingSidebarModel::searchBusy() const
{
    return m_search->isSearching();
}

bool MeetingSidebarModel::showsLiveCard() const
{
    // While the session is active the card is there even if a saved copy exists. At rest the
    // copy's own row takes over, and the card stays only for a meeting the archive does not hold.
    if (!m_in.session->state().is(State::idle))
        return true;
    return !m_in.archive->header(m_in.store->meetingId());
}

std::optional<QUuid> MeetingSidebarModel::highlighted() const
{
    // The live meeting shows while no saved meeting is selected; its saved copy stands for it.
    if (m_selected && *m_selected != m_in.store->meetingId())
        return m_selected;
    // The id is returned even if the live meeting has no row of its own; then no meeting row is
    // marked and selectedRow finds the card instead.
    return m_in.store->meetingId();
}

MeetingSidebarModel::Row MeetingSidebarModel::meetingRow(const MeetingHeader &header, TimeTexts::Style when,
                                                         const std::optional<QUuid> &highlighted) const
{
    Row row;
    row.kind = Kind::Meeting;
    row.key = {Kind::Meeting, header.id, {}};
    row.title = header.title;
    row.start = header.start;
    row.end = header.end;
    row.forYouCount = header.forYouCount;
    row.when = when;
    row.selected = header.id == highlighted;
    // Without a canDelete command the meeting counts as deletable. The answer is a snapshot, and
    // requestDelete asks again.
    row.canDelete = !m_in.commands.canDelete || m_in.commands.canDelete(header.id);
    row.unsaved = m_in.archive->isUnsaved(header.id);
    return row;
}

QList<MeetingSidebarModel::Row> MeetingSidebarModel::workOutRows()
{
    QList<Row> rows;
    const QList<MeetingHeader> &meetings = m_in.archive->meetings();
    const std::optional<QUuid> marked = highlighted();
    // Stays true on the search paths; only the full list below works it out.
    m_monthsFoldable = true;
    if (m_query.trimmed().isEmpty()) {
        // Every meeting, a section header each few, and the card, toggle and footer.
        rows.reserve(meetings.size() + 32);
        const bool card = showsLiveCard();
        if (card)
            rows.append(plainRow(Kind::LiveCard));
        const QDateTime now = m_in.clock->wallTime();
        // While the card stands for the live meeting, its saved copy is left out so that it does
        // not appear twice.
        const sidebar::Groups groups = sidebar::group(
            meetings, card ? std::optional(m_in.store->meetingId()) : std::nullopt, now, *m_texts);
        QList<sidebar::Section> shown = groups.recent;
        // With nothing recent the months are listed at once, and no row to show all is added,
        // since it would have nothing to unfold.
        if (m_showingAll || groups.recent.isEmpty())
            shown.append(groups.months);
        m_monthsFoldable = !groups.recent.isEmpty() && !groups.months.isEmpty();
        for (const sidebar::Section &section : std::as_const(shown)) {
            // `header` points into `rows`, and appending the members may move the storage, so it
            // is filled in completely before that loop and not touched afterwards.
            Row &header = rows.emplaceBack(plainRow(Kind::Section));
            header.key.section = section.id;
            header.sectionTitle = section.title;
            header.when = section.when;
            for (const qsizetype member : section.members)
                rows.append(meetingRow(meetings.at(member), section.when, marked));
        }
        if (!groups.recent.isEmpty() && !groups.months.isEmpty())
            rows.append(plainRow(Kind::ShowAll));
        if (!m_in.settings->saveTranscripts())
            rows.append(plainRow(Kind::Footer));
        return rows;
    }
    // Until the search reports that nothing matches, an empty result simply gives an empty list.
    if (m_search->noMatches()) {
        rows.append(plainRow(Kind::NoMatches));
        return rows;
    }
    bool placed = false;
    for (const QUuid &id : m_search->results()) {
        // m_where is kept between calls and may be out of date, so a position counts only if the
        // meeting found there still has this id.
        qsizetype at = m_where.value(id, -1);
        // Made when first needed and again when the list moved: results come a few at a time, each
        // working the rows out again, and a key starts with none.
        if (!placed && (at < 0 || at >= meetings.size() || meetings.at(at).id != id)) {
            m_where.clear();
            m_where.reserve(meetings.size());
            for (qsizetype i = 0; i < meetings.size(); ++i)
                m_where.insert(meetings.at(i).id, i);
            // At most one remake in each call: an id still missing afterwards is no longer in the
            // archive, and making the map again would not find it.
            placed = true;
            at = m_where.value(id, -1);
        }
        // Tested again because the lookup may have failed even after the remake; such a result is
        // left out of the rows.
        if (at >= 0 && at < meetings.size() && meetings.at(at).id == id)
            rows.append(meetingRow(meetings.at(at), Style::monthDay, marked));
    }
    return rows;
}

void MeetingSidebarModel::rebuild()
{
    // Every rebuild renews the day, so the one-row path is open again after the first full rebuild
    // of a new day.
    m_rowsDay = m_texts->dayOf(m_in.clock->wallTime());
    applyRows(workOutRows());
    Q_EMIT rowsRebuilt();
}

bool MeetingSidebarModel::updateMeetingRow(const QUuid &id)
{
    // Search results keep their order whatever the meetings' starts: the search itself tests the
    // meeting again and brings it into or out of the rows.
    const bool searching = !m_query.trimmed().isEmpty();
    if (!searching) {
        // After midnight a meeting of today belongs under yesterday, so replacing one row would
        // leave the sections wrong.
        if (m_texts->dayOf(m_in.clock->wallTime()) != m_rowsDay)
            return false;
        const bool card = showsLiveCard();
        // The card may have to come or go with this very change: when a resting live meeting gets
        // its first saved copy, the copy's row replaces the card.
        if (card != (!rows().isEmpty() && rows().constFirst().kind == Kind::LiveCard))
            return false;
        // Left out of the sections while its card stands for it.
        if (card && id == m_in.store->meetingId())
            return true;
    }
    // No header means that the meeting was deleted, and only a rebuild takes its row away, with
    // the section header if it was the last one there.
    const std::optional<MeetingHeader> header = m_in.archive->header(id);
    if (!header)
        return false;
    const QList<Row> &shown = rows();
    const auto at = std::find_if(shown.cbegin(), shown.cend(), [&](const Row &row) {
        return row.kind == Kind::Meeting && row.key.meeting == id;
    });
    // A new meeting, or one in a month not shown, takes its place among the sections.
    if (at == shown.cend())
        return searching;
    // Its section and place follow from its start alone.
    if (!searching && at->start != header->start)
        return false;
    // The row keeps the style it already has, which is right because neither its section nor the
    // search has changed; title, end, counts and marks are read anew.
    replaceRow(at - shown.cbegin(), meetingRow(*header, at->when, highlighted()));
    return true;
}

QString MeetingSidebarModel::liveTitle() const
{
    return m_in.store->meetingTitle().value_or(MeetingHeader::untitledText());
}

bool MeetingSidebarModel::liveUntitled() const
{
    return !m_in.store->meetingTitle();
}

bool MeetingSidebarModel::liveListening() const
{
    return m_in.session->state().is(State::listening);
}

bool MeetingSidebarModel::liveSelected() const
{
    return !m_selected || *m_selected == m_in.store->meetingId();
}

QString MeetingSidebarModel::liveId() const
{
    return m_in.store->meetingId().toString(QUuid::WithoutBraces);
}

int MeetingSidebarModel::selectedRow() const
{
    // When the card is on screen it is the row for a live selection. The result is -1 if the
    // selected meeting has no row, for example in a folded month or outside the search results.
    const bool live = liveSelected();
    for (qsizetype i = 0; i < rows().size(); ++i) {
        const Row &row = rows().at(i);
        if ((row.kind == Kind::LiveCard && live) || (row.kind == Kind::Meeting && row.selected))
            return int(i);
    }
    return -1;
}

int MeetingSidebarModel::nextStop(int from, int step) const
{
    if (step == 0)
        return -1;
    // Only the sign of `step` counts. The walk begins beside `from`, so -1 with a step forward can
    // find row 0. In card, section, meeting, a step forward from 0 gives 2, because headers and
    // notes are passed over.
    const qsizetype by = step > 0 ? 1 : -1;
    const qsizetype count = rows().size();
    for (qsizetype i = qsizetype(from) + by; i >= 0 && i < count; i += by) {
        const Kind kind = rows().at(i).kind;
        if (kind == Kind::LiveCard || kind == Kind::Meeting || kind == Kind::ShowAll)
            return int(i);
    }
    return -1;
}

bool MeetingSidebarModel::canStartNewMeeting() const
{
    const SessionState &state = m_in.session->state();
    // While the session is starting or stopping the answer is no, whatever is on screen. Listening
    // and paused go on to the test below.
    if (state.is(State::preparing) || state.is(State::stopping))
        return false;
    // An empty live meeting on screen is already a new meeting.
    return !m_in.store->segments().isEmpty() || !liveSelected();
}

QString MeetingSidebarModel::statusText(const QDateTime &now) const
{
    // The live meeting's last save failed: said first, whatever the session does.
    if (m_in.archive->isUnsaved(m_in.store->meetingId()))
        //: In the sidebar: the live meeting, whose last save failed (the banner says why)
        return tr("Not saved") + kSeparator + sessionStatusText(now);
    return sessionStatusText(now);
}

QString MeetingSidebarModel::sessionStatusText(const QDateTime &now) const
{
    const SessionState &state = m_in.session->state();
    switch (state.kind) {
    case State::idle:
        if (!m_in.store->segments().isEmpty())
            //: In the sidebar: the current meeting when History is off
            return tr("Not saved in History");
        //: In the sidebar: the new meeting, before listening
        return tr("Ready to start");
    case State::listening:
        //: The meeting being listened to
        return tr("Live") + kSeparator + formatElapsed(m_in.session->listenedDuration(now));
    case State::paused:
        //: The meeting, while listening is paused
        return tr("Paused") + kSeparator + formatElapsed(m_in.session->listenedDuration(now));
    case State::stopping:
        //: Session status
        return tr("Stopping…");
    case State::preparing:
        return SessionState::statusText(state.step);
    }
    return {};
}

void MeetingSidebarModel::updateLive()
{
    Q_EMIT liveChanged();
    // Drops the ring of the wait in progress. tick books a new one only while listening, so after
    // a pause or stop none is left that acts.
    ++m_tickGeneration;
    tick();
}

void MeetingSidebarModel::tick()
{
    const QString status = statusText(m_in.clock->wallTime());
    // The text is compared first, because updateLive also comes here for changes that leave the
    // status as it was, such as a new title.
    if (status != m_liveStatus) {
        m_liveStatus = status;
        Q_EMIT liveStatusChanged();
    }
    if (m_in.session->state().is(State::listening))
        scheduleTick();
}

void MeetingSidebarModel::scheduleTick()
{
    // Aimed at the next whole second listened, so that the text turns with the seconds.
    const quint64 generation = ++m_tickGeneration;
    callAtNextListenedSecond(*m_in.clock, *m_in.session, this, [this, generation] {
        if (generation == m_tickGeneration)
            tick();
    });
}

QString MeetingSidebarModel::renaming() const
{
    return m_renaming ? m_renaming->toString(QUuid::WithoutBraces) : QString();
}

void MeetingSidebarModel::setDraft(const QString &draft)
{
    if (draft == m_draft)
        return;
    m_draft = draft;
    Q_EMIT draftChanged();
}

void MeetingSidebarModel::select(const QString &meetingId)
{
    if (m_in.commands.select)
        m_in.commands.select(meetingIdFrom(meetingId));
}

void MeetingSidebarModel::startRename(const QString &meetingId, const QString &title)
{
    const auto id = meetingIdFrom(meetingId);
    if (!id)
        return;
    // The draft is in place before renamingChanged, so an editor opened by that signal already
    // finds its text. Starting on another meeting replaces a rename in progress without committing
    // it.
    setDraft(title);
    m_renaming = id;
    Q_EMIT renamingChanged();
}

void MeetingSidebarModel::commitRename(const QString &meetingId)
{
    // The caller names its meeting, so a late commit from a row whose rename was cancelled or has
    // moved to another meeting does nothing.
    if (!m_renaming || meetingIdFrom(meetingId) != m_renaming)
        return;
    // Emptied before the signal and the command, so a second commit set off by either finds
    // nothing to do and the title is not sent twice.
    const QUuid id = *std::exchange(m_renaming, std::nullopt);
    Q_EMIT renamingChanged();
    if (m_in.commands.rename)
        m_in.commands.rename(id, m_draft);
}

void MeetingSidebarModel::cancelRename()
{
    if (!m_renaming)
        return;
    m_renaming.reset();
    Q_EMIT renamingChanged();
}

void MeetingSidebarModel::requestDelete(const QString &meetingId)
{
    const auto id = meetingIdFrom(meetingId);
    const auto header = id ? m_in.archive->header(*id) : std::nullopt;
    // Asked again at this moment, since the session may have changed after the row was made.
    if (!header || (m_in.commands.canDelete && !m_in.commands.canDelete(header->id)))
        return;
    // The header is kept, not only the id, so the question can show the title without going back
    // to the archive.
    m_deleting = header;
    Q_EMIT deletingChanged();
}

QString MeetingSidebarModel::deletingTitle() const
{
    if (!m_deleting)
        return {};
    //: Title of the confirmation before a meeting is deleted; the argument is its title
    return tr("Delete “%1”?").arg(m_deleting->title.value_or(MeetingHeader::untitledText()));
}

void MeetingSidebarModel::confirmDelete()
{
    if (!m_deleting)
        return;
    // Taken before the reset, which leaves nothing to read it from. The question is closed before
    // the command runs, as deleting changes the archive and can bring this model back into a
    // rebuild.
    const QUuid id = m_deleting->id;
    m_deleting.reset();
    Q_EMIT deletingChanged();
    if (m_in.commands.remove)
        m_in.commands.remove({id});
}

void MeetingSidebarModel::cancelDelete()
{
    if (!m_deleting)
        return;
    m_deleting.reset();
    Q_EMIT deletingChanged();
}

QStringList MeetingSidebarModel::exportTitles() const
{
    return exportMenuTitles();
}

bool MeetingSidebarModel::exportMeeting(const QString &meetingId, int format)
{
    const auto id = meetingIdFrom(meetingId);
    // `format` is a position in exportTitles, not the value of a format.
    const auto chosen = exportFormatAt(format);
    if (!id || !chosen)
        return false;
    // The list holds only headers, so the lines are read here, and that can fail for a meeting
    // that still has a row.
    const auto meeting = m_in.archive->loadMeeting(*id);
    if (!meeting) {
        qCWarning(Log::session).noquote() << "the meeting to export could not be read";
        return false;
    }
    // The zone is the sidebar's own, so the times in the document agree with those in the list.
    const QString text = renderSavedMeeting(*meeting, *chosen, m_texts->zone(), *m_in.clock);
    if (m_in.commands.saveToFile)
        m_in.commands.saveToFile(text, meeting->start, *chosen);
    // True means that the text was rendered. It does not tell whether a file was written, because
    // saveToFile returns nothing.
    return true;
}

} // namespace daloro

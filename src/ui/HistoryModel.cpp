/*
 * Turns the archive's meeting headers into list rows, loads the one selected meeting for the page,
 * and hands deletions and exports to the commands it was given. A change in the archive enters
 * through archiveChanged, which refreshes one row or the whole list and then lets loadPage decide
 * whether the page must be read again. A new selection takes the same last step, and recount
 * brings the derived values (deletable count, page's delete flag, selected row) up to date
 * afterwards. Both lists format times through one TimeTexts object that the window model owns, so
 * it must live as long as they point to it.
 */
#include "ui/HistoryModel.h"

#include "core/Clock.h"
#include "core/MeetingLanguage.h"
#include "transcript/MeetingArchive.h"
#include "transcript/TranscriptExporter.h"
#include "ui/MeetingExport.h"
#include "ui/StyledText.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>

namespace daloro {

namespace {

const QString kSeparator = QStringLiteral(" \u00B7 ");

QString languageName(MeetingLanguage language)
{
    return capitalizedFirst(displayName(language), uiLocale());
}

} // namespace

// ---- the list ----------------------------------------------------------------------------------

HistoryMeetingList::HistoryMeetingList(const TimeTexts *texts, QObject *parent)
    : KeyedListModel(parent)
    , m_texts(texts)
{}

void HistoryMeetingList::setTexts(const TimeTexts *texts)
{
    m_texts = texts;
    // Times are formatted in data(), not kept in the rows, so the rows themselves are equal before
    // and after. A comparison would find nothing to update; the reset makes the view read them all
    // again, and the pointer has to be the new one by then.
    resetRows(rows());
}

QHash<int, QByteArray> HistoryMeetingList::roleNames() const
{
    return {{MeetingIdRole, "meetingId"}, {TitleRole, "title"},     {UntitledRole, "untitled"},
            {PreviewRole, "preview"},     {CaptionRole, "caption"}, {UnsavedRole, "unsaved"},
            {CanDeleteRole, "canDelete"}};
}

void HistoryMeetingList::setUnsaved(std::function<bool(const QUuid &)> unsaved)
{
    m_unsaved = std::move(unsaved);
}

history::MeetingRow HistoryMeetingList::rowFor(const QString &key, const MeetingHeader &header,
                                               bool canDelete) const
{
    // Without an unsaved check the mark is false. The check runs when the row is built, so a row
    // keeps its mark until it is built again by show() or update().
    return {key, header, m_unsaved && m_unsaved(header.id), canDelete};
}

QString HistoryMeetingList::caption(const MeetingHeader &header) const
{
    //: A number of transcript lines
    const QString lines = tr("%n lines", "", int(header.lineCount));
    //: A language pair: from → into
    const QString pair =
        tr("%1 → %2").arg(languageName(header.sourceLanguage), languageName(header.targetLanguage));
    // A meeting without a translation into words here still has all four parts: start, duration,
    // line count and language pair, joined by three separators.
    return m_texts->format(header.start, TimeTexts::Style::dateAndShortTime) + kSeparator +
           TranscriptExporter::durationText(header.start, header.end) + kSeparator + lines + kSeparator +
           pair;
}

QVariant HistoryMeetingList::data(const QModelIndex &index, int role) const
{
    const history::MeetingRow *row = rowAt(index);
    if (!row)
        return {};
    const MeetingHeader &h = row->header;
    switch (role) {
    case MeetingIdRole:
        return h.id.toString(QUuid::WithoutBraces);
    case TitleRole:
        return h.title.value_or(MeetingHeader::untitledText());
    case UntitledRole:
        return !h.title;
    case PreviewRole:
        return h.preview;
    case CaptionRole:
        return caption(h);
    case UnsavedRole:
        return row->unsaved;
    case CanDeleteRole:
        return row->canDelete;
    default:
        return {};
    }
}

void HistoryMeetingList::show(const QList<MeetingHeader> &headers,
                              const std::function<bool(const QUuid &)> &canDelete)
{
    QList<history::MeetingRow> next;
    next.reserve(headers.size());
    // The id's text without braces is the row's key and also what MeetingIdRole gives out. An
    // empty canDelete makes every row deletable.
    for (const MeetingHeader &h : headers)
        next.append(rowFor(h.id.toString(QUuid::WithoutBraces), h, !canDelete || canDelete(h.id)));
    applyRows(std::move(next));
}

void HistoryMeetingList::recheck(const std::function<bool(const QUuid &)> &canDelete)
{
    const QList<history::MeetingRow> &shown = rows();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const bool deletable = !canDelete || canDelete(shown.at(i).header.id);
        if (deletable != shown.at(i).canDelete) {
            // The row is copied, changed and put back through replaceRow rather than edited in
            // place, so the model knows of the change. Rows whose flag is the same are not
            // touched.
            history::MeetingRow row = shown.at(i);
            row.canDelete = deletable;
            replaceRow(i, std::move(row));
        }
    }
}

int HistoryMeetingList::rowOf(const QUuid &id) const
{
    const QList<history::MeetingRow> &shown = rows();
    const auto at = std::find_if(shown.cbegin(), shown.cend(),
                                 [&](const history::MeetingRow &row) { return row.header.id == id; });
    return at == shown.cend() ? -1 : int(at - shown.cbegin());
}

std::optional<QUuid> HistoryMeetingList::idAt(int row) const
{
    if (row < 0 || row >= rows().size())
        return std::nullopt;
    return rows().at(row).header.id;
}

// Finds the row by id and rebuilds it under its old key, asking for the unsaved mark anew. On
// false nothing has been changed, so the caller can go on to show the whole list.
bool HistoryMeetingList::update(const MeetingHeader &header, bool canDelete)
{
    const QList<history::MeetingRow> &shown = rows();
    const auto at = std::find_if(shown.cbegin(), shown.cend(),
                                 [&](const history::MeetingRow &row) { return row.header.id == header.id; });
    // Rows stand in start order: a row stays where it is while its start does.
    if (at == shown.cend() || at->header.start != header.start)
        return false;
    replaceRow(at - shown.cbegin(), rowFor(at->key, header, canDelete));
    return true;
}

// ---- the page's lines --------------------------------------------------------------------------

HistoryLineList::HistoryLineList(const TimeTexts *texts, QObject *parent)
    : KeyedListModel(parent)
    , m_texts(texts)
{}

void HistoryLineList::setTexts(const TimeTexts *texts)
{
    // As in the meeting list, the pointer is changed first because the reset makes the view format
    // each time again.
    m_texts = texts;
    resetRows(rows());
}

QHash<int, QByteArray> HistoryLineList::roleNames() const
{
    return {{SpeakerRole, "speaker"},
            {TimeRole, "time"},
            {MainTextRole, "mainText"},
            {NoteRole, "note"},
            {OriginalRole, "original"}};
}

QVariant HistoryLineList::data(const QModelIndex &index, int role) const
{
    const history::LineRow *row = rowAt(index);
    if (!row)
        return {};
    const SavedMeeting::Line &line = row->line;
    switch (role) {
    case SpeakerRole:
        return line.speaker;
    case TimeRole:
        return m_texts->format(line.timestamp, TimeTexts::Style::timeWithSeconds);
    case MainTextRole:
        // A line not translated shows what was said, so the main text is empty only when both
        // texts are.
        return line.translation.isEmpty() ? line.original : line.translation;
    case NoteRole:
        return line.note.value_or(QString());
    case OriginalRole:
        // Under a translation only: a line without one shows its original as the main text.
        return line.translation.isEmpty() ? QString() : line.original;
    default:
        return {};
    }
}

void HistoryLineList::show(const QList<SavedMeeting::Line> &lines)
{
    QList<history::LineRow> next;
    next.reserve(lines.size());
    // Keys are positions, not identities: going from a 40-line meeting to a 25-line one, the keys
    // "0" to "24" come again with other text. What tells such rows apart is the line compared
    // along with the key.
    for (qsizetype i = 0; i < lines.size(); ++i)
        next.append({QString::number(i), lines.at(i)});
    applyRows(std::move(next));
}

// ---- the window --------------------------------------------------------------------------------

HistoryModel::HistoryModel(MeetingArchive &archive, std::shared_ptr<Clock> clock, MeetingCommands commands,
                           QObject *parent)
    : QObject(parent)
    , m_archive(archive)
    , m_clock(std::move(clock))
    , m_commands(std::move(commands))
    , m_texts(std::make_unique<TimeTexts>())
    , m_meetings(std::make_unique<HistoryMeetingList>(m_texts.get()))
    , m_lines(std::make_unique<HistoryLineList>(m_texts.get()))
{
    connect(&m_archive, &MeetingArchive::meetingsChanged, this, &HistoryModel::archiveChanged);
    // Set before the first show() below, so the first rows already carry their marks. The lambda
    // holds the archive's address, which is good for as long as the list lives because the archive
    // outlives this model.
    m_meetings->setUnsaved([archive = &m_archive](const QUuid &id) { return archive->isUnsaved(id); });
    // Only the rows whose mark changed are told.
    connect(&m_archive, &MeetingArchive::unsavedChanged, this,
            [this] { m_meetings->show(m_archive.meetings(), m_commands.canDelete); });
    m_meetings->show(m_archive.meetings(), m_commands.canDelete);
    recount();
}

// Members go in reverse order of declaration, so both lists are destroyed before the TimeTexts
// they point to. Keep m_texts declared above them.
HistoryModel::~HistoryModel() = default;

void HistoryModel::setTimeTexts(const QString &locale, const QTimeZone &zone)
{
    auto texts = std::make_unique<TimeTexts>(locale, zone);
    // Both lists get the new object before the assignment below destroys the old one; the other
    // way round they would hold a dangling pointer. Moving the unique_ptr does not move the
    // object, so the address given here stays right.
    m_meetings->setTexts(texts.get());
    m_lines->setTexts(texts.get());
    m_texts = std::move(texts);
}

int HistoryModel::meetingCount() const
{
    return int(m_archive.meetings().size());
}

QString HistoryModel::deleteAllMessage() const
{
    //: The message of the confirmation before every saved meeting is deleted
    return tr("This deletes %n transcripts from this computer. It can't be undone.", "", m_deletableCount);
}

bool HistoryModel::canDelete(const QUuid &id) const
{
    return !m_commands.canDelete || m_commands.canDelete(id);
}

void HistoryModel::recount()
{
    const QList<MeetingHeader> &meetings = m_archive.meetings();
    const int deletable = int(std::count_if(meetings.cbegin(), meetings.cend(),
                                            [this](const MeetingHeader &h) { return canDelete(h.id); }));
    if (deletable != m_deletableCount) {
        m_deletableCount = deletable;
        Q_EMIT deletableChanged();
    }
    // An unreadable meeting counts as shown, so it can still be deleted from its page. The
    // placeholder has nothing to delete, even while an id is selected.
    const bool shown = m_selection && m_page != Page::Placeholder && canDelete(*m_selection);
    if (shown != m_canDeleteShown) {
        m_canDeleteShown = shown;
        Q_EMIT canDeleteShownChanged();
    }
    placeSelection();
}

void HistoryModel::placeSelection()
{
    // A selected meeting that is not listed gives -1, the same as no selection, and the selection
    // itself is kept.
    const int row = m_selection ? m_meetings->rowOf(*m_selection) : -1;
    if (row == m_selectedRow)
        return;
    m_selectedRow = row;
    Q_EMIT selectedRowChanged();
}

void HistoryModel::recheckDeletable()
{
    m_meetings->recheck(m_commands.canDelete);
    recount();
}

void HistoryModel::selectStep(int step)
{
    const int count = m_meetings->rowCount();
    if (count == 0 || step == 0)
        return;
    int row = 0;
    // Without a selected row only the direction of the step counts: with 5 rows, a step of 3 gives
    // row 0 and a step of -3 gives row 4.
    if (m_selectedRow < 0)
        row = step > 0 ? 0 : count - 1;
    else
        row = int(std::clamp<qint64>(qint64(m_selectedRow) + step, 0, count - 1));
    if (const auto id = m_meetings->idAt(row))
        setSelection(id->toString(QUuid::WithoutBraces));
}

QString HistoryModel::selection() const
{
    return m_selection ? m_selection->toString(QUuid::WithoutBraces) : QString();
}

void HistoryModel::setSelection(const QString &meetingId)
{
    const auto id = meetingIdFrom(meetingId);
    if (id == m_selection)
        return;
    m_selection = id;
    Q_EMIT selectionChanged();
    placeSelection();
    // With no remembered header, loadPage cannot take its early return for a listed meeting.
    // Listeners to selectionChanged have run by now and still saw the old page; pageChanged tells
    // them of the new one.
    m_pageHeader.reset();
    loadPage();
}

// A null id means that anything may have changed. A named meeting also takes the full path when
// the archive no longer has its header or when update() refuses it, as for a new meeting.
void HistoryModel::archiveChanged(const QUuid &only)
{
    // The live meeting's autosave names itself: its row alone is worked out again.
    if (const auto header = only.isNull() ? std::nullopt : m_archive.header(only);
        header && m_meetings->update(*header, canDelete(header->id))) {
        if (only == m_selection)
            loadPage();
        return;
    }
    const int before = int(m_meetings->rowCount());
    m_meetings->show(m_archive.meetings(), m_commands.canDelete);
    if (before != m_meetings->rowCount())
        Q_EMIT meetingCountChanged();
    // Needed although loadPage ends with a recount too: loadPage returns early when the page's
    // header is unchanged, while the count or the selected row may have moved.
    recount();
    loadPage();
}

// Ends in one of three pages: the placeholder without a header, the meeting when it loads, or the
// unreadable note when it does not. A failed load remembers its header as well, so the file is not
// tried again until the header changes or the selection does.
void HistoryModel::loadPage()
{
    const std::optional<MeetingHeader> header = m_selection ? m_archive.header(*m_selection) : std::nullopt;
    // A republish that changed nothing the page shows leaves it alone.
    if (header && m_pageHeader == header && m_page != Page::Placeholder)
        return;
    m_pageHeader = header;
    Page page = Page::Placeholder;
    if (header) {
        m_shown = m_archive.loadMeeting(header->id);
        page = m_shown ? Page::Meeting : Page::Unreadable;
    } else {
        m_shown.reset();
    }
    m_lines->show(m_shown ? m_shown->lines : QList<SavedMeeting::Line>{});
    m_page = page;
    // Sent even when the page kind stays the same, since the summary and the problem line are
    // announced by this signal too. The lines, the meeting and m_page are all set before it, so a
    // listener reads one consistent state.
    Q_EMIT pageChanged();
    recount();
}

QString HistoryModel::summaryText() const
{
    if (!m_shown || !m_shown->summary)
        return {};
    // The summary's own text is data: only its "**" headings become bold, nothing else is markup.
    return StyledText::bold(m_shown->summary->markdownText());
}

QString HistoryModel::problem() const
{
    if (m_page != Page::Unreadable)
        return {};
    //: The history window's page when a listed meeting's file cannot be read
    return tr("This meeting could not be read from this computer.");
}

void HistoryModel::deleteMeeting(const QString &meetingId)
{
    const auto id = meetingIdFrom(meetingId);
    // A meeting the rule keeps is not offered; asked all the same, nothing changes.
    if (!id || !canDelete(*id))
        return;
    // The selection is cleared before the removal, so an archive change announced during it finds
    // nothing selected and does not try to load the meeting being deleted.
    if (id == m_selection) {
        m_selection.reset();
        Q_EMIT selectionChanged();
        placeSelection();
    }
    if (m_commands.remove)
        m_commands.remove({*id});
    // Empties the page when its meeting was the one deleted. When another meeting was deleted, the
    // page's header is unchanged and this returns early.
    loadPage();
}

void HistoryModel::deleteAll()
{
    // The ids are gathered first, so the loop over the archive's list is over before the removal
    // can change it. All are passed on, without asking canDelete here; keeping the live meeting is
    // left to the command.
    QList<QUuid> ids;
    ids.reserve(m_archive.meetings().size());
    for (const MeetingHeader &h : m_archive.meetings())
        ids.append(h.id);
    if (!ids.isEmpty() && m_commands.remove)
        m_commands.remove(ids);
}

QStringList HistoryModel::exportTitles() const
{
    return exportMenuTitles();
}

void HistoryModel::exportShown(int format)
{
    const auto chosen = exportFormatAt(format);
    if (!m_shown || !chosen)
        return;
    // Rendered from the meeting as last loaded for the page, without reading the archive again,
    // and in the time zone the lists use.
    const QString text = renderSavedMeeting(*m_shown, *chosen, m_texts->zone(), *m_clock);
    if (m_commands.saveToFile)
        m_commands.saveToFile(text, m_shown->start, *chosen);
}

QString HistoryModel::plainText() const
{
    if (!m_shown)
        return {};
    return renderSavedMeeting(*m_shown, TranscriptExporter::Format::plainText, m_texts->zone(), *m_clock);
}

void HistoryModel::copyAsText()
{
    const QString text = plainText();
    // With no meeting on the page the clipboard keeps what it had, rather than being overwritten
    // with empty text.
    if (text.isEmpty())
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

} // namespace daloro

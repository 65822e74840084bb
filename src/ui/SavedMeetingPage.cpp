/*
 * Shows one saved meeting: its lines, filtered and grouped into speaker blocks, and its summary.
 * The page loads the meeting from the archive, turns its lines into rows with
 * savedpage::shownRows, hands those to the list model and passes the meeting to the summary page.
 * When the archive reports a change, the same path runs again if the meeting's header differs.
 * Edits go out through the commands or the session's summaries, never into the page's copy. Lines
 * are addressed throughout by their index in the meeting, which differs from the row number while
 * a filter is on.
 */
#include "ui/SavedMeetingPage.h"

#include "core/AppSettings.h"
#include "core/Clock.h"
#include "core/MeetingLanguage.h"
#include "core/TextFold.h"
#include "session/SessionController.h"
#include "session/SummaryModel.h"
#include "transcript/MeetingArchive.h"
#include "ui/Clipboard.h"
#include "ui/LineView.h"
#include "ui/MeetingSummaryPage.h"
#include "ui/ThemeColor.h"

namespace daloro {

namespace {

using State = SessionState::Kind;

// A line's translation as shown: the enhanced one, else the instant one, else empty.
QString translationOf(const Segment &segment)
{
    // A refined translation that is present but empty still wins: value_or looks at presence, not
    // at the text.
    return segment.refinedTranslation.value_or(segment.draftTranslation.value_or(QString()));
}

// In milliseconds and compared with "<", so a line exactly 90 s after the one above opens a new
// block.
constexpr qint64 kSameBlockMs = 90'000;

// One saved line as the segment the meeting rebuilds for it.
Segment segmentOf(const SavedMeeting::Line &line)
{
    // A meeting of just this line goes through the same rebuild as a whole one, so the copied text
    // follows the same rules as the rows. constFirst() needs the rebuild to give a segment for the
    // line.
    SavedMeeting one;
    one.lines = {line};
    return one.segments().segments.constFirst();
}

} // namespace

namespace savedpage {

// Relies on the rebuilt segments standing in the same order and number as meeting.lines: segment i
// is paired with line i below.
QList<Row> shownRows(const SavedMeeting &meeting, const QString &query, bool bookmarksOnly)
{
    const QString needleText = query.trimmed();
    // Folded once for the whole pass. No needle means no text filter, so a query of spaces keeps
    // every line that the bookmark filter keeps.
    const std::optional<TextFold> needle =
        needleText.isEmpty() ? std::nullopt : std::optional<TextFold>(std::in_place, needleText);
    // Has to stay alive and unchanged through the loop, because `above` points into its list.
    const SavedMeeting::Rebuilt rebuilt = meeting.segments();
    QList<Row> rows;
    rows.reserve(rebuilt.segments.size());
    const Segment *above = nullptr;
    QString aboveLabel;
    for (qsizetype i = 0; i < rebuilt.segments.size(); ++i) {
        const Segment &segment = rebuilt.segments.at(i);
        if (bookmarksOnly && !segment.bookmarked)
            continue;
        const QString label = rebuilt.speakerName(segment);
        if (needle && !needle->isIn(translationOf(segment)) && !needle->isIn(segment.original) &&
            !needle->isIn(label))
            continue;
        // Measured from the last kept line, not from its neighbour in the meeting. With one
        // speaker at 0, 60 and 120 s, all three share a block; if the filter drops the middle one,
        // the gap is 120 s and the last line gets a header. A timestamp earlier than the one above
        // gives a negative gap and stays in the block.
        const bool sharesBlock = above && above->source == segment.source && aboveLabel == label &&
                                 above->timestamp.msecsTo(segment.timestamp) < kSameBlockMs;
        rows.append(
            Row{QString::number(i), i, meeting.lines.at(i), label, !sharesBlock, needleText, segment});
        // Reached only by kept lines, since the filters above skip the rest with continue.
        above = &segment;
        aboveLabel = label;
    }
    return rows;
}

} // namespace savedpage

// ---- SavedMeetingLines

SavedMeetingLines::SavedMeetingLines(const TimeTexts *texts, QObject *parent)
    : KeyedListModel(parent)
    , m_texts(texts)
{}

// The model keeps only the pointer, so the caller must keep the texts alive until it sets others.
// Only the time depends on them, hence the single role; an empty list has no first or last index
// to name.
void SavedMeetingLines::setTexts(const TimeTexts *texts)
{
    m_texts = texts;
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {TimeRole});
}

QHash<int, QByteArray> SavedMeetingLines::roleNames() const
{
    return {
        {LineIndexRole, "lineIndex"},
        {ShowsHeaderRole, "showsHeader"},
        {NameRole, "name"},
        {SpeakerLightRole, "speakerLight"},
        {SpeakerDarkRole, "speakerDark"},
        {TimeRole, "time"},
        {BookmarkedRole, "bookmarked"},
        {TranslationRole, "translation"},
        {OriginalRole, "original"},
        {NoteRole, "note"},
        {AlertLabelRole, "alertLabel"},
        {ToUserRole, "toUser"},
        {CompactRole, "compact"},
        {TranslationHitsRole, "translationHits"},
        {OriginalHitsRole, "originalHits"},
    };
}

// Answers in two stages: roles read straight from the row come first, and only the others pay for
// building a LineView.
QVariant SavedMeetingLines::data(const QModelIndex &index, int role) const
{
    const savedpage::Row *row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case LineIndexRole:
        return int(row->index);
    case ShowsHeaderRole:
        return row->showsHeader;
    case NameRole:
        return row->label;
    case SpeakerLightRole:
        return ThemeColor::speakerColor(row->label, row->line.source).light();
    case SpeakerDarkRole:
        return ThemeColor::speakerColor(row->label, row->line.source).dark();
    case TimeRole:
        return m_texts->format(row->line.timestamp, TimeTexts::Style::timeWithSeconds);
    case BookmarkedRole:
        // A line without a stored mark counts as not bookmarked.
        return row->line.bookmarked.value_or(false);
    default:
        break;
    }
    // The line as the live transcript draws it.
    if (row->needle != m_foldedNeedle) {
        // Rows made by one filter pass carry the same needle, so the fold is rebuilt once per
        // search text. Both members start empty, which already matches a row without a search.
        m_foldedNeedle = row->needle;
        if (m_foldedNeedle.isEmpty())
            m_fold.reset();
        else
            m_fold.emplace(m_foldedNeedle);
    }
    const LineView view = LineView::of(row->segment, m_fold ? &*m_fold : nullptr);
    switch (role) {
    case TranslationRole:
        return view.translation;
    case OriginalRole:
        return view.original;
    case NoteRole:
        return view.note;
    case AlertLabelRole:
        return view.alertLabel;
    case ToUserRole:
        return view.toUser;
    case CompactRole:
        return view.compact;
    case TranslationHitsRole:
        return LineView::toVariant(view.translationHits);
    case OriginalHitsRole:
        return LineView::toVariant(view.originalHits);
    default:
        return {};
    }
}

// Takes a line index and gives a row number, or -1 when the filter hides the line.
int SavedMeetingLines::rowOfLine(int index) const
{
    const QList<savedpage::Row> &all = rows();
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all.at(i).index == index)
            return int(i);
    }
    return -1;
}

// ---- SavedMeetingPage

SavedMeetingPage::SavedMeetingPage(Inputs inputs, const QUuid &meetingId, QObject *parent)
    : QObject(parent)
    , m_in(std::move(inputs))
    , m_id(meetingId)
    , m_texts(std::make_unique<TimeTexts>())
    , m_lines(std::make_unique<SavedMeetingLines>(m_texts.get()))
    , m_summary(std::make_unique<MeetingSummaryPage>())
{
    // Set before the first reload, so the summary page already has its actions when it is first
    // given the meeting.
    setSummaryActions();
    connect(m_in.settings, &AppSettings::onDeviceOnlyChanged, this, &SavedMeetingPage::setSummaryActions);

    connect(m_in.archive, &MeetingArchive::meetingsChanged, this, [this](const QUuid &only) {
        // A save of another meeting (the live one's autosave) leaves this one alone.
        if (only.isNull() || only == m_id)
            reload(false);
    });
    connect(m_in.session->summaries(), &SummaryModel::summariesChanged, this, &SavedMeetingPage::showSummary);
    connect(m_in.settings, &AppSettings::nameVariantsChanged, this, &SavedMeetingPage::showSummary);
    connect(m_in.session, &SessionController::stateChanged, this, &SavedMeetingPage::backTextChanged);
    // Forced, because m_header starts empty: a meeting the archive has no header for would compare
    // equal and the first pass would be skipped.
    reload(true);
    // The tab follows the summary only now: one made later leaves the user where they are.
    if (m_meeting && m_meeting->summary)
        m_tab = MeetingTab::Summary;
}

SavedMeetingPage::~SavedMeetingPage() = default;

void SavedMeetingPage::setSummaryActions()
{
    MeetingSummaryPage::Actions actions;
    // No summaries while translation is on the device only: "Summarise Now", "Try Again", the
    // refresh and "Update" come and go with the setting.
    if (!m_in.settings->onDeviceOnly())
        actions.summarize = [this] {
            // Checked when the action runs, not when it is set: the meeting can be missing after a
            // failed load.
            if (m_meeting)
                m_in.session->summaries()->summarize(*m_meeting);
        };
    actions.rename = [this](const QString &title) { rename(title); };
    actions.setActionItem = [this](qsizetype index, bool done) {
        if (m_meeting)
            m_in.session->summaries()->setActionItemDone(index, done, *m_meeting);
    };
    actions.showLine = [this](qint64 index) { showLine(int(index)); };
    actions.saveToFile = m_in.commands.saveToFile;
    m_summary->setActions(std::move(actions));
}

void SavedMeetingPage::setTimeTexts(const QString &locale, const QTimeZone &zone)
{
    // The order matters: the list is pointed at the new texts before the assignment below destroys
    // the old ones. The other way round, the list would hold a dangling pointer. meetingChanged
    // follows because timeLine is formatted with these texts too.
    auto texts = std::make_unique<TimeTexts>(locale, zone);
    m_lines->setTexts(texts.get());
    m_texts = std::move(texts);
    m_summary->setTimeTexts(locale, zone);
    Q_EMIT meetingChanged();
}

void SavedMeetingPage::reload(bool always)
{
    const std::optional<MeetingHeader> header = m_in.archive->header(m_id);
    // A republish of other meetings (the live one's autosave) leaves this one alone.
    if (!always && header == m_header)
        return;
    // Stored even when the meeting is gone, so further reports without it stop at the comparison
    // above, while its return would differ and load it again.
    m_header = header;
    // A deleted meeting keeps its last copy until the window shows another page.
    if (!header && m_meeting)
        return;
    // Stays empty when there is no header or the load gives nothing; the list is then emptied and
    // problem() has its text.
    m_meeting = header ? m_in.archive->loadMeeting(m_id) : std::nullopt;
    refilter();
    showSummary();
    Q_EMIT meetingChanged();
}

// Every change of the meeting, the query or the bookmark filter must come through here, since
// shown, total, bookmarks and noMatches are announced by linesChanged.
void SavedMeetingPage::refilter()
{
    m_lines->show(m_meeting ? savedpage::shownRows(*m_meeting, m_query, m_bookmarksOnly)
                            : QList<savedpage::Row>{});
    Q_EMIT linesChanged();
}

void SavedMeetingPage::showSummary()
{
    if (!m_meeting)
        return;
    m_summary->show(*m_meeting, m_in.session->summaries()->summaryState(*m_meeting),
                    m_in.settings->nameVariants());
}

QString SavedMeetingPage::meetingIdText() const
{
    return m_id.toString(QUuid::WithoutBraces);
}

QString SavedMeetingPage::problem() const
{
    if (m_meeting)
        return {};
    //: A saved meeting's page when its file cannot be read
    return tr("This meeting could not be read from this computer.");
}

QString SavedMeetingPage::title() const
{
    if (m_meeting && m_meeting->title)
        return *m_meeting->title;
    //: The title of a meeting that has none
    return tr("Untitled meeting");
}

QString SavedMeetingPage::timeLine() const
{
    return m_meeting ? m_texts->meetingTimeLine(m_meeting->start, m_meeting->end) : QString();
}

QString SavedMeetingPage::sourceLanguage() const
{
    return m_meeting ? toString(m_meeting->sourceLanguage) : QString();
}

QString SavedMeetingPage::targetLanguage() const
{
    return m_meeting ? toString(m_meeting->targetLanguage) : QString();
}

void SavedMeetingPage::setTab(MeetingTab tab)
{
    if (tab == m_tab)
        return;
    m_tab = tab;
    Q_EMIT tabChanged();
}

void SavedMeetingPage::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    // Stored before refilter(), because noMatches is read again on linesChanged and must see the
    // new query.
    m_query = query;
    refilter();
    Q_EMIT filterChanged();
}

void SavedMeetingPage::setBookmarksOnly(bool on)
{
    if (on == m_bookmarksOnly)
        return;
    m_bookmarksOnly = on;
    refilter();
    Q_EMIT filterChanged();
}

// Trims as shownRows does, so a query of spaces does not count as a filter.
bool SavedMeetingPage::isFiltering() const
{
    return m_bookmarksOnly || !m_query.trimmed().isEmpty();
}

int SavedMeetingPage::total() const
{
    return m_meeting ? int(m_meeting->lines.size()) : 0;
}

// Counts over the whole meeting, whatever the filter shows.
int SavedMeetingPage::bookmarks() const
{
    if (!m_meeting)
        return 0;
    return int(std::count_if(m_meeting->lines.cbegin(), m_meeting->lines.cend(),
                             [](const SavedMeeting::Line &line) { return line.bookmarked.value_or(false); }));
}

bool SavedMeetingPage::noMatchesForBookmarks() const
{
    return m_bookmarksOnly && m_query.trimmed().isEmpty();
}

QString SavedMeetingPage::backText() const
{
    const State state = m_in.session->state().kind;
    if (state == State::listening || state == State::paused)
        //: The saved meeting page's footer button while a meeting is being listened to
        return tr("Back to Live Meeting");
    //: The saved meeting page's footer button while no meeting is being listened to
    return tr("Back to Current Meeting");
}

void SavedMeetingPage::showLine(int index)
{
    if (!m_meeting || index < 0 || index >= m_meeting->lines.size())
        return;
    // Every line shows again, so the one asked for is in the list.
    m_query.clear();
    m_bookmarksOnly = false;
    refilter();
    Q_EMIT filterChanged();
    setTab(MeetingTab::Transcript);
    // Announced after the filter is cleared and the tab changed, so rowOfLine() can find the line.
    // It stays set until the view answers with lineShown().
    m_lineToShow = index;
    Q_EMIT lineToShowChanged();
    m_highlightedLine = index;
    Q_EMIT highlightedLineChanged();
    // A later line shown keeps its own highlight: only this one's is cleared.
    m_in.clock->callAt(m_in.clock->now() + kHighlightFor, this, [this, index] {
        if (m_highlightedLine != index)
            return;
        m_highlightedLine = -1;
        Q_EMIT highlightedLineChanged();
    });
}

void SavedMeetingPage::lineShown()
{
    if (m_lineToShow < 0)
        return;
    m_lineToShow = -1;
    Q_EMIT lineToShowChanged();
}

void SavedMeetingPage::toggleBookmark(int index)
{
    if (lineAt(index) && m_in.commands.toggleBookmark)
        m_in.commands.toggleBookmark(m_id, index);
    // Forced, so the new mark shows even if the meeting's header compares equal to the one held.
    reload(true);
}

void SavedMeetingPage::rename(const QString &title)
{
    // The page's own title is not touched here; it follows when the archive reports the meeting
    // changed.
    if (m_in.commands.rename)
        m_in.commands.rename(m_id, title);
}

void SavedMeetingPage::backToLive()
{
    if (m_in.commands.select)
        m_in.commands.select(std::nullopt);
}

// The pointer goes into m_meeting and is good only until the next reload, so use it at once and
// don't keep it.
const SavedMeeting::Line *SavedMeetingPage::lineAt(int index) const
{
    if (!m_meeting || index < 0 || index >= m_meeting->lines.size())
        return nullptr;
    return &m_meeting->lines.at(index);
}

QString SavedMeetingPage::bookmarkMenuText(int index) const
{
    const SavedMeeting::Line *line = lineAt(index);
    if (line && line->bookmarked.value_or(false))
        //: A saved line's menu item
        return tr("Remove Bookmark");
    //: A saved line's menu item
    return tr("Bookmark");
}

bool SavedMeetingPage::canCopyTranslation(int index) const
{
    const SavedMeeting::Line *line = lineAt(index);
    return line && !line->translation.isEmpty();
}

void SavedMeetingPage::copyTranslation(int index) const
{
    // The check also covers a bad index, so lineAt() cannot be null here.
    if (canCopyTranslation(index))
        copyToClipboard(lineAt(index)->translation);
}

void SavedMeetingPage::copyOriginal(int index) const
{
    if (const SavedMeeting::Line *line = lineAt(index))
        copyToClipboard(line->original);
}

void SavedMeetingPage::copyLine(int index) const
{
    const SavedMeeting::Line *line = lineAt(index);
    if (!line)
        return;
    copyToClipboard(LineView::copyText(segmentOf(*line)));
}

} // namespace daloro

/*
 * Turns the transcript store into the rows of a list model: finished lines first, then up to two
 * live rows, one for each source; a search or the bookmarks filter leaves out lines and hides the
 * live rows. Store signals pass through changing(), which makes the cached line view stale,
 * applies the change and reports it once. Unfiltered rows are store indices; filtered ones are
 * looked up in m_visible, kept in ascending order. While refilter() walks, m_visible and the rest
 * of m_leaving together are the rows. Lists and counts change between the model's begin and end
 * calls, since views may read at any signal.
 */
#include "ui/TranscriptLines.h"

#include "core/TimeOfDay.h"
#include "transcript/TranscriptStore.h"
#include "ui/ThemeColor.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <utility>

namespace daloro {

namespace {

// Lines of one speaker this far apart or further get a header of their own (see sharesHeader()).
constexpr std::chrono::seconds kHeaderGap{90};

// Whether the change from the rows `from` to the rows `to` (both ascending store indices) brings
// most of the rows it leaves, in more than a few separate ranges: such a change goes as one
// insertion and one removal (see refilter()).
bool mostRowsChange(const std::vector<qsizetype> &from, const std::vector<qsizetype> &to)
{
    // For example, from 10, 20, … 200 (20 rows) to 0 … 209 (210 rows): the 20 kept rows leave 21
    // separate insertions, more than 16, and 20 * 2 is less than 210, so the answer is true. The
    // way back has as many ranges, but 40 is not less than 20, so it goes range by range.
    constexpr int kFewRanges = 16;
    std::size_t kept = 0;
    int ranges = 0;
    // What the last step was: 0 kept, 1 removed, 2 inserted.
    int last = 0;
    std::size_t i = 0;
    std::size_t j = 0;
    // Both lists are ascending, so the smaller front value cannot turn up later in the other list:
    // in front of from it is a removal, in front of to an insertion. Once one list has ended, the
    // rest of the other is a single kind of step.
    while (i < from.size() || j < to.size()) {
        int step = 0;
        if (i < from.size() && j < to.size() && from[i] == to[j]) {
            ++kept;
            ++i;
            ++j;
        } else if (i < from.size() && (j == to.size() || from[i] < to[j])) {
            step = 1;
            ++i;
        } else {
            step = 2;
            ++j;
        }
        // A range begins where the kind of step changes. A removal directly followed by an
        // insertion therefore counts as two, just as the model would signal them.
        if (step != 0 && step != last)
            ++ranges;
        last = step;
    }
    return ranges > kFewRanges && kept * 2 < to.size();
}

ThemeColor colourOf(AudioSource source, const std::optional<QString> &label)
{
    return label ? ThemeColor::speakerColor(*label, source) : ThemeColor::sourceColor(source);
}

void putOnClipboard(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(text);
    }
}

} // namespace

// Every change that comes from the store or the filter runs inside this. The generation goes up
// before the change, so that a view asking for data during the change's own signals already gets a
// line view made afresh. However many ranges a change touches, rowsChanged() follows once, at the
// end, when the model is whole again; a change that touched no row emits nothing. The flag is
// cleared before the signal, so a slot that causes another change starts from a clean flag.
template<typename Change> void TranscriptLines::changing(Change &&change)
{
    // Whatever the line views were made from may have changed: the store's lines or the filter.
    ++m_generation;
    change();
    if (std::exchange(m_rowsTouched, false))
        Q_EMIT rowsChanged();
}

TranscriptLines::TranscriptLines(TranscriptStore &store, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(store)
{
    // The model listens to its own signals to learn whether a change touched its rows, so the
    // functions that emit them need not set the flag themselves.
    const auto touched = [this] { m_rowsTouched = true; };
    connect(this, &QAbstractItemModel::rowsInserted, this, touched);
    connect(this, &QAbstractItemModel::rowsRemoved, this, touched);
    connect(this, &QAbstractItemModel::dataChanged, this, touched);
    connect(this, &QAbstractItemModel::modelReset, this, touched);

    connect(
        &store, &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex &, int first, int last) { changing([&] { linesInserted(first, last); }); });
    // The store only appends; anything else it does to its rows is taken as a new meeting.
    const auto startOver = [this] { changing([this] { rebuild(); }); };
    connect(&store, &QAbstractItemModel::rowsRemoved, this, startOver);
    connect(&store, &QAbstractItemModel::rowsMoved, this, startOver);
    connect(&store, &QAbstractItemModel::modelReset, this, startOver);
    connect(&store, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                changing([&] { lineChanged(from.row(), to.row(), roles); });
            });
    connect(&store, &TranscriptStore::liveChanged, this, [this] { changing([this] { liveChanged(); }); });
    connect(&store, &TranscriptStore::runChanged, this,
            [this] { changing([this] { liveHeadersMayHaveChanged(); }); });
    // Each of these can alter the name, the tone, the help or the hint of rows anywhere in the
    // list, so they share one handler that refreshes them all.
    for (auto changed :
         {&TranscriptStore::speakerNamesChanged, &TranscriptStore::speakerSuggestionsChanged,
          &TranscriptStore::recognizedSpeakersChanged, &TranscriptStore::reviewedSpeakersChanged})
        connect(&store, changed, this, [this] { changing([this] { speakersChanged(); }); });
    rebuild();
    // The first filling is not a change to report. Left set, the flag would make the next change
    // emit rowsChanged() even if it touched no row.
    m_rowsTouched = false;
}

TranscriptLines::~TranscriptLines() = default;

// ---- rows

int TranscriptLines::lineRows() const
{
    // Unfiltered, the count comes from m_lines and not from the store, which already holds the new
    // lines when its rowsInserted arrives; the old count has to stand until beginInsertRows() has
    // been called. The m_leaving part is zero except during refilter().
    return m_filtering ? int(m_visible.size() + (m_leaving.size() - m_leavingFrom)) : int(m_lines);
}

int TranscriptLines::liveRows() const
{
    return int(
        std::count_if(m_live.cbegin(), m_live.cend(), [](const auto &live) { return live.has_value(); }));
}

int TranscriptLines::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : lineRows() + liveRows();
}

int TranscriptLines::total() const
{
    return int(m_store.segments().size());
}

// Needs a row below lineRows(). During a walk with m_visible {2, 5}, m_leaving {1, 7, 9} and
// m_leavingFrom 1 there are four rows, 2, 5, 7 and 9: row 1 gives 5 from the first list, and row 3
// gives m_leaving[1 + 3 - 2], which is 9.
qsizetype TranscriptLines::storeIndex(int row) const
{
    if (!m_filtering)
        return row;
    const auto at = std::size_t(row);
    return at < m_visible.size() ? m_visible[at] : m_leaving[m_leavingFrom + at - m_visible.size()];
}

int TranscriptLines::rowOfStoreIndex(qsizetype index) const
{
    if (!m_filtering)
        return int(index);
    // The binary search relies on m_visible being ascending. A line hidden by the filter gives -1.
    // Rows still in m_leaving are not looked at, so this holds only outside a refilter() walk.
    const auto at = std::lower_bound(m_visible.cbegin(), m_visible.cend(), index);
    return at != m_visible.cend() && *at == index ? int(at - m_visible.cbegin()) : -1;
}

std::optional<AudioSource> TranscriptLines::liveSourceAt(int row) const
{
    // Counts down over the slots that hold a live line. With the first slot empty, the first row
    // after the lines belongs to the second source. A row among the lines starts below zero and
    // finds nothing.
    int at = row - lineRows();
    for (std::size_t i = 0; i < m_live.size(); ++i) {
        if (!m_live[i])
            continue;
        if (at-- == 0)
            return kLiveSources[i];
    }
    return std::nullopt;
}

TranscriptLines::Placeholder TranscriptLines::placeholder() const
{
    return m_placeholder;
}

void TranscriptLines::updatePlaceholder()
{
    // An empty meeting comes before any filter. With a filter on and no line kept, the bookmarks
    // text is used only when there is no search text; with both set, it is the search that counts
    // as having found nothing.
    Placeholder next = Placeholder::None;
    if (m_store.segments().isEmpty() && m_store.live().isEmpty())
        next = Placeholder::Readiness;
    else if (m_filtering && m_visible.empty())
        next = m_bookmarksOnly && m_needleText.isEmpty() ? Placeholder::NoBookmarks : Placeholder::NoMatches;
    if (next == m_placeholder)
        return;
    m_placeholder = next;
    Q_EMIT placeholderChanged();
}

// ---- the filter

void TranscriptLines::setFilter(const QString &query, bool bookmarksOnly)
{
    // Spaces around the query do not count: changing "plan" to "plan " returns here without
    // touching a row.
    const QString needle = query.trimmed();
    if (needle == m_needleText && bookmarksOnly == m_bookmarksOnly)
        return;
    // The filter's members are set before changing() runs, because refilter() asks keeps(), which
    // reads them. A null m_needle means no search.
    m_needleText = needle;
    m_needle = needle.isEmpty() ? nullptr : std::make_unique<TextFold>(needle);
    m_bookmarksOnly = bookmarksOnly;
    changing([this] { refilter(); });
    Q_EMIT filterChanged();
}

QString TranscriptLines::displayName(const Segment &segment) const
{
    return m_store.speakerName(segment.source, segment.speaker, segment.run).value_or(label(segment.source));
}

// The bookmarks filter and the search both have to pass, while the search is content with one of
// three texts: the shown translation, the original or the displayed name. As that name falls back
// to the source's label, typing the label finds lines without a named speaker.
bool TranscriptLines::keeps(const Segment &segment) const
{
    if (m_bookmarksOnly && !segment.bookmarked)
        return false;
    if (!m_needle)
        return true;
    return m_needle->isIn(segment.shownTranslation()) || m_needle->isIn(segment.original) ||
           m_needle->isIn(displayName(segment));
}

// Reads everything anew from the store under a model reset, so it is right whatever the store did
// to its rows. Views lose their place, which is why filter changes take refilter() instead.
void TranscriptLines::rebuild()
{
    beginResetModel();
    m_filtering = m_needle || m_bookmarksOnly;
    const QList<Segment> &segments = m_store.segments();
    m_lines = segments.size();
    m_visible.clear();
    if (m_filtering) {
        for (qsizetype i = 0; i < segments.size(); ++i)
            if (keeps(segments[i]))
                m_visible.push_back(i);
    }
    // Live rows are left out while a filter is on, and so their slots stay empty; refilter()
    // brings them back when the filter goes.
    for (std::size_t i = 0; i < m_live.size(); ++i) {
        const auto found = m_store.live().constFind(kLiveSources[i]);
        m_live[i] = !m_filtering && found != m_store.live().cend() ? std::optional(*found) : std::nullopt;
    }
    endResetModel();
    recountBookmarks();
    rebuildFirstLines();
    Q_EMIT countsChanged();
    updatePlaceholder();
}

void TranscriptLines::moveRows(const std::vector<qsizetype> &next)
{
    std::size_t i = 0;
    while (m_leavingFrom < m_leaving.size() || i < next.size()) {
        const bool oldLeft = m_leavingFrom < m_leaving.size();
        const bool newLeft = i < next.size();
        if (oldLeft && newLeft && m_leaving[m_leavingFrom] == next[i]) {
            // A kept row passes from one list to the other. Its row number and the row count stay
            // the same, so there is nothing to signal.
            m_visible.push_back(next[i]);
            ++m_leavingFrom;
            ++i;
            continue;
        }
        const int row = int(m_visible.size());
        if (oldLeft && (!newLeft || m_leaving[m_leavingFrom] < next[i])) {
            // The old rows before the next new one leave.
            std::size_t end = m_leavingFrom;
            while (end < m_leaving.size() && (!newLeft || m_leaving[end] < next[i]))
                ++end;
            beginRemoveRows(QModelIndex(), row, row + int(end - m_leavingFrom) - 1);
            m_leavingFrom = end;
            endRemoveRows();
        } else {
            // The new rows before the next old one come.
            std::size_t end = i;
            while (end < next.size() && (!oldLeft || next[end] < m_leaving[m_leavingFrom]))
                ++end;
            beginInsertRows(QModelIndex(), row, row + int(end - i) - 1);
            m_visible.insert(m_visible.end(), next.begin() + qsizetype(i), next.begin() + qsizetype(end));
            i = end;
            endInsertRows();
        }
    }
}

void TranscriptLines::replaceMiddle(const std::vector<qsizetype> &next)
{
    // The rows that both lists share at the start and at the end are set aside first. The search
    // from the end stops short of the shared start, so that no row is counted in both: for {1, 2}
    // and {1, 2, 3}, before is 2 and after is 0.
    const std::size_t before =
        std::size_t(std::mismatch(m_leaving.cbegin(), m_leaving.cend(), next.cbegin(), next.cend()).first -
                    m_leaving.cbegin());
    const std::size_t after =
        std::size_t(std::mismatch(m_leaving.crbegin(), m_leaving.crend() - qsizetype(before), next.crbegin(),
                                  next.crend() - qsizetype(before))
                        .first -
                    m_leaving.crbegin());
    const std::size_t oldEnd = m_leaving.size() - after;
    const std::size_t newEnd = next.size() - after;
    // No signal is needed: the shared first rows only change lists, and the rows read the same as
    // before.
    m_visible.assign(next.cbegin(), next.cbegin() + qsizetype(before));
    m_leavingFrom = before;
    // The last row of the middle that both keep stays where it is, with one replacement on either
    // side of it. A view that shows the end (following the newest line) then keeps that row while
    // the others around it are replaced: a view emptied of every row it showed builds rows from
    // the meeting's top at the place it shows (a screenful of rows nobody sees) before it is moved
    // back to the end.
    std::size_t oldKept = oldEnd;
    std::size_t newKept = newEnd;
    while (oldKept > before && newKept > before && m_leaving[oldKept - 1] != next[newKept - 1]) {
        if (m_leaving[oldKept - 1] > next[newKept - 1])
            --oldKept;
        else
            --newKept;
    }
    const bool anchored = oldKept > before && newKept > before;
    if (anchored) {
        replaceRows(next, newKept - 1, oldKept - 1, true);
        m_visible.push_back(next[newKept - 1]);
        ++m_leavingFrom;
    }
    // The second side does not announce again: oldRowsLeaving() is emitted once for a replacement,
    // by the first call with an anchor and by this one without.
    replaceRows(next, newEnd, oldEnd, !anchored);
    // The shared last rows change lists in one go. The next line must follow without a signal in
    // between, because until then they are counted twice.
    m_visible.insert(m_visible.end(), next.cend() - qsizetype(after), next.cend());
    m_leavingFrom = m_leaving.size();
}

void TranscriptLines::replaceRows(const std::vector<qsizetype> &next, std::size_t newTo, std::size_t oldTo,
                                  bool announce)
{
    // The new rows come before the old ones leave: a view places rows that come before those it
    // shows without making them, where rows that come into a view emptied of its rows are made
    // from its top down to where it shows, all of them when it shows the end.
    const std::size_t from = m_visible.size();
    if (newTo > from) {
        beginInsertRows(QModelIndex(), int(from), int(newTo) - 1);
        m_visible.insert(m_visible.end(), next.cbegin() + qsizetype(from), next.cbegin() + qsizetype(newTo));
        endInsertRows();
    }
    if (announce)
        Q_EMIT oldRowsLeaving();
    // The old rows now stand directly after the inserted ones, so their first row is the new size
    // of m_visible. Moving m_leavingFrom forward is what takes them out of the model.
    if (oldTo > m_leavingFrom) {
        const int row = int(m_visible.size());
        beginRemoveRows(QModelIndex(), row, row + int(oldTo - m_leavingFrom) - 1);
        m_leavingFrom = oldTo;
        endRemoveRows();
    }
}

void TranscriptLines::refilter()
{
    Q_EMIT rowsAboutToMove();
    const bool filtering = m_needle || m_bookmarksOnly;
    const QList<Segment> &segments = m_store.segments();
    // Live rows go first, while lineRows() still tells where they start, so that the walk deals
    // with lines alone.
    if (filtering)
        hideLiveRows();
    std::vector<qsizetype> next;
    if (filtering) {
        for (qsizetype i = 0; i < segments.size(); ++i)
            if (keeps(segments[i]))
                next.push_back(i);
    } else {
        next.resize(std::size_t(segments.size()));
        std::iota(next.begin(), next.end(), qsizetype(0));
    }
    // The old rows and the new, both in store order, are walked once: the rows before the walk's
    // place are the new ones (m_visible), those after it the old ones not yet reached (m_leaving),
    // so that the model is whole between any two signals. A change that brings most of its rows,
    // scattered over many places (a rare word's search taken back), goes as an insertion and a
    // removal on either side of the last row that stays (see replaceMiddle): a view handles each
    // range on its own, and with hundreds of them coming around the rows it holds, it made far more
    // rows than it shows (every row, at times, for seconds). The rows before and after stay where
    // they are. A change that mostly takes rows away goes range by range: taking the rows a view shows
    // all at once makes it build every row from the top down to where it was.
    if (m_filtering) {
        // After the move m_visible is in an unspecified state; the clear() below makes it a known
        // empty list before the walk fills it.
        m_leaving = std::move(m_visible);
    } else {
        m_leaving.resize(std::size_t(segments.size()));
        std::iota(m_leaving.begin(), m_leaving.end(), qsizetype(0));
    }
    m_leavingFrom = 0;
    m_visible.clear();
    m_visible.reserve(next.size());
    // Set for the whole walk, even when the old or the new state is unfiltered, so that lineRows()
    // and storeIndex() read the two lists. It gets its real value only after the walk.
    m_filtering = true;
    if (mostRowsChange(m_leaving, next)) {
        replaceMiddle(next);
    } else {
        moveRows(next);
    }
    m_leaving.clear();
    m_leavingFrom = 0;
    // Without a filter lineRows() now answers with m_lines, which has to equal the size of next.
    // That is why linesInserted() keeps m_lines up to date under a filter too.
    m_filtering = filtering;
    if (!filtering) {
        m_visible.clear();
        showLiveRows();
    }
    // The rows that stayed: their hits follow the search, their header the row now above them.
    if (lineRows() > 0)
        Q_EMIT dataChanged(index(0), index(lineRows() - 1),
                           {ShowsHeaderRole, ShowsHintRole, TranslationHitsRole, OriginalHitsRole});
    Q_EMIT countsChanged();
    updatePlaceholder();
}

void TranscriptLines::hideLiveRows()
{
    const int live = liveRows();
    if (live == 0)
        return;
    const int first = lineRows();
    beginRemoveRows(QModelIndex(), first, first + live - 1);
    m_live.fill(std::nullopt);
    endRemoveRows();
}

// Called when a filter has just gone, with no live row in the model, so whatever the store holds
// live comes as one insertion after the lines.
void TranscriptLines::showLiveRows()
{
    std::array<std::optional<LiveLine>, 2> shown;
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (const auto found = m_store.live().constFind(kLiveSources[i]); found != m_store.live().cend())
            shown[i] = *found;
    const auto live =
        int(std::count_if(shown.cbegin(), shown.cend(), [](const auto &l) { return l.has_value(); }));
    if (live == 0)
        return;
    const int first = lineRows();
    beginInsertRows(QModelIndex(), first, first + live - 1);
    m_live = std::move(shown);
    endInsertRows();
}

// ---- following the store

void TranscriptLines::linesInserted(qsizetype first, qsizetype last)
{
    const QList<Segment> &segments = m_store.segments();
    if (last != segments.size() - 1) {
        // Lines are only ever appended; an insertion anywhere else starts over.
        rebuild();
        return;
    }
    for (qsizetype i = first; i <= last; ++i) {
        // The flags are held by store index, so a new line adds its flag even if the filter hides
        // it; the bookmark count covers the whole meeting, not just the rows shown.
        const bool marked = segments[i].bookmarked;
        m_bookmarked.push_back(marked ? 1 : 0);
        m_bookmarks += marked ? 1 : 0;
        noteFirstLine(segments[i]);
    }
    if (m_filtering) {
        m_lines = last + 1;
        // New lines have the highest indices, so those kept go at the end and m_visible stays
        // ascending. No live rows stand after them while a filter is on.
        for (qsizetype i = first; i <= last; ++i) {
            if (!keeps(segments[i]))
                continue;
            const int row = int(m_visible.size());
            beginInsertRows(QModelIndex(), row, row);
            m_visible.push_back(i);
            endInsertRows();
        }
    } else {
        beginInsertRows(QModelIndex(), int(first), int(last));
        m_lines = last + 1;
        endInsertRows();
        // The live rows below compare themselves with the new last line.
        liveHeadersMayHaveChanged();
    }
    Q_EMIT countsChanged();
    updatePlaceholder();
}

void TranscriptLines::lineChanged(qsizetype first, qsizetype last, const QList<int> &roles)
{
    const QList<Segment> &segments = m_store.segments();
    // An empty role list means that any role may have changed, as is usual for dataChanged in Qt.
    const auto touches = [&roles](int role) { return roles.isEmpty() || roles.contains(role); };
    const bool bookmarkChanged = touches(TranscriptStore::BookmarkedRole);
    const bool speakerChanged = touches(TranscriptStore::SpeakerRole) ||
                                touches(TranscriptStore::SourceRole) || touches(TranscriptStore::RunRole);
    const bool headerInputChanged = speakerChanged || touches(TranscriptStore::TimestampRole);
    bool countsMoved = false;
    for (qsizetype i = first; i <= last && i < segments.size(); ++i) {
        const Segment &segment = segments[i];
        if (bookmarkChanged && std::size_t(i) < m_bookmarked.size()) {
            const char marked = segment.bookmarked ? 1 : 0;
            // The store tells that a bookmark may have changed, not what it was. Comparing with
            // the remembered flag keeps the count right when the signal comes without a real
            // change.
            if (m_bookmarked[std::size_t(i)] != marked) {
                m_bookmarks += marked ? 1 : -1;
                m_bookmarked[std::size_t(i)] = marked;
                countsMoved = true;
            }
        }
        int row = rowOfStoreIndex(i);
        if (m_filtering) {
            const bool kept = keeps(segment);
            if (kept && row < 0) {
                const auto at = std::lower_bound(m_visible.begin(), m_visible.end(), i);
                row = int(at - m_visible.begin());
                beginInsertRows(QModelIndex(), row, row);
                m_visible.insert(at, i);
                endInsertRows();
                headerMayHaveChanged(row + 1);
                countsMoved = true;
                continue;
            }
            // The line no longer passes, for instance when its bookmark is taken away under the
            // bookmarks filter. After the removal, row is the line that followed it, and its
            // header may now be needed.
            if (!kept && row >= 0) {
                beginRemoveRows(QModelIndex(), row, row);
                m_visible.erase(m_visible.begin() + row);
                endRemoveRows();
                headerMayHaveChanged(row);
                countsMoved = true;
                continue;
            }
        }
        if (row < 0)
            continue;
        const QModelIndex at = index(row);
        Q_EMIT dataChanged(at, at);
        // This row's own header is covered by the signal above, which names no roles. The next row
        // compares itself with this one, so it needs its own.
        if (headerInputChanged)
            headerMayHaveChanged(row + 1);
    }
    // A line may have moved to another speaker, which can change the first line of the old speaker
    // as well as of the new one; the map is therefore made again in full.
    if (speakerChanged)
        rebuildFirstLines();
    if (headerInputChanged && last >= segments.size() - 1)
        liveHeadersMayHaveChanged();
    if (countsMoved)
        Q_EMIT countsChanged();
    updatePlaceholder();
}

void TranscriptLines::liveChanged()
{
    if (!m_filtering) {
        // Holds the row of the slot being looked at, and moves on only past slots that have a row.
        // If the first source falls silent while the second talks, its row is removed and the
        // second keeps its data under the row number one lower.
        int row = lineRows();
        for (std::size_t i = 0; i < m_live.size(); ++i) {
            const auto found = m_store.live().constFind(kLiveSources[i]);
            const std::optional<LiveLine> now =
                found != m_store.live().cend() ? std::optional(*found) : std::nullopt;
            if (now == m_live[i]) {
                row += m_live[i] ? 1 : 0;
                continue;
            }
            if (now && m_live[i]) {
                m_live[i] = now;
                Q_EMIT dataChanged(index(row), index(row));
                ++row;
            } else if (now) {
                beginInsertRows(QModelIndex(), row, row);
                m_live[i] = now;
                endInsertRows();
                ++row;
            } else {
                beginRemoveRows(QModelIndex(), row, row);
                m_live[i].reset();
                endRemoveRows();
            }
        }
    }
    // Runs under a filter as well, since whether the store has anything live decides between the
    // empty meeting's placeholder and the others.
    updatePlaceholder();
}

void TranscriptLines::speakersChanged()
{
    // Names decide what a search finds; then the speaker parts of the rows change.
    if (m_needle)
        refilter();
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1),
                           {NameRole, UnknownRole, GuessedRole, NameToneRole, QuestionMarkRole,
                            SpeakerHelpRole, UnnamedRole, RecognizedRole, ShowsHintRole, HintNameRole});
}

void TranscriptLines::headerMayHaveChanged(int row)
{
    // The range check lets callers pass row + 1 after the last line, where there is no header to
    // refresh.
    if (row >= 0 && row < lineRows())
        Q_EMIT dataChanged(index(row), index(row), {ShowsHeaderRole, ShowsHintRole});
}

void TranscriptLines::liveHeadersMayHaveChanged()
{
    const int lines = lineRows();
    const int live = liveRows();
    // Each live row takes its header by comparison with the store's last line, so both are
    // refreshed when that line changes or the run does.
    if (live > 0)
        Q_EMIT dataChanged(index(lines), index(lines + live - 1), {ShowsHeaderRole});
}

void TranscriptLines::recountBookmarks()
{
    const QList<Segment> &segments = m_store.segments();
    m_bookmarked.assign(std::size_t(segments.size()), 0);
    m_bookmarks = 0;
    for (qsizetype i = 0; i < segments.size(); ++i)
        if (segments[i].bookmarked) {
            m_bookmarked[std::size_t(i)] = 1;
            ++m_bookmarks;
        }
}

void TranscriptLines::rebuildFirstLines()
{
    m_firstLines.clear();
    for (const Segment &segment : m_store.segments())
        noteFirstLine(segment);
}

void TranscriptLines::noteFirstLine(const Segment &segment)
{
    // Keeps the first line seen for each speaker, which is the earliest one only because callers
    // go through the lines in store order. Lines without a speaker key are left out.
    if (const auto key = segment.speakerKey(); key && !m_firstLines.contains(*key))
        m_firstLines.insert(*key, segment.id);
}

// ---- the rules

bool TranscriptLines::sharesHeader(const Segment &above, const Segment &line)
{
    if (above.source != line.source || above.speaker != line.speaker || above.run != line.run)
        return false;
    const qint64 gap = above.timestamp.msecsTo(line.timestamp);
    return gap < std::chrono::milliseconds(kHeaderGap).count();
}

bool TranscriptLines::liveSharesHeader(const Segment &last, const LiveLine &live, AudioSource source,
                                       qint64 currentRun)
{
    // Unlike between finished lines, time plays no part here: the same source, speaker and run are
    // enough.
    return last.source == source && last.speaker == live.speaker && last.run == currentRun;
}

bool TranscriptLines::showsHeader(int row) const
{
    if (row <= 0)
        return true;
    const QList<Segment> &segments = m_store.segments();
    // The neighbour is the row shown above, not the line before it in the store, so hiding lines
    // by a filter can give a line a header it did not have.
    return !sharesHeader(segments[storeIndex(row - 1)], segments[storeIndex(row)]);
}

// ---- data

QHash<int, QByteArray> TranscriptLines::roleNames() const
{
    return {
        {KindRole, "kind"},
        {LineIdRole, "lineId"},
        {ShowsHeaderRole, "showsHeader"},
        {NameRole, "name"},
        {SpeakerLightRole, "speakerLight"},
        {SpeakerDarkRole, "speakerDark"},
        {HasSpeakerRole, "hasSpeaker"},
        {UnknownRole, "unknown"},
        {GuessedRole, "guessed"},
        {UncertainRole, "uncertain"},
        {NameToneRole, "nameTone"},
        {QuestionMarkRole, "questionMark"},
        {SpeakerHelpRole, "speakerHelp"},
        {UnnamedRole, "unnamed"},
        {RecognizedRole, "recognized"},
        {TimeRole, "time"},
        {BookmarkedRole, "bookmarked"},
        {TranslationRole, "translation"},
        {OriginalRole, "original"},
        {NoteRole, "note"},
        {AlertLabelRole, "alertLabel"},
        {ToUserRole, "toUser"},
        {CompactRole, "compact"},
        {StatusRole, "status"},
        {StatusHelpRole, "statusHelp"},
        {TranslationHitsRole, "translationHits"},
        {OriginalHitsRole, "originalHits"},
        {ShowsHintRole, "showsHint"},
        {HintNameRole, "hintName"},
    };
}

QVariant TranscriptLines::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    if (index.row() >= lineRows())
        return liveData(index.row(), role);
    // Asked while the store starts a new meeting, before this model has followed it.
    if (storeIndex(index.row()) >= m_store.segments().size())
        return {};
    return lineData(index.row(), role);
}

const LineView &TranscriptLines::lineView(qsizetype index) const
{
    const Segment &segment = m_store.segments()[index];
    // Holds the view of the last line asked for, so that several roles of one row are worked out
    // once. The generation covers changed text or filter; the id covers an index that names
    // another line after the store has started over. The reference holds good until another line
    // is asked for.
    if (m_lastView.index != index || m_lastView.generation != m_generation || m_lastView.id != segment.id) {
        m_lastView.view = LineView::of(segment, m_needle.get());
        m_lastView.index = index;
        m_lastView.id = segment.id;
        m_lastView.generation = m_generation;
    }
    return m_lastView.view;
}

QVariant TranscriptLines::lineData(int row, int role) const
{
    const Segment &segment = m_store.segments()[storeIndex(row)];
    const std::optional<SpeakerKey> key = segment.speakerKey();
    const bool hasSpeaker = key.has_value();
    const bool unnamed = hasSpeaker && !m_store.speakerNames().contains(*key);
    const std::optional<QString> suggestion = hasSpeaker && m_store.speakerSuggestions().contains(*key)
                                                  ? std::optional(m_store.speakerSuggestions()[*key])
                                                  : std::nullopt;
    const bool recognized = hasSpeaker && m_store.recognizedSpeakers().contains(*key);
    // These roles are answered from the segment and the store alone. The line view is made only
    // after this switch, for the roles that need the text or its search hits.
    switch (role) {
    case KindRole:
        return int(RowKind::Line);
    case LineIdRole:
        return segment.id.toString(QUuid::WithoutBraces).toUpper();
    case ShowsHeaderRole:
        return showsHeader(row);
    case NameRole:
        return displayName(segment);
    case SpeakerLightRole:
        return colourOf(segment.source, segment.speaker).light();
    case SpeakerDarkRole:
        return colourOf(segment.source, segment.speaker).dark();
    case HasSpeakerRole:
        return hasSpeaker;
    case UnknownRole:
        return unnamed && !suggestion;
    case GuessedRole:
        return unnamed && suggestion.has_value();
    case UncertainRole:
        return segment.speakerUncertain;
    case NameToneRole:
        // A speaker with neither name nor suggestion comes first, even if the match is uncertain.
        // After that, an uncertain match or a suggestion fades the name.
        if (unnamed && !suggestion)
            return int(NameTone::Primary);
        return int(segment.speakerUncertain || suggestion ? NameTone::Faded : NameTone::Full);
    case QuestionMarkRole:
        // A name that already ends in a question mark gets no second one.
        return segment.speakerUncertain && !displayName(segment).endsWith(u'?');
    case SpeakerHelpRole:
        if (!hasSpeaker)
            return QString();
        // The order decides which text wins when several apply: a loose match, then a recognized
        // voice, then a suggestion, and last the plain invitation to name the speaker.
        if (segment.speakerUncertain)
            return tr(
                "This line only loosely matched this speaker's voice and may be someone else's. Click to "
                "correct.");
        if (recognized)
            return tr("Recognized by voice. Click to correct.");
        if (suggestion)
            return tr("Sounds like %1. Click to confirm.").arg(*suggestion);
        return tr("Click to name this speaker");
    case UnnamedRole:
        return unnamed;
    case RecognizedRole:
        return recognized;
    case TimeRole:
        return timeOfDay(segment.timestamp);
    case BookmarkedRole:
        return segment.bookmarked;
    case ShowsHintRole:
        // Testing recognized first also ensures that the key has a value before it is read. The
        // hint belongs to the speaker's first line in the whole meeting, so it does not move to a
        // later line when a filter hides that one.
        return recognized && showsHeader(row) && !m_store.reviewedSpeakers().contains(*key) &&
               m_firstLines.value(*key) == segment.id && m_store.speakerNames().contains(*key);
    case HintNameRole:
        return hasSpeaker ? m_store.speakerNames().value(*key) : QString();
    default:
        break;
    }
    const LineView &view = lineView(storeIndex(row));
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
    case StatusRole:
        return int(view.status == LineView::Status::refining ? LineStatus::Refining
                   : view.status == LineView::Status::failed ? LineStatus::Failed
                                                             : LineStatus::None);
    case StatusHelpRole:
        return view.statusHelp;
    case TranslationHitsRole:
        return LineView::toVariant(view.translationHits);
    case OriginalHitsRole:
        return LineView::toVariant(view.originalHits);
    default:
        return {};
    }
}

QVariant TranscriptLines::liveData(int row, int role) const
{
    const std::optional<AudioSource> source = liveSourceAt(row);
    if (!source)
        return {};
    // Slot 0 has to be the meeting's, in the same order as kLiveSources. liveSourceAt() returns
    // only sources whose slot is filled, so the slot can be read here.
    const LiveLine &live = *m_live[*source == AudioSource::meeting ? 0 : 1];
    const DisplayLine line = DisplayLine::live(live, *source);
    switch (role) {
    case KindRole:
        return int(RowKind::Live);
    case LineIdRole:
        return line.id;
    case ShowsHeaderRole: {
        const QList<Segment> &segments = m_store.segments();
        // Both live rows compare with the last finished line, not with each other, and the first
        // live line of a meeting without lines gets a header.
        return segments.isEmpty() || !liveSharesHeader(segments.last(), live, *source, m_store.run());
    }
    case NameRole:
        return m_store.speakerName(*source, live.speaker).value_or(label(*source));
    case SpeakerLightRole:
        return colourOf(*source, live.speaker).light();
    case SpeakerDarkRole:
        return colourOf(*source, live.speaker).dark();
    case HasSpeakerRole:
        return live.speaker.has_value();
    case NameToneRole:
        return int(NameTone::Full);
    case TranslationRole:
        // A live line whose translation has not come yet shows an ellipsis in its place.
        return line.translation.isEmpty() ? QStringLiteral("…") : line.translation;
    case OriginalRole:
        return line.original;
    case UnknownRole:
    case GuessedRole:
    case UncertainRole:
    case QuestionMarkRole:
    case UnnamedRole:
    case RecognizedRole:
    case BookmarkedRole:
    case ToUserRole:
    case CompactRole:
    case ShowsHintRole:
        return false;
    case StatusRole:
        return int(LineStatus::None);
    case TranslationHitsRole:
    case OriginalHitsRole:
        return QVariantList();
    default:
        return QString();
    }
}

// ---- actions

int TranscriptLines::rowOfLine(const QString &id) const
{
    // Text that is not a UUID gives a null id and so -1, as does a line the filter hides. The
    // upper-case form without braces that LineIdRole gives out can be read back here.
    const QUuid wanted(id);
    if (wanted.isNull())
        return -1;
    const QList<Segment> &segments = m_store.segments();
    for (int row = 0; row < lineRows(); ++row)
        if (segments[storeIndex(row)].id == wanted)
            return row;
    return -1;
}

// Returns a copy, which stays valid when an action makes the store change its lines. Live rows and
// rows out of range give nothing, so the actions below do nothing for them.
std::optional<Segment> TranscriptLines::segmentAt(int row) const
{
    if (row < 0 || row >= lineRows())
        return std::nullopt;
    return m_store.segments()[storeIndex(row)];
}

QVariant TranscriptLines::lineAt(int row) const
{
    const auto segment = segmentAt(row);
    return segment ? QVariant::fromValue(*segment) : QVariant();
}

void TranscriptLines::toggleBookmark(int row)
{
    if (const auto segment = segmentAt(row))
        m_store.toggleBookmark(segment->id);
}

void TranscriptLines::copyLine(int row) const
{
    if (const auto segment = segmentAt(row))
        putOnClipboard(LineView::copyText(*segment));
}

void TranscriptLines::copyTranslation(int row) const
{
    // Without a translation the clipboard keeps what it held.
    if (const auto segment = segmentAt(row); segment && !segment->shownTranslation().isEmpty())
        putOnClipboard(segment->shownTranslation());
}

void TranscriptLines::copyOriginal(int row) const
{
    if (const auto segment = segmentAt(row))
        putOnClipboard(segment->original);
}

QString TranscriptLines::bookmarkMenuText(int row) const
{
    // A row that is not a finished line gets the same text as a line without a bookmark.
    const auto segment = segmentAt(row);
    //: Context menu item of a transcript line that is bookmarked
    return segment && segment->bookmarked ? tr("Remove Bookmark")
                                          //: Context menu item of a transcript line
                                          : tr("Bookmark");
}

bool TranscriptLines::canCopyTranslation(int row) const
{
    const auto segment = segmentAt(row);
    return segment && !segment->shownTranslation().isEmpty();
}

void TranscriptLines::hideHint(int row)
{
    // What is marked is the speaker, not the line, and nothing is changed in the model here: the
    // hint goes when the store reports reviewedSpeakersChanged and speakersChanged() refreshes the
    // rows.
    if (const auto segment = segmentAt(row))
        if (const auto key = segment->speakerKey())
            m_store.markReviewed(*key);
}

} // namespace daloro

#include "transcript/MeetingSearch.h"

#include "core/SafeFile.h"
#include "core/TextFold.h"
#include "transcript/MeetingArchive.h"
#include "transcript/MeetingFileScan.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace daloro {

namespace {

enum class Verdict : quint8 { pending, match, none };

bool anyLineContains(const SavedMeeting &meeting, const TextFold &fold)
{
    return std::any_of(meeting.lines.cbegin(), meeting.lines.cend(), [&](const SavedMeeting::Line &line) {
        return fold.isIn(line.translation) || fold.isIn(line.original);
    });
}

// Whether one meeting matches: its title as shown, else the translation or original of a line.
// A file is searched by the fast reading, or as the strict decoder reads it where that refuses it.
bool matches(const MeetingArchive::ScanItem &item, const TextFold &fold, const QString &untitled,
             MeetingFileScan &scan)
{
    if (fold.isIn(item.title ? *item.title : untitled))
        return true;
    if (item.meeting)
        return anyLineContains(*item.meeting, fold);
    if (!scan.read(item.path, MeetingArchive::kMaxFileSize).ok())
        return false;
    if (const std::optional<bool> found = scan.anyLineContains(scan.bytes(), fold))
        return *found;
    const std::optional<SavedMeeting> meeting = SavedMeeting::fromJson(scan.bytes());
    return meeting && anyLineContains(*meeting, fold);
}

} // namespace

// One query's scan, shared by the workers and the main thread. Workers take the meetings in
// archive order from `next`, so the decided prefix grows steadily and results come in order.
struct MeetingSearch::Job
{
    MeetingArchive::ScanList items;
    QString needle;
    QString untitled;
    std::atomic<qsizetype> next{0};
    std::atomic<bool> cancelled{false};
    std::unique_ptr<std::atomic<Verdict>[]> verdicts;
    // An advance() is on its way to the main thread: a verdict set before it runs is seen by it,
    // so that the workers post one per turn of the main thread rather than one per meeting.
    std::atomic<bool> advanceQueued{false};
    // Main thread: the first meeting not yet reported.
    qsizetype frontier = 0;
};

MeetingSearch::MeetingSearch(MeetingArchive &archive, QObject *parent)
    : QObject(parent)
    , m_archive(archive)
{
    m_pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    // Another account: neither its scan nor its results, nor the query typed for it, carry over.
    connect(&m_archive, &MeetingArchive::directoryChanged, this, [this] { setQuery(QString()); });
    connect(&m_archive, &MeetingArchive::meetingsChanged, this, &MeetingSearch::archiveChanged);
    rememberHeaders();
}

MeetingSearch::~MeetingSearch()
{
    cancel();
    m_pool.waitForDone();
}

bool MeetingSearch::noMatches() const
{
    return !m_job && m_results.isEmpty() && !m_query.trimmed().isEmpty();
}

bool MeetingSearch::titleMatches(const MeetingHeader &header, const TextFold &needle)
{
    return needle.isIn(header.title ? *header.title : MeetingHeader::untitledText());
}

void MeetingSearch::rememberHeaders()
{
    // Only a search compares; without one, a copy shared with the archive would only make it copy its
    // list at its next save.
    if (m_query.trimmed().isEmpty())
        m_seen.clear();
    else
        m_seen = m_archive.meetings();
    m_seenIds.reset();
}

bool MeetingSearch::seenListed(const QUuid &id)
{
    if (!m_seenIds) {
        QSet<QUuid> ids;
        ids.reserve(m_seen.size());
        for (const MeetingHeader &header : std::as_const(m_seen))
            ids.insert(header.id);
        m_seenIds = std::move(ids);
    }
    return m_seenIds->contains(id);
}

void MeetingSearch::archiveChanged(const QUuid &only)
{
    if (m_query.trimmed().isEmpty()) {
        // Nothing to test: no headers are kept while nothing is searched.
        rememberHeaders();
        return;
    }
    QSet<QUuid> changed;
    if (!only.isNull()) {
        // The other meetings are as last seen. The header kept of this one may be older than its
        // notice: a later comparison then tests it once more, no harm. Taking the list again would
        // have the archive copy it whole at its next save.
        if (!seenListed(only)) {
            m_seen = m_archive.meetings();
            m_seenIds.reset();
        }
        changed.insert(only);
    } else {
        QHash<QUuid, const MeetingHeader *> seen;
        seen.reserve(m_seen.size());
        for (const MeetingHeader &header : std::as_const(m_seen))
            seen.insert(header.id, &header);
        for (const MeetingHeader &header : m_archive.meetings()) {
            const auto before = seen.constFind(header.id);
            if (before == seen.cend() || **before != header)
                changed.insert(header.id);
        }
        rememberHeaders();
        // A deleted meeting leaves the results at once; others keep their place.
        const qsizetype before = m_results.size();
        if (!m_results.isEmpty())
            m_results.removeIf([this](const QUuid &id) { return !seenListed(id); });
        if (m_results.size() != before)
            Q_EMIT resultsChanged();
    }
    // Tested on the next turn of the event loop, so that the saves of one turn are tested once.
    if (!changed.isEmpty()) {
        const bool scheduled = !m_toRetest.isEmpty();
        m_toRetest.unite(changed);
        if (!scheduled) {
            QMetaObject::invokeMethod(
                this, [this] { retest(std::exchange(m_toRetest, {})); }, Qt::QueuedConnection);
        }
    }
}

void MeetingSearch::retest(const QSet<QUuid> &ids)
{
    if (ids.isEmpty() || m_query.trimmed().isEmpty())
        return;
    const quint64 generation = m_generation;
    QList<MeetingArchive::ScanItem> items = m_archive.scanItems(ids);
    m_pool.start([this, generation, items = std::move(items), needle = m_query.trimmed(),
                  untitled = MeetingHeader::untitledText()] {
        const TextFold fold(needle);
        MeetingFileScan scan;
        QList<QPair<QUuid, bool>> verdicts;
        for (const MeetingArchive::ScanItem &item : items)
            verdicts.append({item.id, matches(item, fold, untitled, scan)});
        QMetaObject::invokeMethod(
            this, [this, generation, verdicts] { applyRetest(generation, verdicts); }, Qt::QueuedConnection);
    });
}

void MeetingSearch::applyRetest(quint64 generation, const QList<QPair<QUuid, bool>> &verdicts)
{
    if (generation != m_generation)
        return;
    bool changed = false;
    for (const auto &[id, match] : verdicts) {
        if (m_job) {
            // A meeting the running scan has not reported yet takes this verdict (the scan may have
            // read it before it changed) and is reported in its turn.
            const qsizetype index = m_job->items.indexOf(id);
            if (index >= 0 && index >= m_job->frontier) {
                m_job->verdicts[std::size_t(index)] = match ? Verdict::match : Verdict::none;
                continue;
            }
        }
        const bool listed = m_results.contains(id);
        if (match && !listed && seenListed(id)) {
            insertInArchiveOrder(id);
            changed = true;
        } else if (!match && listed) {
            m_results.removeOne(id);
            changed = true;
        }
    }
    if (m_job)
        advance(m_job);
    if (changed) {
        Q_EMIT resultsChanged();
        // "No meetings match" may have come or gone.
        Q_EMIT searchingChanged();
    }
}

void MeetingSearch::insertInArchiveOrder(const QUuid &id)
{
    QHash<QUuid, qsizetype> order;
    const auto &meetings = m_archive.meetings();
    for (qsizetype i = 0; i < meetings.size(); ++i)
        order.insert(meetings.at(i).id, i);
    const qsizetype place = order.value(id);
    const auto at = std::find_if(m_results.begin(), m_results.end(),
                                 [&](const QUuid &other) { return order.value(other) > place; });
    m_results.insert(at, id);
}

void MeetingSearch::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
    start();
}

void MeetingSearch::cancel()
{
    if (m_job)
        m_job->cancelled = true;
    m_job.reset();
}

void MeetingSearch::start()
{
    const bool wasSearching = isSearching();
    cancel();
    ++m_generation;
    m_toRetest.clear();
    const bool hadResults = !m_results.isEmpty();
    m_results.clear();
    const QString needle = m_query.trimmed();
    rememberHeaders();
    if (!needle.isEmpty()) {
        auto job = std::make_shared<Job>();
        job->items = m_archive.scanList();
        job->needle = needle;
        job->untitled = MeetingHeader::untitledText();
        job->verdicts = std::make_unique<std::atomic<Verdict>[]>(std::size_t(job->items.size()));
        m_job = job;
        const int workers = int(std::min<qsizetype>(m_pool.maxThreadCount(), job->items.size()));
        for (int w = 0; w < workers; ++w) {
            m_pool.start([this, job] {
                const TextFold fold(job->needle);
                MeetingFileScan scan;
                const qsizetype count = job->items.size();
                for (qsizetype i = job->next++; i < count && !job->cancelled; i = job->next++) {
                    const bool match = matches(job->items.item(i), fold, job->untitled, scan);
                    // A retest's verdict, set meanwhile on the main thread, is the newer one.
                    Verdict pending = Verdict::pending;
                    job->verdicts[std::size_t(i)].compare_exchange_strong(pending, match ? Verdict::match
                                                                                         : Verdict::none);
                    if (!job->advanceQueued.exchange(true)) {
                        QMetaObject::invokeMethod(
                            this, [this, job] { advance(job); }, Qt::QueuedConnection);
                    }
                }
            });
        }
        if (workers == 0)
            m_job.reset();
    }
    if (hadResults)
        Q_EMIT resultsChanged();
    if (wasSearching != isSearching() || !isSearching())
        Q_EMIT searchingChanged();
}

void MeetingSearch::advance(const std::shared_ptr<Job> &job)
{
    // Cleared before the verdicts are read: a verdict set after this posts another advance.
    job->advanceQueued = false;
    if (job != m_job)
        return;
    const qsizetype count = job->items.size();
    const qsizetype before = m_results.size();
    while (job->frontier < count) {
        const Verdict verdict = job->verdicts[std::size_t(job->frontier)];
        if (verdict == Verdict::pending)
            break;
        const QUuid &id = job->items.id(job->frontier);
        // A meeting deleted while the scan ran is not reported.
        if (verdict == Verdict::match && seenListed(id))
            m_results.append(id);
        ++job->frontier;
    }
    if (m_results.size() != before)
        Q_EMIT resultsChanged();
    if (job->frontier == count) {
        m_job.reset();
        Q_EMIT searchingChanged();
    }
}

} // namespace daloro

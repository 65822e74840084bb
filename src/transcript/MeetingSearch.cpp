#include "transcript/MeetingSearch.h"

#include "core/SafeFile.h"
#include "core/TextFold.h"
#include "transcript/MeetingArchive.h"
#include "transcript/MeetingFileScan.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>

namespace daloro {

namespace {

enum class Verdict : quint8 { pending, match, none };

} // namespace

// One query's scan, shared by the workers and the main thread. Workers take the meetings in
// archive order from `next`, so the decided prefix grows steadily and results come in order.
struct MeetingSearch::Job
{
    QList<MeetingArchive::ScanItem> items;
    QString needle;
    QString untitled;
    std::atomic<qsizetype> next{0};
    std::atomic<bool> cancelled{false};
    std::unique_ptr<std::atomic<Verdict>[]> verdicts;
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
    // A deleted meeting leaves the results at once; others keep their place.
    connect(&m_archive, &MeetingArchive::meetingsChanged, this, [this] {
        const qsizetype before = m_results.size();
        m_results.removeIf([this](const QUuid &id) { return !m_archive.header(id); });
        if (m_results.size() != before)
            Q_EMIT resultsChanged();
    });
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
    //: A meeting without a title, in the meeting lists
    return needle.isIn(header.title ? *header.title
                                    : QCoreApplication::translate("MeetingSidebar", "Untitled meeting"));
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
    const bool hadResults = !m_results.isEmpty();
    m_results.clear();
    const QString needle = m_query.trimmed();
    if (!needle.isEmpty()) {
        auto job = std::make_shared<Job>();
        job->items = m_archive.scanItems();
        job->needle = needle;
        //: A meeting without a title, in the meeting lists
        job->untitled = QCoreApplication::translate("MeetingSidebar", "Untitled meeting");
        job->verdicts = std::make_unique<std::atomic<Verdict>[]>(std::size_t(job->items.size()));
        m_job = job;
        const int workers = int(std::min<qsizetype>(m_pool.maxThreadCount(), job->items.size()));
        for (int w = 0; w < workers; ++w) {
            m_pool.start([this, job] {
                const TextFold fold(job->needle);
                MeetingFileScan scan;
                const qsizetype count = job->items.size();
                for (qsizetype i = job->next++; i < count && !job->cancelled; i = job->next++) {
                    const MeetingArchive::ScanItem &item = job->items.at(i);
                    bool match = fold.isIn(item.title ? *item.title : job->untitled);
                    if (!match && item.meeting) {
                        for (const SavedMeeting::Line &line : item.meeting->lines) {
                            if (fold.isIn(line.translation) || fold.isIn(line.original)) {
                                match = true;
                                break;
                            }
                        }
                    } else if (!match) {
                        match = scan.read(item.path, MeetingArchive::kMaxFileSize).ok() &&
                                scan.anyLineContains(scan.bytes(), fold);
                    }
                    job->verdicts[std::size_t(i)] = match ? Verdict::match : Verdict::none;
                    QMetaObject::invokeMethod(
                        this, [this, job] { advance(job); }, Qt::QueuedConnection);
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
    if (job != m_job)
        return;
    const qsizetype count = job->items.size();
    const qsizetype before = m_results.size();
    while (job->frontier < count) {
        const Verdict verdict = job->verdicts[std::size_t(job->frontier)];
        if (verdict == Verdict::pending)
            break;
        // A meeting deleted while the scan ran is not reported.
        if (verdict == Verdict::match && m_archive.header(job->items.at(job->frontier).id))
            m_results.append(job->items.at(job->frontier).id);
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

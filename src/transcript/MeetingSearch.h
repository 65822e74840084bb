#pragma once

#include "transcript/MeetingHeader.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <memory>
#include <optional>

namespace daloro {

class MeetingArchive;
class TextFold;

// The search of the meeting history: the meetings whose title (an untitled meeting's as shown,
// "Untitled meeting") or some line's translation or original contains the query, ignoring case,
// diacritics and width (TextFold), in archive order.
//
// The scan runs off the main thread over the meeting files in parallel (and over the meetings held
// only in memory); results arrive in archive order as the scan gets past them. A new query cancels
// the running scan; a change of account folder drops it and its results. When the archive's notice
// names the one meeting a save changed (an autosave, a rename), that meeting is tested again;
// otherwise the search compares the headers it last saw with the list and tests again each meeting
// that is new or whose header differs. Tests run off the main thread too and move a meeting into or
// out of the results in its archive place; a deleted meeting leaves them at once. Lives on the main
// thread.
class MeetingSearch : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QList<QUuid> results READ results NOTIFY resultsChanged)
    Q_PROPERTY(bool searching READ isSearching NOTIFY searchingChanged)
    Q_PROPERTY(bool noMatches READ noMatches NOTIFY searchingChanged)

public:
    explicit MeetingSearch(MeetingArchive &archive, QObject *parent = nullptr);
    ~MeetingSearch() override;

    [[nodiscard]] const QString &query() const { return m_query; }
    // A query of only white space is no search: no results, not searching.
    void setQuery(const QString &query);

    // The ids of the matching meetings found so far, in archive order.
    [[nodiscard]] const QList<QUuid> &results() const { return m_results; }
    // "Still searching": a scan is under way (results may still grow).
    [[nodiscard]] bool isSearching() const { return m_job != nullptr; }
    // "No meetings match": the scan of a query ended without a result.
    [[nodiscard]] bool noMatches() const;

    // The sidebar's test of a title alone (an absent title is the shown "Untitled meeting").
    [[nodiscard]] static bool titleMatches(const MeetingHeader &header, const TextFold &needle);

Q_SIGNALS:
    void queryChanged();
    void resultsChanged();
    void searchingChanged();

private:
    struct Job;
    void start();
    void cancel();
    void advance(const std::shared_ptr<Job> &job);
    void archiveChanged(const QUuid &only);
    // Tests the listed meetings among `ids` again and puts each in or out of the results.
    void retest(const QSet<QUuid> &ids);
    void applyRetest(quint64 generation, const QList<QPair<QUuid, bool>> &verdicts);
    void insertInArchiveOrder(const QUuid &id);
    void rememberHeaders();

    MeetingArchive &m_archive;
    QString m_query;
    QList<QUuid> m_results;
    // The scan of the current query; none while idle.
    std::shared_ptr<Job> m_job;
    // Whether the meeting was listed when last seen.
    [[nodiscard]] bool seenListed(const QUuid &id);

    // While a query is searched: the archive's list as last seen (a shared copy), to tell which
    // meetings changed; empty without one.
    QList<MeetingHeader> m_seen;
    // The ids of m_seen, made when first asked for after a change (only a search asks).
    std::optional<QSet<QUuid>> m_seenIds;
    // Meetings that changed, to be tested again on the next turn of the event loop.
    QSet<QUuid> m_toRetest;
    // Raised by every new query: a retest of an older one is dropped.
    quint64 m_generation = 0;
    QThreadPool m_pool;
};

} // namespace daloro

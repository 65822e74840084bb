#pragma once

#include "transcript/MeetingHeader.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <memory>

namespace daloro {

class MeetingArchive;
class TextFold;

// The search of the meeting history: the meetings whose title (an untitled meeting's as shown,
// "Untitled meeting") or some line's translation or original contains the query, ignoring case,
// diacritics and width (TextFold), in archive order.
//
// The scan runs off the main thread over the meeting files in parallel (and over the meetings held
// only in memory); results arrive in archive order as the scan gets past them. A new query cancels
// the running scan; a change of account folder drops it and its results. Lives on the main thread.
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

    MeetingArchive &m_archive;
    QString m_query;
    QList<QUuid> m_results;
    // The scan of the current query; none while idle.
    std::shared_ptr<Job> m_job;
    QThreadPool m_pool;
};

} // namespace daloro

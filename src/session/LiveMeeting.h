#pragma once

#include "session/AssistantServices.h"
#include "transcript/MeetingSummary.h"
#include "transcript/SavedMeeting.h"
#include "transcript/Segment.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace daloro {

class AppSettings;
class MeetingArchive;
class SummaryModel;
class TranscriptStore;

// The live meeting as the archive and the summary see it: the saved form of the transcript, its
// saving (when saving transcripts is on), its title, its stored summary and the offer to summarise
// it once listening stopped. Main thread; synchronous.
class LiveMeeting final : public QObject
{
    Q_OBJECT
public:
    // Everything is owned above (the session controller's owner) and outlives this object.
    struct Services
    {
        TranscriptStore *store = nullptr;
        const AppSettings *settings = nullptr;
        // None: meetings are not saved.
        MeetingArchive *archive = nullptr;
        SummaryModel *summaries = nullptr;
        // The instant translator's pair at this moment: the pair of a meeting none of whose lines
        // was heard in a run this object was told of.
        std::function<AssistantServices::LanguagePair()> languages;
    };

    explicit LiveMeeting(Services services, QObject *parent = nullptr);

    // The live meeting as a saved one; none without lines. Its languages are those its lines were
    // heard in: the pair of its newest line whose pair is known, whatever the pair is by now (the
    // translator follows the settings while idle, and a meeting stopped in one pair must not be
    // relabelled by a change made after it). Only a meeting none of whose lines has a known pair
    // takes the translator's pair of now.
    [[nodiscard]] std::optional<SavedMeeting> saved() const;
    // Listening began in `pair`, as run `run` of the store: lines of that run were heard in it.
    void runBegan(qint64 run, AssistantServices::LanguagePair pair);
    // Line `line` is in `pair`, whichever run it joins (a reply composed in that pair and added).
    void lineHeardIn(const QUuid &line, AssistantServices::LanguagePair pair);
    // Writes the live meeting to the archive when saving transcripts is on.
    void save();
    // The summary of the live meeting as last stored.
    [[nodiscard]] std::optional<MeetingSummary> summary() const;
    // After listening stopped: raises summaryOffers when a summary is worth offering (more than
    // three lines, not on-device only, none being made and none covering every line).
    void offerSummary();
    [[nodiscard]] int summaryOffers() const { return m_summaryOffers; }
    // Drops the summary state of a meeting.
    void forgetSummary(const QUuid &meetingId);
    // Gives the live meeting a title (trimmed; a blank one removes it) and saves it.
    void rename(const QString &title);

Q_SIGNALS:
    void summaryOffersChanged();

private:
    [[nodiscard]] AssistantServices::LanguagePair languages(const QList<Segment> &segments) const;
    // A new meeting: only the current run (when listening goes on into it) can still give it lines.
    void meetingReset();

    Services m_services;
    int m_summaryOffers = 0;
    // The pair each run of the current meeting began in; runs of meetings gone are dropped.
    QHash<qint64, AssistantServices::LanguagePair> m_runPairs;
    // The lines of the current meeting whose pair is their own, not their run's.
    QHash<QUuid, AssistantServices::LanguagePair> m_linePairs;
};

} // namespace daloro

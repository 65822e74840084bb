#pragma once

#include "assistant/BackendTranslator.h"
#include "session/AssistantServices.h"
#include "session/TaskSlot.h"
#include "transcript/MeetingSummary.h"
#include "transcript/SavedMeeting.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>

namespace daloro {

// The summary of one meeting as the assistant holds it in this run of the program.
struct SummaryState
{
    enum class Kind { loading, ready, failed };

    Kind kind = Kind::loading;
    MeetingSummary summary; // ready only
    QString message;        // failed only: ready to show

    static SummaryState loading() { return {Kind::loading, {}, {}}; }
    static SummaryState ready(MeetingSummary summary) { return {Kind::ready, std::move(summary), {}}; }
    static SummaryState failed(QString message) { return {Kind::failed, {}, std::move(message)}; }

    bool operator==(const SummaryState &) const = default;
};

// Summaries of the live meeting and of saved ones, made by the backend's summary service against its
// limit. A finished summary is stored inside its meeting: the live meeting's through the session's
// save (so only when saving transcripts is on), a saved meeting's by rewriting it in the archive
// whatever that setting says. Each meeting has its own slot: asking again for a meeting cancels its
// request in flight, while requests for different meetings run side by side.
//
// Main thread. `summaries` holds an entry only for meetings asked about in this run; for the others
// the summary stored in the meeting counts.
class SummaryModel final : public QObject
{
    Q_OBJECT
public:
    explicit SummaryModel(AssistantServices services, QObject *parent = nullptr);
    ~SummaryModel() override;

    [[nodiscard]] const QHash<QUuid, SummaryState> &summaries() const { return m_summaries; }
    // The entry of a meeting in `summaries`, if any.
    [[nodiscard]] std::optional<SummaryState> entry(const QUuid &meetingId) const;
    // What to show for a meeting: its entry, else its stored summary, else none.
    [[nodiscard]] std::optional<SummaryState> summaryState(const SavedMeeting &meeting) const;

    // Summarises the live meeting ("Nothing to summarise yet." without lines, whatever the
    // settings say).
    void summarizeCurrentMeeting();
    // Summarises a meeting, live or saved; nothing while translation stays on the device.
    void summarize(const SavedMeeting &meeting);
    // Ticks (or unticks: the mark is then absent, never false) one action item of a ready summary
    // and stores it.
    void setActionItemDone(qsizetype index, bool done, const SavedMeeting &meeting);
    // Drops every summary state of a meeting and cancels its request.
    void forget(const QUuid &meetingId);
    // Another account is shown: every request is cancelled (a late reply belongs to nobody shown)
    // and every meeting's state dropped; the summaries stored in meetings count again.
    void forgetAll();

Q_SIGNALS:
    void summariesChanged();

private:
    void setEntry(const QUuid &meetingId, const SummaryState &state);
    // Stores a summary in the meeting it belongs to, and saves that meeting.
    void applySummary(const MeetingSummary &summary, const QUuid &meetingId);
    QCoro::Task<void> request(TaskSlot::Ticket ticket, QUuid meetingId, BackendTranslator translator,
                              QList<ContextPair> lines, AssistantServices::LanguagePair languages,
                              QStringList userNames, QString meetingNotes);

    AssistantServices m_services;
    QHash<QUuid, SummaryState> m_summaries;
    // By meeting; a std::map, since a slot is neither copied nor moved.
    std::map<QUuid, TaskSlot> m_tasks;
};

} // namespace daloro

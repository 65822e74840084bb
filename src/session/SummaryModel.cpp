/*
 * Makes meeting summaries through the backend and keeps their state by meeting id. summarize()
 * sets a loading entry and starts request() in the meeting's task slot; request() races the
 * backend call against a time limit, and its outcome replaces the entry. A finished summary then
 * goes through applySummary(), which writes it into the live meeting or the archived one. Ticking
 * an action item takes the same two steps, entry first and meeting second.
 */
#include "session/SummaryModel.h"

#include "backend/AccountModel.h"
#include "core/AppSettings.h"
#include "core/Log.h"
#include "transcript/MeetingArchive.h"
#include "transcript/TranscriptStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>

namespace daloro {

namespace {

QString nothingToSummarise()
{
    return QCoreApplication::translate("SummaryModel", "Nothing to summarise yet.");
}

} // namespace

SummaryModel::SummaryModel(AssistantServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{}

// m_tasks is declared last and so is destroyed first. A request that resumes after that finds its
// QPointer empty and stops.
SummaryModel::~SummaryModel() = default;

std::optional<SummaryState> SummaryModel::entry(const QUuid &meetingId) const
{
    const auto it = m_summaries.constFind(meetingId);
    if (it == m_summaries.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<SummaryState> SummaryModel::summaryState(const SavedMeeting &meeting) const
{
    // A loading or failed entry also wins, so it hides a summary stored earlier in the meeting.
    if (auto state = entry(meeting.id))
        return state;
    if (meeting.summary)
        return SummaryState::ready(*meeting.summary);
    return std::nullopt;
}

void SummaryModel::setEntry(const QUuid &meetingId, const SummaryState &state)
{
    const auto it = m_summaries.constFind(meetingId);
    // An equal state is not stored again and raises no signal, so views are not refreshed for
    // nothing.
    if (it != m_summaries.constEnd() && *it == state)
        return;
    m_summaries.insert(meetingId, state);
    Q_EMIT summariesChanged();
}

void SummaryModel::summarizeCurrentMeeting()
{
    const auto meeting = m_services.liveMeeting();
    if (!meeting) {
        // There is no meeting to take an id from, so the failure is filed under the store's
        // current one.
        setEntry(m_services.store->meetingId(), SummaryState::failed(nothingToSummarise()));
        return;
    }
    summarize(*meeting);
}

void SummaryModel::summarize(const SavedMeeting &meeting)
{
    const AppSettings &settings = *m_services.settings;
    if (settings.onDeviceOnly())
        return;
    // Done before the check for lines, so that a meeting that is now empty also gives up its
    // earlier request. With on-device translation the method has already returned, leaving a
    // running request and its entry as they are.
    if (const auto it = m_tasks.find(meeting.id); it != m_tasks.end())
        it->second.cancel();
    if (meeting.lines.isEmpty()) {
        setEntry(meeting.id, SummaryState::failed(nothingToSummarise()));
        return;
    }
    QList<ContextPair> lines;
    lines.reserve(meeting.lines.size());
    for (const SavedMeeting::Line &line : meeting.lines) {
        // The user's own lines go as "Me", whatever name they were saved with.
        lines.append({line.source == AudioSource::me ? QStringLiteral("Me") : line.speaker, line.original,
                      line.translation});
    }
    // Set before the request starts, so that it cannot replace the request's own result.
    setEntry(meeting.id, SummaryState::loading());
    qCInfo(Log::session).noquote() << QStringLiteral("summary: summarizing %1 lines").arg(lines.size());
    // The meeting's own pair, not the settings' of today.
    const AssistantServices::LanguagePair languages{meeting.sourceLanguage, meeting.targetLanguage};
    // Creates the slot on first use. Adding slots for other meetings does not move this one, as
    // std::map keeps its elements in place.
    TaskSlot &slot = m_tasks[meeting.id];
    // The lines, languages, names and notes are passed by value, so a setting changed during the
    // request does not affect it.
    slot.keep(request(slot.start(), meeting.id, BackendTranslator(m_services.account->backend()),
                      std::move(lines), languages, settings.nameVariants(), settings.meetingNotes()));
}

QCoro::Task<void> SummaryModel::request(TaskSlot::Ticket ticket, QUuid meetingId,
                                        BackendTranslator translator, QList<ContextPair> lines,
                                        AssistantServices::LanguagePair languages, QStringList userNames,
                                        QString meetingNotes)
{
    // The model may be destroyed during the wait, so no member is read after it until this pointer
    // has been checked.
    QPointer<SummaryModel> self(this);
    // Counted here because the lines are moved into the lambda below.
    const qsizetype sent = lines.size();
    auto racing = TaskSlot::race<MeetingSummary>(
        m_services.clock, m_services.timings.summaryLimit, ticket,
        [translator = std::move(translator), lines = std::move(lines), languages,
         userNames = std::move(userNames),
         meetingNotes = std::move(meetingNotes)](std::shared_ptr<Cancellation> cancel) {
            return translator.summarize(lines, languages.source, languages.target, userNames, meetingNotes,
                                        std::move(cancel));
        });
    auto result = co_await std::move(racing);
    if (!self)
        co_return;
    // Looked up afresh after the wait: forget() may have erased the slot, or a newer request for
    // the same meeting may hold it. In both cases this result is dropped.
    const auto slot = m_tasks.find(meetingId);
    if (slot == m_tasks.end() || !slot->second.holds(ticket))
        co_return;
    // finish() comes before the erase because erasing a slot cancels its task, and here that task
    // is this very coroutine. The slot is gone before setEntry() signals, so a receiver that asks
    // again gets a fresh one.
    slot->second.finish(ticket);
    m_tasks.erase(slot);
    if (!result) {
        const QString why = result.error().message();
        qCCritical(Log::session).noquote() << QStringLiteral("summary failed: %1").arg(why);
        //: The summary's status when it could not be made; the reason follows
        setEntry(meetingId, SummaryState::failed(tr("Summary failed: ") + why));
        co_return;
    }
    MeetingSummary summary = std::move(result).value();
    // The number of lines sent, which a live meeting may have outgrown by now.
    summary.lineCount = sent;
    // Whole seconds, as the meeting file keeps it: what is shown is what is read back.
    const QDateTime now = m_services.clock->wallTime();
    // For example, 12:00:05.730 has 730 ms taken off and becomes 12:00:05.000.
    summary.createdAt = now.addMSecs(-now.time().msec());
    setEntry(meetingId, SummaryState::ready(summary));
    applySummary(summary, meetingId);
}

void SummaryModel::applySummary(const MeetingSummary &summary, const QUuid &meetingId)
{
    TranscriptStore &store = *m_services.store;
    // Decided when the summary is stored, not when it was asked for: a meeting that was live at
    // the request and has since been replaced goes to the archive below. A title the meeting
    // already has is kept in both branches.
    if (meetingId == store.meetingId()) {
        if (!store.meetingTitle() && summary.title)
            store.setMeetingTitle(summary.title);
        // The summary travels in the live meeting (SessionController::currentMeetingSummary).
        m_services.saveLiveMeeting();
        return;
    }
    // Without an archive the summary stays in m_summaries alone.
    if (!m_services.archive)
        return;
    // Whatever saving transcripts says: a saved meeting keeps its summary and ticks. One deleted
    // meanwhile is not brought back: the summary then lives on in `summaries` only.
    m_services.archive->update(meetingId, [&summary](SavedMeeting &meeting) {
        meeting.summary = summary;
        meeting.unreadableSummary.reset();
        if (!meeting.title)
            meeting.title = summary.title;
    });
}

void SummaryModel::setActionItemDone(qsizetype index, bool done, const SavedMeeting &meeting)
{
    const auto state = summaryState(meeting);
    if (!state || state->kind != SummaryState::Kind::ready)
        return;
    // Works on a copy, so that setEntry() can compare the changed summary with the stored entry
    // and signal the difference.
    MeetingSummary summary = state->summary;
    if (!summary.actionItems || index < 0 || index >= summary.actionItems->size())
        return;
    auto &item = (*summary.actionItems)[index];
    item.done = done ? std::optional<bool>(true) : std::nullopt;
    // If the summary came from the meeting itself, this creates its entry, which summaryState()
    // prefers from then on.
    setEntry(meeting.id, SummaryState::ready(summary));
    applySummary(summary, meeting.id);
}

void SummaryModel::forget(const QUuid &meetingId)
{
    // Erasing the slot cancels its task.
    m_tasks.erase(meetingId);
    // Signals only when an entry was really dropped; an unknown id changes nothing.
    if (m_summaries.remove(meetingId))
        Q_EMIT summariesChanged();
}

void SummaryModel::forgetAll()
{
    // Each slot cancels its task as it goes.
    m_tasks.clear();
    // Checked after the tasks are cleared, so requests are cancelled even when there is no entry
    // to drop.
    if (m_summaries.isEmpty())
        return;
    m_summaries.clear();
    Q_EMIT summariesChanged();
}

} // namespace daloro

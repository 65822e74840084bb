#include "session/LiveMeeting.h"

#include "core/AppSettings.h"
#include "session/SummaryModel.h"
#include "transcript/MeetingArchive.h"
#include "transcript/TranscriptStore.h"

namespace daloro {

LiveMeeting::LiveMeeting(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    Q_ASSERT(m_services.store && m_services.settings && m_services.summaries && m_services.languages);
    connect(m_services.store, &TranscriptStore::meetingIdChanged, this, &LiveMeeting::meetingReset);
}

void LiveMeeting::runBegan(qint64 run, AssistantServices::LanguagePair pair)
{
    m_runPairs.insert(run, pair);
}

void LiveMeeting::lineHeardIn(const QUuid &line, AssistantServices::LanguagePair pair)
{
    m_linePairs.insert(line, pair);
}

void LiveMeeting::meetingReset()
{
    m_linePairs.clear();
    const TranscriptStore &store = *m_services.store;
    const auto current = m_runPairs.constFind(store.run());
    if (store.isRunning() && current != m_runPairs.cend()) {
        const auto pair = *current;
        m_runPairs = {{store.run(), pair}};
    } else {
        m_runPairs.clear();
    }
}

AssistantServices::LanguagePair LiveMeeting::languages(const QList<Segment> &segments) const
{
    // The newest line whose pair is known: its own (an added reply's), else its run's. The runs only
    // grow, so a heard line's run is the newest that gave the meeting a line.
    for (auto line = segments.crbegin(); line != segments.crend(); ++line) {
        if (const auto own = m_linePairs.constFind(line->id); own != m_linePairs.cend())
            return *own;
        if (const auto run = m_runPairs.constFind(line->run); run != m_runPairs.cend())
            return *run;
    }
    return m_services.languages();
}

std::optional<SavedMeeting> LiveMeeting::saved() const
{
    const TranscriptStore &store = *m_services.store;
    const QList<Segment> &segments = store.segments();
    if (segments.isEmpty())
        return std::nullopt;
    const AssistantServices::LanguagePair pair = languages(segments);
    SavedMeeting meeting;
    meeting.id = store.meetingId();
    meeting.title = store.meetingTitle();
    meeting.start = store.sessionStart().value_or(segments.first().timestamp);
    meeting.end = store.sessionEnd().value_or(segments.last().timestamp);
    meeting.sourceLanguage = pair.source;
    meeting.targetLanguage = pair.target;
    meeting.lines.reserve(segments.size());
    // Made every 10 s over the whole meeting: each source's label is translated once, and a speaker's
    // name worked out once per run of their lines (one text shared by them).
    const QString meetingLabel = label(AudioSource::meeting);
    const QString meLabel = label(AudioSource::me);
    const Segment *named = nullptr;
    QString name;
    for (const Segment &segment : segments) {
        SavedMeeting::Line line;
        line.timestamp = segment.timestamp;
        line.source = segment.source;
        if (!named || named->source != segment.source || named->run != segment.run ||
            named->speaker != segment.speaker) {
            named = &segment;
            name = store.speakerName(segment.source, segment.speaker, segment.run)
                       .value_or(segment.source == AudioSource::me ? meLabel : meetingLabel);
        }
        line.speaker = name;
        line.original = segment.original;
        line.translation = segment.shownTranslation();
        line.note = segment.note;
        line.toUser = segment.toUser;
        line.mentionsUser = segment.mentionsUser;
        if (segment.bookmarked)
            line.bookmarked = true;
        meeting.lines.append(std::move(line));
    }
    meeting.summary = summary();
    return meeting;
}

void LiveMeeting::save()
{
    if (!m_services.settings->saveTranscripts() || !m_services.archive)
        return;
    if (const auto meeting = saved())
        m_services.archive->saveLive(*meeting);
}

std::optional<MeetingSummary> LiveMeeting::summary() const
{
    const QUuid id = m_services.store->meetingId();
    // A summary stored earlier outlives a new request that is loading or has failed.
    if (const auto state = m_services.summaries->entry(id); state && state->kind == SummaryState::Kind::ready)
        return state->summary;
    if (!m_services.archive)
        return std::nullopt;
    // Only a meeting with a summary is loaded whole; the live one is held in memory anyway.
    if (const auto header = m_services.archive->header(id); !header || !header->hasSummary)
        return std::nullopt;
    const auto meeting = m_services.archive->loadMeeting(id);
    return meeting ? meeting->summary : std::nullopt;
}

void LiveMeeting::offerSummary()
{
    if (m_services.settings->onDeviceOnly())
        return;
    const auto meeting = saved();
    if (!meeting)
        return;
    const qsizetype lines = meeting->lines.size();
    if (lines <= 3)
        return;
    // Not while one is being made, nor when the one there covers every line.
    if (const auto state = m_services.summaries->summaryState(*meeting)) {
        if (state->kind == SummaryState::Kind::loading)
            return;
        if (state->kind == SummaryState::Kind::ready && state->summary.lineCount.value_or(0) >= lines)
            return;
    }
    ++m_summaryOffers;
    Q_EMIT summaryOffersChanged();
}

void LiveMeeting::forgetSummary(const QUuid &meetingId)
{
    m_services.summaries->forget(meetingId);
}

void LiveMeeting::rename(const QString &title)
{
    const QString trimmed = title.trimmed();
    m_services.store->setMeetingTitle(trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed));
    save();
}

} // namespace daloro

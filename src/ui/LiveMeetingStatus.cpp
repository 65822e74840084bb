/*
 * Keeps the live meeting's status line current. Each session or store signal leads to update,
 * which drops the wait in progress and runs tick; tick works the text out, signals a change and,
 * while listening, books the next ring, which runs tick again. In the other states nothing is
 * booked and the text rests until the next signal.
 */
#include "ui/LiveMeetingStatus.h"

#include "core/Clock.h"
#include "session/SessionController.h"
#include "transcript/TranscriptStore.h"
#include "ui/FormatElapsed.h"

#include <cmath>

namespace daloro {

namespace {
using State = SessionState::Kind;
} // namespace

void callAtNextListenedSecond(const Clock &clock, const SessionController &session, QObject *context,
                              std::function<void()> ring)
{
    const double listened = session.listenedDuration(clock.wallTime());
    // With 12.3 seconds listened the wait is 0.7; at exactly 12.0 it is a full second, so a ring
    // is not booked for the second already shown.
    const double untilNext = std::floor(listened) + 1.0 - listened;
    const auto wait = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(untilNext));
    clock.callAt(clock.now() + wait, context, std::move(ring));
}

LiveMeetingStatus::LiveMeetingStatus(SessionController &session, TranscriptStore &store,
                                     std::shared_ptr<Clock> clock, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_store(store)
    , m_clock(std::move(clock))
    , m_texts(std::make_unique<TimeTexts>())
{
    connect(&session, &SessionController::stateChanged, this, &LiveMeetingStatus::update);
    // These four signals share one signature, so their pointers fit in one list.
    for (auto signal : {&TranscriptStore::segmentsChanged, &TranscriptStore::sessionStartChanged,
                        &TranscriptStore::sessionEndChanged, &TranscriptStore::meetingIdChanged})
        connect(&store, signal, this, &LiveMeetingStatus::update);
    update();
}

LiveMeetingStatus::~LiveMeetingStatus() = default;

void LiveMeetingStatus::setTimeTexts(const QString &locale, const QTimeZone &zone)
{
    m_texts = std::make_unique<TimeTexts>(locale, zone);
    update();
}

bool LiveMeetingStatus::showsDot() const
{
    return m_session.state().is(State::listening);
}

bool LiveMeetingStatus::ticking() const
{
    return m_session.state().is(State::listening) || m_session.state().is(State::paused);
}

QString LiveMeetingStatus::textAt(const QDateTime &now) const
{
    static const QString separator = QStringLiteral(" \u00B7 ");
    const SessionState &state = m_session.state();
    switch (state.kind) {
    case State::preparing:
        return SessionState::statusText(state.step);
    case State::listening:
        //: The meeting being listened to
        return tr("Live") + separator + formatElapsed(m_session.listenedDuration(now));
    case State::paused:
        //: The meeting, while listening is paused
        return tr("Paused") + separator + formatElapsed(m_session.listenedDuration(now));
    case State::stopping:
        //: Session status
        return tr("Stopping…");
    case State::idle:
        break;
    }
    const QList<Segment> &segments = m_store.segments();
    // Only idle gets here. The store's own start wins over the first line's time.
    const std::optional<QDateTime> start = m_store.sessionStart() ? m_store.sessionStart()
                                           : segments.isEmpty()
                                               ? std::nullopt
                                               : std::optional<QDateTime>(segments.constFirst().timestamp);
    if (!start)
        //: The live meeting's status line before it has started
        return tr("Not started yet. Press Start when the meeting begins.");
    // With a start but neither an end nor lines, the span has no length: it ends where it starts.
    const QDateTime end = m_store.sessionEnd() ? *m_store.sessionEnd()
                          : segments.isEmpty() ? *start
                                               : segments.constLast().timestamp;
    return m_texts->meetingTimeLine(*start, end);
}

void LiveMeetingStatus::update()
{
    // Raised before tick, since tick raises it only when it books a new wait. After a pause the
    // old ring would otherwise still count as current.
    ++m_generation;
    tick();
}

void LiveMeetingStatus::tick()
{
    const QString text = textAt(m_clock->wallTime());
    // textChanged also notifies showsDot and ticking, which follow the same session state.
    if (text != m_text) {
        m_text = text;
        Q_EMIT textChanged();
    }
    if (!m_session.state().is(State::listening))
        return;
    // The ring carries its own number, so it acts only if no update or later tick has come since.
    const quint64 generation = ++m_generation;
    callAtNextListenedSecond(*m_clock, m_session, this, [this, generation] {
        if (generation == m_generation)
            tick();
    });
}

} // namespace daloro

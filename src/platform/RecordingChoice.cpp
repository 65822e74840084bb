/*
 * Two separate refusals, one of single streams as such and one of the tap, decide together what
 * next() answers. refuse() and refuseForGood() set the first, tapUnreachable() and tapFailed() the
 * second. Only a refusal of the first kind can end through retryDue(); a refused tap lasts until
 * reset(). No timer runs here, so the caller waits until the time refuse() returned and then asks
 * retryDue() before it builds again.
 */
#include "platform/RecordingChoice.h"

#include "core/Log.h"

#include <algorithm>

namespace daloro {

RecordingChoice::RecordingChoice(Recording asked, std::chrono::milliseconds firstRetry,
                                 std::chrono::milliseconds longestRetry)
    : m_asked(asked)
    , m_firstRetry(firstRetry)
    , m_longestRetry(longestRetry)
    , m_nextRetry(firstRetry)
{}

RecordingChoice::Way RecordingChoice::next(const Server &server)
{
    if (m_asked == Recording::wholeOutput)
        return Way::wholeOutput;
    // With protocol 12, below 13, this sets m_refused, so the check that follows already answers
    // wholeOutput in the same call.
    if (!m_refused && server.protocol < kSingleStreamProtocol)
        refuseForGood(QStringLiteral("protocol version %1").arg(server.protocol));
    if (m_refused)
        return Way::wholeOutput;
    return server.pipeWire && !m_tapRefused ? Way::pipeWireTap : Way::streamRecords;
}

namespace {

// The one line each fallback logs; `retry` says when single streams are tried again, if ever.
void logFallback(const QString &why, const QString &retry)
{
    qCWarning(Log::audio).noquote()
        << QStringLiteral(
               "[Meeting] single playback streams cannot be recorded here (%1): recording the whole "
               "output device, which carries this program's own sounds too; while one of them plays, "
               "the meeting audio is dropped%2")
               .arg(why, retry);
}

} // namespace

std::optional<Clock::Duration> RecordingChoice::refuse(const QString &why, Clock::Duration now)
{
    if (m_refused)
        return std::nullopt;
    m_refused = true;
    m_forGood = false;
    // Read before the doubling, so this refusal waits the current delay: with 30 s first and 100 s
    // longest, the waits are 30, 60, 100, 100 s.
    const auto after = m_nextRetry;
    m_nextRetry = std::min(m_nextRetry * 2, m_longestRetry);
    m_retryAt = now + std::chrono::duration_cast<Clock::Duration>(after);
    logFallback(why, QStringLiteral(" (trying again in %1 s)")
                         .arg(std::chrono::duration_cast<std::chrono::seconds>(after).count()));
    return m_retryAt;
}

void RecordingChoice::refuseForGood(const QString &why)
{
    // A refusal still waiting for its retry is not turned into one for good.
    if (m_refused)
        return;
    m_refused = true;
    m_forGood = true;
    m_retryAt.reset();
    logFallback(why, QString());
}

std::optional<Clock::Duration> RecordingChoice::retryAt() const
{
    return m_retryAt;
}

bool RecordingChoice::retryDue(Clock::Duration now)
{
    if (!m_refused || m_forGood || !m_retryAt || now < *m_retryAt)
        return false;
    // m_nextRetry stays doubled, so a refusal after this retry waits longer.
    m_refused = false;
    m_retryAt.reset();
    return true;
}

void RecordingChoice::tapUnreachable(const QString &why)
{
    m_tapRefused = true;
    qCWarning(Log::audio).noquote()
        << QStringLiteral(
               "[Meeting] couldn't link the playback streams through PipeWire (%1): recording them apart")
               .arg(why);
}

bool RecordingChoice::tapFailed(const QString &why)
{
    // Repeated failure reports give true once, so the caller schedules one rebuild.
    if (m_tapRefused)
        return false;
    m_tapRefused = true;
    qCWarning(Log::audio).noquote()
        << QStringLiteral(
               "[Meeting] the links through PipeWire stopped (%1): recording the playback streams apart")
               .arg(why);
    return true;
}

void RecordingChoice::reset()
{
    m_refused = false;
    m_forGood = false;
    m_tapRefused = false;
    m_nextRetry = m_firstRetry;
    m_retryAt.reset();
}

} // namespace daloro

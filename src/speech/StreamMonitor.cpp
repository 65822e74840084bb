#include "speech/StreamMonitor.h"

#include "core/Log.h"
#include "speech/SonioxProtocol.h"
#include "speech/WebSocketSession.h"

#include <QPointer>

#include <cmath>

namespace daloro {

namespace {
constexpr double kSampleRate = 16000;
// Audio arriving further than this from its rate says the capture format is wrong.
constexpr double kRateTolerance = 4000;
} // namespace

StreamMonitor::StreamMonitor(std::shared_ptr<const Clock> clock, Timings timings,
                             std::shared_ptr<AudioMeter> meter, QString tag, QObject *parent)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_timings(timings)
    , m_meter(std::move(meter))
    , m_tag(std::move(tag))
{}

StreamMonitor::~StreamMonitor()
{
    stop();
}

void StreamMonitor::start(Watched watched)
{
    stop();
    m_cancellation = Cancellation::make();
    // Whatever reached the meter before the capture started (the end of a run cut short by a
    // pause) belongs to no period of this watch.
    (void)m_meter->take();
    // A stream that has just started is no measure of the format: it may wait for a suspended
    // device to wake, then deliver what piled up meanwhile.
    m_seamInPeriod = true;
    const auto cancellation = m_cancellation;
    m_watches.add(watch(cancellation, std::move(watched)));
    if (m_reportedSilent) {
        m_reportedSilent = false;
        Q_EMIT silentInputChanged(false);
    }
}

void StreamMonitor::stop()
{
    if (m_cancellation)
        m_cancellation->cancel();
    m_cancellation.reset();
}

void StreamMonitor::markSeam(bool began)
{
    m_seamOpen = began;
    m_seamInPeriod = true;
}

QCoro::Task<> StreamMonitor::stopped()
{
    stop();
    co_await m_watches.settled();
}

QCoro::Task<> StreamMonitor::watch(std::shared_ptr<Cancellation> cancellation, Watched watched)
{
    // Cancelled before this object goes, so `this` is alive whenever the cancellation is not.
    const auto clock = m_clock;
    const auto meter = m_meter;
    const Timings timings = m_timings;
    Clock::Duration silence{0};
    while (co_await sleepUnlessCancelled(*clock, timings.period, cancellation)) {
        const auto reading = meter->take();
        const bool whole = !m_seamInPeriod;
        m_seamInPeriod = m_seamOpen;
        silence = std::isfinite(reading.peakDB) ? Clock::Duration::zero() : silence + timings.period;
        const bool silent = silence >= timings.silenceReport;
        if (silent != m_reportedSilent) {
            m_reportedSilent = silent;
            Q_EMIT silentInputChanged(silent);
            if (cancellation->isCancelled())
                co_return;
        }
        reportAudio(reading, whole);

        QPointer<WebSocketSession> connection = watched();
        if (!connection || !connection->hasSocket())
            continue;
        if (connection->sinceLastAudio() >= timings.keepaliveAfter) {
            co_await connection->send(SonioxProtocol::keepaliveMessage());
            if (cancellation->isCancelled())
                co_return;
            connection = watched();
            if (!connection || !connection->hasSocket())
                continue;
        }
        const auto unanswered = connection->unansweredFor();
        if (unanswered > timings.stallAfter && connection->sinceLastAudio() < timings.stallRecentAudio)
            Q_EMIT stalled(unanswered);
    }
}

void StreamMonitor::reportAudio(const AudioMeter::Reading &reading, bool whole)
{
    if (reading.buffers == 0) {
        qCCritical(Log::audio).noquote() << QStringLiteral("%1 no audio buffers in the last 5 s").arg(m_tag);
        return;
    }
    const QString peak = std::isfinite(reading.peakDB) ? QString::asprintf("%.0f dB", reading.peakDB)
                                                       : QStringLiteral("silent");
    const double seconds = std::chrono::duration<double>(m_timings.period).count();
    const double rate = double(reading.frames) / seconds;
    const QString rateText = QString::asprintf("%.1f kHz", rate / 1000.0);
    qCInfo(Log::audio).noquote() << QStringLiteral("%1 %2 buffers/5s, %3, peak %4")
                                        .arg(m_tag)
                                        .arg(reading.buffers)
                                        .arg(rateText, peak);
    if (whole && std::abs(rate - kSampleRate) > kRateTolerance)
        qCCritical(Log::audio).noquote()
            << QStringLiteral("%1 audio is arriving at %2 instead of %3 kHz: the capture format is wrong")
                   .arg(m_tag, rateText)
                   .arg(kSampleRate / 1000);
}

} // namespace daloro

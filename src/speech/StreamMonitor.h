#pragma once

#include "audio/AudioMeter.h"
#include "core/Cancellation.h"
#include "core/Clock.h"
#include "core/TaskSet.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace daloro {

class WebSocketSession;

// The recogniser's periodic look at a running stream: the audio's health (buffers, rate, peak,
// logged; digital silence reported), a keepalive while no audio flows, and a stall when audio goes
// out and no reply comes back.
//
// Main thread. One watch at a time; stop() ends it at once, stopped() also awaits its end.
class StreamMonitor final : public QObject
{
    Q_OBJECT
public:
    struct Timings
    {
        using ms = std::chrono::milliseconds;
        ms period{5000};
        ms keepaliveAfter{5000};
        ms stallAfter{15000};
        ms stallRecentAudio{5000};
        ms silenceReport{20000};
    };
    // The connection to keep alive and check, or nullptr while it is not the monitor's to touch (a
    // reconnection or a teardown has it).
    using Watched = std::function<WebSocketSession *()>;

    StreamMonitor(std::shared_ptr<const Clock> clock, Timings timings, std::shared_ptr<AudioMeter> meter,
                  QString tag, QObject *parent = nullptr);
    ~StreamMonitor() override;

    // Begins a watch (ending the last) of a capture that has just started: silence is counted
    // afresh and the input is not silent (a silence reported by the last watch is taken back), what
    // the meter holds from before is dropped, and the first period, which began with the stream,
    // has its rate left unjudged.
    void start(Watched watched);
    void stop();
    QCoro::Task<> stopped();
    // The capture's seam: an interruption of its stream began (a restart) or ended. A period that
    // a seam reaches into is not one the capture ran through whole: its rate says nothing of the
    // capture's format, so it is not judged.
    void markSeam(bool began);

Q_SIGNALS:
    // True after `silenceReport` of digital silence, false when sound returns.
    void silentInputChanged(bool silent);
    // Audio went out recently and nothing has answered for `unanswered`.
    void stalled(std::chrono::nanoseconds unanswered);

private:
    QCoro::Task<> watch(std::shared_ptr<Cancellation> cancellation, Watched watched);
    // Logs the period's audio; `whole`: the capture ran through all of it, so its rate is judged.
    void reportAudio(const AudioMeter::Reading &reading, bool whole);

    const std::shared_ptr<const Clock> m_clock;
    const Timings m_timings;
    const std::shared_ptr<AudioMeter> m_meter;
    const QString m_tag;
    std::shared_ptr<Cancellation> m_cancellation;
    // A seam is open now; a seam was open at some time in the current period.
    bool m_seamOpen = false;
    bool m_seamInPeriod = false;
    // The last silentInputChanged said silent.
    bool m_reportedSilent = false;
    TaskSet m_watches;
};

} // namespace daloro

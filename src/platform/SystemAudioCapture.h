#pragma once

#include "audio/AudioCapture.h"
#include "audio/AudioMeter.h"
#include "core/Clock.h"
#include "platform/PulseContext.h"
#include "platform/PulseRecordStream.h"

#include <chrono>
#include <memory>
#include <optional>

namespace daloro {

// How long the meeting capture waits before acting; tests may shorten any of them.
struct SystemAudioTimings
{
    // Device changes that follow each other within this cause one rebuild.
    std::chrono::milliseconds debounce{300};
    // The silence watchdog looks at the meter this often...
    std::chrono::milliseconds watchdogPeriod{5000};
    // ...and rebuilds after this much silence, doubling up to the longest.
    std::chrono::milliseconds firstRebuildAfter{10000};
    std::chrono::milliseconds longestRebuildAfter{60000};
    // The size of the fragments the server hands over.
    std::chrono::milliseconds fragment{40};
};

// The meeting's audio: what the computer plays, recorded from the monitor of the default output
// device (sink). The monitor is resolved by name (server defaults, then the sink, then its
// monitor source), and the record stream stays on it: the server never moves it elsewhere.
//
// It follows the output device. A new default sink, a new rate of the current sink, and the end of
// our stream rebuild the stream after a debounce; volume, mute and port changes and a new default
// source do not (each rebuild cuts a seam into the voice material). Every rebuild is announced
// with seam(true) before and seam(false) after.
//
// A sink suspended under the stream stops its monitor, which then delivers nothing until the sink
// wakes; the stream stays connected and records again by itself. That gap is a seam too (true when
// the sink is suspended, false when it wakes), but no rebuild: a new stream would wait just the
// same.
//
// A watchdog rebuilds when no sound has arrived for a while, backing off from 10 s to 60 s; it
// counts only silence that nothing explains. A sink that nothing plays to (idle, or suspended)
// has a silent monitor by rights, so silence is counted only while the sink runs.
//
// Unlike a tap of every other program, a monitor also carries this application's own sounds (the
// alert and replies read aloud); they are heard as meeting audio.
//
// Main thread, except the handler, which runs on the sound server connection's thread. The
// debounce and the watchdog run on the injected clock.
class SystemAudioCapture final : public AudioCapture
{
    Q_OBJECT
public:
    // The output device a stream was built on.
    struct OutputDevice
    {
        quint32 id = 0; // the sink's index
        QString uid;    // the sink's name
        std::optional<QString> name;
        std::optional<QString> transport;
        std::optional<double> sampleRate;

        // For logs: "Speakers (USB, 48000 Hz)"; the uid when there is no name.
        [[nodiscard]] QString description() const;
    };

    explicit SystemAudioCapture(std::shared_ptr<Clock> clock, SystemAudioTimings timings = {},
                                QObject *parent = nullptr);
    ~SystemAudioCapture() override;

    QCoro::Task<Result<void, AudioCaptureError>> start(BufferHandler handler) override;
    void stop() override;

    // The device the current stream records, if one is built.
    [[nodiscard]] const std::optional<OutputDevice> &outputDevice() const { return m_output; }

    // The transport shown for a sink from its "device.bus" and "device.form_factor" properties.
    [[nodiscard]] static std::optional<QString> transportName(const QString &bus, const QString &formFactor);

Q_SIGNALS:
    // stop() ends the debounce and watchdog waits with this, at once.
    void timersCancelled(QPrivateSignal);

private:
    struct FoundOutput
    {
        OutputDevice device;
        QString monitorSource;
        PulseDeviceFormat format;
    };

    QCoro::Task<Result<void, AudioCaptureError>> build();
    void teardown();
    static QCoro::Task<Result<FoundOutput, int>> findOutputDevice(QPointer<PulseContext> context);

    void deviceEvent(PulseContext::Facility facility, quint32 index);
    QCoro::Task<> checkOutputDevice(quint64 build);
    void scheduleRestart(const QString &reason, bool force);
    QCoro::Task<> restartAfterDebounce(quint64 restart, QString reason, bool force);

    void startWatchdog();
    QCoro::Task<> watchdogLoop(quint64 watchdog);
    // Whether the sink the stream records is running (something plays to it); an unknown state
    // counts as running.
    QCoro::Task<bool> outputRunning();
    void streamSuspended(bool suspended);

    const std::shared_ptr<Clock> m_clock;
    const SystemAudioTimings m_timings;
    // Set from start() until stop(): restarts and the watchdog act only while it is.
    std::shared_ptr<BufferHandler> m_handler;
    std::optional<OutputDevice> m_output;
    // Fed on the connection's thread, drained by the watchdog.
    const std::shared_ptr<AudioMeter> m_meter = std::make_shared<AudioMeter>();

    // The current build. The stream is released before its context.
    std::unique_ptr<PulseContext> m_context;
    std::unique_ptr<PulseRecordStream> m_stream;

    // Each rises when what it counts is replaced or cancelled; a task that finds its number
    // outdated after a wait stops without touching anything.
    quint64 m_build = 0;
    quint64 m_restart = 0;
    quint64 m_watchdog = 0;
    bool m_restartPending = false;
    // A seam opened by a suspension of the current stream is open; a restart takes it over.
    bool m_suspendSeam = false;
    std::chrono::milliseconds m_silent{0};
    std::chrono::milliseconds m_rebuildAfter{0};

    QCoro::Task<> m_checkTask;
    QCoro::Task<> m_restartTask;
    QCoro::Task<> m_watchdogTask;
};

} // namespace daloro

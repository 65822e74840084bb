#pragma once

// Qt first: moc cannot parse <concepts>, which Result.h pulls in, before a Qt header has set it up.
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>

#include "core/Result.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct pa_context;
struct pa_sink_input_info;
struct pa_threaded_mainloop;
struct pa_mainloop_api;
struct pa_time_event;
struct timeval;

namespace daloro {

class OwnPlaybackClients;

// What the sound server says about itself: the names of its default devices.
struct PulseServerInfo
{
    QString defaultSinkName;
    QString defaultSourceName;
    // "pulseaudio", or "PulseAudio (on PipeWire 0.3.65)" where PipeWire's server answers.
    QString serverName;
};

// The native sample layout of a device: rate and channel count (the captures ask the server for
// float samples at these and let it convert from whatever the device stores).
struct PulseDeviceFormat
{
    quint32 rate = 0;
    int channels = 0;
};

// An output device (a sink) with what the meeting capture records and logs of it.
struct PulseSinkInfo
{
    quint32 index = 0;
    QString name;
    QString description;
    QString monitorSourceName;
    PulseDeviceFormat format;
    // The "device.bus" and "device.form_factor" properties, empty when the sink has none.
    QString bus;
    QString formFactor;
    // Some stream plays into it. An idle sink (nothing plays, or every player is corked) and a
    // suspended one are not running, and their monitor carries silence or nothing at all.
    bool running = false;
    // Suspended by the server (idle for a while, or asked to): it plays and records nothing.
    bool suspended = false;
};

// A playback stream (a sink input) as the meeting capture follows it.
struct PulseSinkInputInfo
{
    quint32 index = 0;
    // The connection that plays it; PA_INVALID_INDEX for a stream a server module plays.
    quint32 client = 0;
    // The sink it plays to; PA_INVALID_INDEX while PipeWire has not linked it to one yet.
    quint32 sink = 0;
    // Paused by its player. PulseAudio then records silence from it, PipeWire nothing at all.
    bool corked = false;
    PulseDeviceFormat format;
    QString name;
};

// An input device (a source). A monitor is the recording side of a sink.
struct PulseSourceInfo
{
    quint32 index = 0;
    QString name;
    QString description;
    bool isMonitor = false;
    PulseDeviceFormat format;
};

// The outcome of something the loop thread finishes (a stream connected, a sound played): settled
// once, under the loop lock, with 0 (PA_OK) or libpulse's error code. The main thread awaits
// future() and then reads `error`.
struct PulseOutcome
{
    QPromise<void> promise;
    bool settled = false;
    int error = 0;

    PulseOutcome() { promise.start(); }
    [[nodiscard]] QFuture<void> future() { return promise.future(); }
    void settle(int status)
    {
        if (settled)
            return;
        settled = true;
        error = status;
        promise.finish();
    }
};

// One connection to the sound server over libpulse, with the threaded main loop that serves it.
//
// Threads: the object lives on the main thread and is used from there. libpulse calls back on the
// loop's own thread with the loop lock held; the answers of the queries below and the change
// events reach the main thread as queued calls, so every coroutine resumes and every signal is
// emitted on the main thread. Record streams (PulseRecordStream) are made on this context and
// must be destroyed before it.
//
// Errors are libpulse error codes (PA_ERR_*). A query made while the connection is down, or left
// unanswered because the connection failed or this object went away, ends with an error rather
// than never.
class PulseContext final : public QObject
{
    Q_OBJECT
public:
    // What a change event is about.
    enum class Facility { server, sink, source, sinkInput, other };
    enum class Change { added, changed, removed };

    // A player's connection names the program's list of its own playback clients: the connection
    // is in it from the moment the server accepted it (before connect() completes) until it
    // closes or fails.
    explicit PulseContext(std::shared_ptr<OwnPlaybackClients> ownClients = nullptr,
                          QObject *parent = nullptr);
    ~PulseContext() override;
    PulseContext(const PulseContext &) = delete;
    PulseContext &operator=(const PulseContext &) = delete;

    // A libpulse error code as the logs write it: "Connection refused (error 6)".
    [[nodiscard]] static QString describe(int error);

    // Connects to the server named by PULSE_SERVER, or the user's; never spawns one.
    QCoro::Task<Result<void, int>> connect();
    [[nodiscard]] bool isReady() const { return m_ready; }
    // The program's list of its own playback clients, for a player's connection; null otherwise.
    [[nodiscard]] const std::shared_ptr<OwnPlaybackClients> &ownClients() const { return m_ownClients; }

    QCoro::Task<Result<PulseServerInfo, int>> serverInfo();
    QCoro::Task<Result<PulseSinkInfo, int>> sink(QString name);
    QCoro::Task<Result<PulseSourceInfo, int>> source(QString name);
    // Every playback stream of the server, in the server's order.
    QCoro::Task<Result<std::vector<PulseSinkInputInfo>, int>> sinkInputs();
    // Asks for change events of the server, its sinks, its sources and its playback streams (the
    // signal `changed`).
    QCoro::Task<Result<void, int>> watchDevices();

    // Loop thread, loop lock held: what the meeting capture keeps of a playback stream the server
    // described.
    [[nodiscard]] static PulseSinkInputInfo sinkInputInfo(const pa_sink_input_info &info);

    // Called on the loop thread, with the loop lock held, for every change event, before `changed`
    // is queued for the main thread: for what must not wait for a busy main thread. It must not
    // block. Set (or cleared, with an empty function) on the main thread without the loop lock
    // held; once this returns, the previous one is never called again.
    using LoopEvents = std::function<void(Facility facility, Change change, quint32 index)>;
    void setLoopEvents(LoopEvents events);

    // The version of the server's protocol; 0 before connect() succeeded.
    [[nodiscard]] quint32 serverProtocol() const;

    // The libpulse objects, for the record streams made on this context.
    [[nodiscard]] pa_context *handle() const { return m_context; }
    [[nodiscard]] pa_threaded_mainloop *mainloop() const { return m_mainloop; }

    // Holds the loop lock for its scope: libpulse calls made from the main thread need it, and
    // while it is held no callback of this context runs.
    class Lock
    {
    public:
        explicit Lock(const PulseContext &context);
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        pa_threaded_mainloop *m_mainloop;
    };

    // Calls `tick` on the loop thread, with the loop lock held, `first` after it is made and then
    // after whatever time each call returns, until it is destroyed. Made and destroyed on the main
    // thread without the loop lock held (both take it), after connect() succeeded and before the
    // context goes.
    class Ticker
    {
    public:
        using Tick = std::function<std::chrono::milliseconds()>;
        Ticker(const PulseContext &context, std::chrono::milliseconds first, Tick tick);
        ~Ticker();
        Ticker(const Ticker &) = delete;
        Ticker &operator=(const Ticker &) = delete;

        // Loop lock held: the next call comes after `wait` (the later one it replaces).
        void soon(std::chrono::milliseconds wait);

    private:
        static quint64 after(std::chrono::milliseconds wait);
        static void onTime(pa_mainloop_api *api, pa_time_event *event, const struct timeval *, void *self);

        pa_threaded_mainloop *m_mainloop;
        pa_context *m_context;
        const Tick m_tick;
        pa_time_event *m_event = nullptr;
    };

    // Every pending query, answered or failed from the loop thread (its own header).
    struct Pending;

Q_SIGNALS:
    // A device or the server's defaults changed (main thread). Index is the device's.
    void changed(daloro::PulseContext::Facility facility, daloro::PulseContext::Change change, quint32 index);
    // The connection failed after it was made (main thread).
    void lost(int error);

private:
    template<typename T, typename Issue> QCoro::Task<Result<T, int>> ask(Issue issue);
    void settle(Pending *pending);
    void failPending(int error);

    static void onState(pa_context *context, void *self);
    static void onEvent(pa_context *context, int type, quint32 index, void *self);

    // Loop lock: adds this connection's client index to the list, or takes it out.
    void registerClient();
    void unregisterClient();

    const std::shared_ptr<OwnPlaybackClients> m_ownClients;
    pa_threaded_mainloop *m_mainloop = nullptr;
    pa_context *m_context = nullptr;
    bool m_started = false;
    // Loop lock: the index this connection added to m_ownClients, if it did.
    std::optional<quint32> m_registered;
    // Main thread: whether connect() succeeded and the connection has not failed since.
    bool m_ready = false;
    // Loop lock: what runs on each change event on the loop thread.
    LoopEvents m_loopEvents;
    // Loop lock: queries not answered yet, and the connection attempt.
    std::vector<std::shared_ptr<Pending>> m_pending;
    std::shared_ptr<Pending> m_connecting;
};

} // namespace daloro

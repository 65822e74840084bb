#pragma once

#include "audio/AudioCapture.h"
#include "audio/AudioGate.h"
#include "audio/AudioMeter.h"
#include "audio/StreamMixer.h"
#include "core/Clock.h"
#include "platform/OwnPlaybackClients.h"
#include "platform/OwnSoundDrop.h"
#include "platform/PipeWireStreamTap.h"
#include "platform/PulseContext.h"
#include "platform/PulseRecordStream.h"
#include "platform/PulseStreamJoins.h"
#include "platform/RecordingChoice.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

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
    // The size of the fragments the server hands over, and the most that the mix of several
    // streams waits for one of them.
    std::chrono::milliseconds fragment{40};
    // The most audio the server holds for each record while this program does not read it (a
    // stalled loop thread); older audio is dropped beyond it.
    std::chrono::milliseconds recordBound{500};
    // The mix going on without a stream that then delivers again this many times within the
    // window means the server hands the streams over too unevenly to be mixed: the whole output
    // is recorded instead.
    int unevenGaps = 3;
    std::chrono::milliseconds unevenWindow{10000};
    // Gaps this soon after a stream joined or left the mix do not count towards that.
    std::chrono::milliseconds unevenSettling{1000};
    // Before that, the mix waits longer for a late stream, up to this: the most latency the mix
    // adds to the meeting audio. It shrinks a step after this long without a gap.
    std::chrono::milliseconds longestHold{400};
    std::chrono::milliseconds holdRelax{30000};
    // For this long after a stream joined, left or played again in the mix, it waits for any stream that has
    // delivered up to the longest hold at once: PipeWire hands the records over unevenly for a
    // second or two after it relinks its graph, and the hold would grow only after a gap.
    std::chrono::milliseconds holdSettling{3000};
    // The mix hands on silence rather than wait longer than this for a stream's first audio, or
    // for a stream that stopped delivering.
    std::chrono::milliseconds firstAudioWait{80};
    std::chrono::milliseconds stallWait{500};
    // After a fallback to the whole output, single streams are tried again after this, doubling
    // with each fallback up to the longest.
    std::chrono::milliseconds perStreamRetry{60000};
    std::chrono::milliseconds longestPerStreamRetry{960000};
    // While streams are followed, they are listed again at least this often: pipewire-pulse at
    // times announces no event at all when a stream is moved to another sink or back.
    std::chrono::milliseconds lookAround{1000};
};

// The meeting's audio: what the computer plays on its default output device (sink), without this
// program's own sounds (replies read aloud, the alert, saved voices' clips).
//
// Each playback stream (sink input) of the default sink is recorded on its own, from the sink's
// monitor, and the records are mixed, sample by sample, into the one stream the handler gets, in
// the sink's format (StreamMixer). The program's own streams are the ones its players' connections
// play (OwnPlaybackClients), and they are never recorded. The streams are followed through the
// server's events: one that starts playing on the sink joins the mix, one that ends or moves to
// another sink leaves it, one moved onto the sink joins; neither is a seam. A record of the whole
// monitor, whose audio goes nowhere, stays open meanwhile: it holds the sink's latency at a
// fragment, so a new stream's record, which connects after the server announced the stream, hears
// it from within tens of milliseconds of its start. That record is opened on the loop thread as the
// event comes (PulseStreamJoins), not once the main thread, which may be busy, has heard of the
// stream; the main thread's pass over the streams adopts it. A stream PipeWire has not linked to a
// sink yet is looked at again within a fragment, and every stream at least every `lookAround` (a
// move pipewire-pulse did not announce). Streams on another output device are not heard. What a
// pass over the streams does (which records leave, are kept, reopened or opened, which streams the
// tap follows) is StreamFollowPlan's to say; the capture carries it out.
//
// Where the server is PipeWire's, the streams are not recorded one by one through pipewire-pulse,
// which hands such records over unevenly: each is linked, in PipeWire's own graph, into one node
// of the capture's (PipeWireStreamTap), where PipeWire mixes them in its cycle and hands the mix
// on at the graph's rate. The mix then has that one stream, and needs no latency keeper: the graph
// renders nothing ahead. The program's own streams are never linked. A device suspends there only
// while nothing plays, so that is no seam, and the meeting audio runs on in silence. Where PipeWire
// itself cannot be reached, or the tap fails, the streams are recorded apart as on PulseAudio
// until listening stops.
//
// Where the server will not record single streams, or hands several of them over too unevenly to
// be mixed even at the mix's longest hold, the capture records the sink's whole monitor instead
// (Recording::wholeOutput, which the benchmark and tests also ask for), logs why, and tries single
// streams again after `perStreamRetry`, doubling with each fallback. Which way a build records, and
// how each refusal moves that, is RecordingChoice's to say. The whole output carries the
// program's own sounds too: from a player's mark (OwnPlaybackClients) until a little after it
// ends, the meeting audio is dropped on the loop thread (OwnSoundDrop), between seam(true) and
// seam(false): the meeting goes unheard rather than the program being transcribed as a
// participant.
//
// It follows the output device. A new default sink, a new rate of the current sink, the end of the
// whole-output record and a lost connection rebuild everything after a debounce; volume, mute and
// port changes and a new default source do not. Every rebuild is announced with seam(true) before
// and seam(false) after. A stream whose own record fails while it stays on the sink has lost audio:
// that is a seam (true until its record is open again), but no rebuild.
//
// A suspended sink delivers nothing until it wakes; the capture stays on it and records again by
// itself. That gap is a seam too (true when the sink is suspended, false when it wakes), but no
// rebuild: a new record would wait just the same.
//
// A watchdog rebuilds when no sound has arrived for a while, backing off from 10 s to 60 s; it
// counts only silence that nothing explains: silence is counted only while a stream the capture
// records (not the program's own) plays on a running sink. With nothing playing, or only the
// program's own sounds, the meeting audio is silent by rights.
//
// Main thread, except the handler, which runs on the sound server connection's thread. The
// debounce and the watchdog run on the injected clock.
class SystemAudioCapture final : public AudioCapture
{
    Q_OBJECT
public:
    // The output device a recording was built on.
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

    // How the output device is recorded.
    using Recording = RecordingChoice::Recording;

    // `ownClients`: the program's own players' connections, shared with the players.
    SystemAudioCapture(std::shared_ptr<Clock> clock, std::shared_ptr<const OwnPlaybackClients> ownClients,
                       SystemAudioTimings timings = {}, Recording recording = Recording::perStream,
                       QObject *parent = nullptr);
    ~SystemAudioCapture() override;

    QCoro::Task<Result<void, AudioCaptureError>> start(BufferHandler handler) override;
    void stop() override;

    // The device the current recording records, if one is built.
    [[nodiscard]] const std::optional<OutputDevice> &outputDevice() const { return m_output; }
    // How the current build records (a refusal of the server turns perStream into wholeOutput).
    [[nodiscard]] std::optional<Recording> recording() const;
    // The playback streams recorded now, by sink input index (per-stream recording).
    [[nodiscard]] std::vector<quint32> recordedStreams() const;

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
        bool suspended = false;
        // The server is PipeWire's (pipewire-pulse).
        bool pipeWire = false;
    };

    // One playback stream's record.
    struct PlaybackRecord
    {
        std::unique_ptr<PulseRecordStream> stream;
        // The server ended the record while its stream may still be on the sink.
        bool lost = false;
    };

    // What keeps a seam open; seam(true) when the first opens, seam(false) when the last closes.
    enum class Seam { restart, suspended, ownSound };

    QCoro::Task<Result<void, AudioCaptureError>> build();
    QCoro::Task<Result<void, AudioCaptureError>> openWholeOutput(quint64 build);
    // A record of the whole output whose audio goes nowhere: while it is open the sink renders no
    // further ahead than a fragment, so a new stream's record hears it from near its start.
    QCoro::Task<> openLatencyKeeper(quint64 build);
    void closeLatencyKeeper();
    // How long after the program's last own sound ended the whole output may still carry it.
    [[nodiscard]] std::chrono::milliseconds ownSoundTail() const;
    // A record of the current sink's monitor, as every record of the capture asks for it.
    [[nodiscard]] PulseRecordStream::Request recordRequest() const;
    void teardown();
    static QCoro::Task<Result<FoundOutput, int>> findOutputDevice(QPointer<PulseContext> context);

    void deviceEvent(PulseContext::Facility facility, quint32 index);
    QCoro::Task<> checkOutputDevice(quint64 build);
    void deviceSuspended(bool suspended);
    void scheduleRestart(const QString &reason, bool force);
    QCoro::Task<> restartAfterDebounce(quint64 restart, QString reason, bool force);

    // Following the sink's playback streams: one pass at a time over the server's list of them,
    // and another after it when something changed meanwhile.
    void followStreams();
    QCoro::Task<> followLoop(quint64 build);
    // `joinsBefore`: the loop thread's joins (m_joins) when the list was asked for.
    QCoro::Task<> follow(std::vector<PulseSinkInputInfo> inputs, quint64 joinsBefore, quint64 build);
    QCoro::Task<bool> openPlaybackRecord(PulseSinkInputInfo input, quint64 build);
    // PipeWire: links the followed streams into one node of ours instead of recording each.
    QCoro::Task<> openTap(quint64 build);
    // Main thread: the tap stopped hearing; the streams are recorded apart from the rebuild on.
    void tapFailed(const QString &why);
    // The mix waits for the tap while any stream linked to it plays.
    void updateTapWait();
    void closePlaybackRecord(quint32 index);
    // Records apart: new streams join on the loop thread from now on, until stopJoining().
    void startJoining();
    void stopJoining();
    // The fragment each record hands over in, with `records` recorded. A record hands over what has
    // come once it holds a fragment, and records opened at other moments do so at other moments:
    // in quarter fragments, streams that play in step reach the mix within a fragment of each
    // other, so that none is taken for late. A lone stream needs no such care, and costs no more
    // than a record of the whole output in whole fragments.
    [[nodiscard]] std::chrono::milliseconds playbackFragment(size_t records) const;
    // Asks every record for the fragment that suits their number now.
    void fitFragments();
    void playbackRecordEnded(quint32 index);
    // Falls back to the whole output until single streams are tried again.
    void refusePerStream(const QString &why);
    QCoro::Task<> retryPerStreamLater(Clock::Duration at);
    // Has the loop thread ask for another pass over the streams soon (a stream PipeWire has not
    // linked to a sink yet).
    void lookAgainSoon();
    // Whether a client is one of the program's own players' connections.
    [[nodiscard]] bool isOwn(quint32 client) const;
    // Main thread, told by the whole-output recording's drop (OwnSoundDrop) as it begins and
    // asks to end.
    void ownSoundPlaying(bool playing);

    void openSeam(Seam seam);
    void closeSeam(Seam seam);
    void openLostSeam(quint32 index);
    void closeLostSeam(quint32 index);
    [[nodiscard]] bool anySeamOpen() const;

    void startWatchdog();
    QCoro::Task<> watchdogLoop(quint64 watchdog);
    // Whether silence now is a fault: something the capture records plays on a running sink (an
    // unknown state counts as one, and so does having no recording at all).
    QCoro::Task<bool> silenceCounts();

    const std::shared_ptr<Clock> m_clock;
    const std::shared_ptr<const OwnPlaybackClients> m_ownClients;
    const SystemAudioTimings m_timings;
    // What the next build records, and the refusals that changed it while listening.
    RecordingChoice m_choice;
    // Set from start() until stop(): restarts and the watchdog act only while it is.
    std::shared_ptr<BufferHandler> m_handler;
    std::optional<OutputDevice> m_output;
    // Fed on the connection's thread, drained by the watchdog.
    const std::shared_ptr<AudioMeter> m_meter = std::make_shared<AudioMeter>();

    // The current build. Records are released before their context; the mixer and the gate are
    // touched under the context's loop lock only.
    std::unique_ptr<PulseContext> m_context;
    QString m_monitorSource;
    PulseDeviceFormat m_format;
    std::optional<Recording> m_active;
    std::shared_ptr<StreamMixer> m_mixer;
    // Ticks the mix on the loop thread (StreamMixer::tick), while there is one.
    std::unique_ptr<PulseContext::Ticker> m_ticker;
    std::map<quint32, PlaybackRecord> m_records;
    // Records apart: opens a new stream's record on the loop thread as soon as the server announces
    // it; the follow pass adopts it into m_records.
    std::unique_ptr<PulseStreamJoins> m_joins;
    // PipeWire: the streams linked into the tap, by index, with whether each is paused. The tap's
    // audio is one stream of the mix.
    std::unique_ptr<PipeWireStreamTap> m_tap;
    // The mix the tap's audio goes to, once it is made (under the context's lock).
    std::shared_ptr<std::shared_ptr<StreamMixer>> m_tapMix;
    std::map<quint32, bool> m_tapped;
    // Per-stream recording: holds the sink's latency at a fragment.
    std::unique_ptr<PulseRecordStream> m_keeper;
    // Set on the main thread when a stream is not linked to a sink yet; the ticker, on the loop
    // thread, then has the streams looked at again.
    std::shared_ptr<std::atomic<bool>> m_lookAgain = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<PulseRecordStream> m_stream;
    // The whole output's audio goes through it, a fragment late, dropped while the program's own
    // sound may be in it.
    std::shared_ptr<OwnSoundDrop> m_drop;
    // Records that failed to connect, per stream, while it stayed on the sink.
    std::map<quint32, int> m_failures;
    bool m_following = false;
    // The build's own first pass over the streams is under way (a refusal then needs no restart).
    bool m_building = false;
    bool m_followAgain = false;
    bool m_followRunning = false;
    bool m_dropping = false;
    bool m_suspended = false;

    // Each rises when what it counts is replaced or cancelled; a task that finds its number
    // outdated after a wait stops without touching anything.
    quint64 m_build = 0;
    quint64 m_restart = 0;
    quint64 m_watchdog = 0;
    bool m_restartPending = false;
    std::set<Seam> m_openSeams;
    // Streams whose record was lost and is not open again yet.
    std::set<quint32> m_lostStreams;
    std::chrono::milliseconds m_silent{0};
    std::chrono::milliseconds m_rebuildAfter{0};

    QCoro::Task<> m_checkTask;
    QCoro::Task<> m_restartTask;
    QCoro::Task<> m_watchdogTask;
    QCoro::Task<> m_followTask;
    QCoro::Task<> m_retryTask;
    QCoro::Task<> m_keeperTask;
};

} // namespace daloro

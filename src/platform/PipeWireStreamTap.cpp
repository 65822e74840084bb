#include "platform/PipeWireStreamTap.h"

#include "core/Log.h"
#include "core/OutsideText.h"
#include "platform/MonitorStore.h"
#include "platform/OwnPlaybackClients.h"

#include <QCoro/QCoroFuture>
#include <QPromise>

#include <pipewire/pipewire.h>
#include <pulse/channelmap.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/result.h>
#include <spa/utils/ringbuffer.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace daloro {

namespace {

// How long open() waits for the server to know the node and its ports.
constexpr int kOpenTimeoutSeconds = 2;

// Frames of the streams PipeWire has left any tap's node out of, since the program started: lost,
// and taken from the output's monitor instead.
std::atomic<qint64> g_framesLeftOut{0};
std::atomic<qint64> g_framesFilledIn{0};
// Tests: the graph positions the tap's node skips (from, frames), whether the monitor's node skips
// them too, and the position and length of the tap's node's last cycle, which they are set from.
std::atomic<uint64_t> g_leaveOutFrom{0};
std::atomic<uint64_t> g_leaveOutFrames{0};
std::atomic<bool> g_leaveMonitorOut{false};
std::atomic<uint64_t> g_lastCycleAt{0};
std::atomic<uint64_t> g_lastCycleFrames{0};

// The monitor's store holds a frame under its graph position and the graph's driver: one driver's
// record is never taken for another's cycle, though their positions may run close (each device
// counts from about when the server started). Positions fit 48 bits for centuries at any rate.
uint64_t monitorKey(uint32_t driver, uint64_t position)
{
    return (uint64_t(driver & 0xffffu) << 48) | (position & ((uint64_t(1) << 48) - 1));
}

bool leftOutForTesting(uint64_t at)
{
    const uint64_t from = g_leaveOutFrom.load(std::memory_order_relaxed);
    return from != 0 && at >= from && at < from + g_leaveOutFrames.load(std::memory_order_relaxed);
}

// How long after the program's own last sound ended the output's monitor may still carry it: the
// monitor runs a cycle behind the device, and a cycle is at most PipeWire's quantum limit (8192
// frames, 171 ms at 48 kHz).
constexpr auto kOwnSoundTail = std::chrono::milliseconds(250);
// The most cycles of the node's the drain holds back after a cycle it was left out of, waiting for
// the monitor's node to have recorded that cycle (both run in the graph's same cycles, each on its
// own thread): the latency the fill adds, only then. On a busy machine the monitor's thread may
// run a few cycles late (two were at times too few: 1 of 9 fills in ten loaded minutes).
constexpr size_t kFillWaitCycles = 4;

// Whether a node that ran last at `lastAt` for `lastFrames` frames, with the graph's clock at
// `lastNsec`, and runs now at `now`, was left out of the graph's cycles between while they ran: the
// graph's position went on by at most four cycles and its clock as far. Where the clock ran on
// further the graph stood still meanwhile (nothing played); a longer jump is a new driver.
bool leftOutBetween(uint64_t lastAt, uint64_t lastFrames, uint64_t lastNsec, const spa_io_position &now)
{
    const uint64_t next = lastAt + lastFrames;
    const uint64_t at = now.clock.position;
    const uint64_t frames = now.clock.duration;
    if (lastFrames == 0 || at <= next || at - next > 4 * frames)
        return false;
    const uint64_t rate = std::max<uint64_t>(now.clock.rate.denom, 1);
    const uint64_t advanced = (at - lastAt) * SPA_NSEC_PER_SEC / rate;
    const uint64_t cycle = frames * SPA_NSEC_PER_SEC / rate;
    return now.clock.nsec >= lastNsec && now.clock.nsec - lastNsec < advanced + cycle;
}

// PipeWire's names of the places PulseAudio's default channel map gives `channels` channels.
std::vector<QByteArray> channelNames(int channels)
{
    pa_channel_map map;
    std::vector<QByteArray> names;
    if (channels <= 0 || channels > int(PA_CHANNELS_MAX) ||
        pa_channel_map_init_auto(&map, unsigned(channels), PA_CHANNEL_MAP_DEFAULT) == nullptr) {
        for (int i = 0; i < std::max(channels, 1); ++i)
            names.push_back(QByteArray("AUX") + QByteArray::number(i));
        return names;
    }
    for (unsigned i = 0; i < map.channels; ++i) {
        const pa_channel_position_t position = map.map[i];
        const char *name = nullptr;
        switch (position) {
        case PA_CHANNEL_POSITION_MONO:
            name = "MONO";
            break;
        case PA_CHANNEL_POSITION_FRONT_LEFT:
            name = "FL";
            break;
        case PA_CHANNEL_POSITION_FRONT_RIGHT:
            name = "FR";
            break;
        case PA_CHANNEL_POSITION_FRONT_CENTER:
            name = "FC";
            break;
        case PA_CHANNEL_POSITION_REAR_CENTER:
            name = "RC";
            break;
        case PA_CHANNEL_POSITION_REAR_LEFT:
            name = "RL";
            break;
        case PA_CHANNEL_POSITION_REAR_RIGHT:
            name = "RR";
            break;
        case PA_CHANNEL_POSITION_LFE:
            name = "LFE";
            break;
        case PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER:
            name = "FLC";
            break;
        case PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER:
            name = "FRC";
            break;
        case PA_CHANNEL_POSITION_SIDE_LEFT:
            name = "SL";
            break;
        case PA_CHANNEL_POSITION_SIDE_RIGHT:
            name = "SR";
            break;
        default:
            break;
        }
        names.push_back(name != nullptr ? QByteArray(name) : QByteArray("AUX") + QByteArray::number(i));
    }
    return names;
}

QString outsideLine(const char *text)
{
    return plainOutsideText(QString::fromUtf8(text != nullptr ? text : ""));
}

std::once_flag pipeWireInit;

} // namespace

// Everything the loop thread touches; every field under the thread loop's lock, except `output`
// and `failure`, which are set before the loop starts and cleared only after it has stopped.
struct PipeWireStreamTap::State
{
    struct Port
    {
        quint32 node = 0;
        bool output = false;
        bool dsp = false;
        bool monitor = false;
        quint32 index = 0; // the port's place on its node ("port.id")
        QByteArray channel;
    };
    struct Link
    {
        quint32 serial = 0;
        pw_proxy *proxy = nullptr;
        spa_hook listener{};
    };
    using Links = std::map<std::pair<quint32, quint32>, std::unique_ptr<Link>>;

    Request request;
    Output output;
    Failure failure;
    pw_thread_loop *loop = nullptr;
    pw_context *context = nullptr;
    pw_core *core = nullptr;
    spa_hook coreListener{};
    pw_registry *registry = nullptr;
    spa_hook registryListener{};
    pw_filter *filter = nullptr;
    spa_hook filterListener{};
    spa_source *timeout = nullptr;
    std::vector<void *> ports; // pw_filter's port data, in channel order
    std::vector<QByteArray> channels;

    std::map<quint32, quint64> nodeSerials; // node id -> object serial
    // Playback streams' nodes, by id, with their connection's id; connections' serials by id (a
    // connection's serial is the client index the PulseAudio protocol gives it).
    std::map<quint32, quint32> playbackClients;
    std::map<quint32, quint64> clientSerials;
    std::map<quint32, Port> knownPorts; // port id -> port
    std::set<quint32> followed;
    // Every link of the graph, by id: the nodes it goes from and to. A followed stream is linked
    // into the node only while the server links it to the output device.
    std::map<quint32, std::pair<quint32, quint32>> graphLinks;
    // (stream port id, own port id) -> link
    Links links;

    // The output device's monitor, recorded by a node of its own into `store`: its own connection
    // (a context of its own, so a processing thread of its own) on this loop thread. Its links,
    // (monitor port id, its port id) -> link, are the tap's connection's, and never change while
    // the device stays.
    pw_context *monitorContext = nullptr;
    pw_core *monitorCore = nullptr;
    pw_filter *monitorFilter = nullptr;
    spa_hook monitorFilterListener{};
    std::vector<void *> monitorPorts;
    Links monitorLinks;
    std::unique_ptr<MonitorStore> store;
    // The output device's node id, for the monitor node's processing thread.
    std::atomic<quint32> sinkNode{SPA_ID_INVALID};
    // The drain waits for the monitor's record of a cycle: the monitor node wakes it next time.
    std::atomic<bool> waitingForMonitor{false};
    // The monitor node's processing thread: its last cycle.
    uint64_t monitorLastAt = 0;
    uint64_t monitorLastDuration = 0;
    uint64_t monitorLastNsec = 0;
    quint32 monitorLastDriver = SPA_ID_INVALID;
    bool sinkSeen = false;
    // The graph's rate, as the server's settings give it (default.clock.rate).
    quint32 graphRate = 0;
    int syncSeq = -1;
    bool synced = false;
    bool failed = false;

    // From the realtime thread to the loop thread: chunks, each a header and, for a cycle, its
    // frames interleaved.
    struct Chunk
    {
        enum Kind : uint32_t { cycle, leftOut };
        uint32_t kind = cycle;
        uint32_t frames = 0;
        uint64_t position = 0;
        // When the graph began it (the monotonic clock).
        uint64_t nsec = 0;
        uint32_t rate = 0;
        // The node driving the graph then, whose clock the position counts.
        uint32_t driver = 0;

        // Where the monitor's store holds the frames of a stretch left out.
        [[nodiscard]] uint64_t storeKey() const { return monitorKey(driver, position); }
    };
    struct Pending
    {
        Chunk chunk;
        std::vector<float> samples;
    };
    static constexpr uint32_t kRingBytes = 1u << 20;
    spa_ringbuffer ring{};
    std::vector<float> ringData = std::vector<float>(kRingBytes / sizeof(float));
    // One cycle, interleaved, made ready before the node runs (the graph's quantum limit).
    std::vector<float> scratch;
    // The loop thread: the cycle being handed on straight from the ring.
    std::vector<float> drained;
    // The loop thread: chunks taken from the ring and not handed on yet (a cycle left out waits
    // for the monitor's record of it).
    std::deque<Pending> pending;
    std::vector<float> filled;
    std::atomic<int> overruns{0};
    // The realtime thread: the node's last cycle.
    uint64_t lastPosition = 0;
    uint64_t lastDuration = 0;
    uint64_t lastNsec = 0;
    quint32 lastDriver = SPA_ID_INVALID;
    spa_source *arrived = nullptr;

    // open()'s outcome: settled once, with an empty text when the node is ready.
    QPromise<QString> opened;
    bool settled = false;

    void settle(const QString &error)
    {
        if (settled)
            return;
        settled = true;
        if (timeout != nullptr)
            pw_loop_update_timer(pw_thread_loop_get_loop(loop), timeout, nullptr, nullptr, false);
        opened.addResult(error);
        opened.finish();
    }

    void fail(const QString &why)
    {
        if (!settled) {
            settle(why);
            return;
        }
        if (std::exchange(failed, true))
            return;
        if (failure)
            failure(why);
    }

    [[nodiscard]] quint32 ownNode() const
    {
        return filter != nullptr ? pw_filter_get_node_id(filter) : SPA_ID_INVALID;
    }

    [[nodiscard]] quint32 monitorNode() const
    {
        return monitorFilter != nullptr ? pw_filter_get_node_id(monitorFilter) : SPA_ID_INVALID;
    }

    // The node's own ports by channel, once the server has announced them.
    [[nodiscard]] std::map<QByteArray, quint32> ownPorts() const { return inputPorts(ownNode()); }

    // A node of the tap's input ports by channel, once the server has announced them.
    [[nodiscard]] std::map<QByteArray, quint32> inputPorts(quint32 node) const
    {
        std::map<QByteArray, quint32> own;
        if (node == SPA_ID_INVALID)
            return own;
        for (const auto &[id, port] : knownPorts) {
            if (port.node == node && !port.output)
                own.emplace(port.channel, id);
        }
        return own;
    }

    void checkReady()
    {
        if (settled || !synced)
            return;
        if (!sinkSeen) {
            settle(QStringLiteral("the PipeWire server reached is not the one that plays the output device"));
            return;
        }
        if (ownPorts().size() == channels.size())
            settle(QString());
    }

    // Which of the node's ports a stream's port goes to.
    [[nodiscard]] std::vector<quint32> targets(const Port &port, size_t place,
                                               const std::map<QByteArray, quint32> &own) const
    {
        if (const auto it = own.find(port.channel); it != own.end())
            return {it->second};
        if (port.channel == "MONO") {
            std::vector<quint32> all;
            for (const auto &[channel, id] : own)
                all.push_back(id);
            return all;
        }
        if (own.size() == 1)
            return {own.begin()->second};
        // Places this node lacks: by order, as a device of that many channels would take them.
        if (const auto it = own.find(channels[place % channels.size()]); it != own.end())
            return {it->second};
        return {};
    }

    void relink()
    {
        if (!settled || failed || core == nullptr)
            return;
        const auto own = ownPorts();
        if (own.size() != channels.size())
            return;
        const quint32 ownId = ownNode();
        for (const auto &[node, serial] : nodeSerials) {
            if (followed.contains(quint32(serial)) && playsToOutput(node))
                linkOutputs(quint32(serial), node, false, ownId, own, links);
        }
    }

    // Links a node's audio output ports (its monitor's, or its others) to the ports `own` of the
    // node `to`, those not linked yet.
    void linkOutputs(quint32 serial, quint32 node, bool monitor, quint32 to,
                     const std::map<QByteArray, quint32> &own, Links &into)
    {
        std::vector<std::pair<quint32, const Port *>> outputs;
        for (const auto &[id, port] : knownPorts) {
            if (port.node == node && port.output && port.dsp && port.monitor == monitor)
                outputs.emplace_back(id, &port);
        }
        std::sort(outputs.begin(), outputs.end(),
                  [](const auto &a, const auto &b) { return a.second->index < b.second->index; });
        for (size_t place = 0; place < outputs.size(); ++place) {
            const auto &[portId, port] = outputs[place];
            for (const quint32 target : targets(*port, place, own)) {
                if (!into.contains({portId, target}))
                    makeLink(serial, node, portId, to, target, into);
            }
        }
    }

    // Links the output device's monitor ports to the monitor node's, once both are known.
    void linkMonitor()
    {
        if (!settled || failed || core == nullptr)
            return;
        const auto own = inputPorts(monitorNode());
        if (own.size() != channels.size())
            return;
        const auto sink = std::find_if(nodeSerials.begin(), nodeSerials.end(),
                                       [&](const auto &entry) { return entry.second == request.sinkSerial; });
        if (sink != nodeSerials.end())
            linkOutputs(request.sinkSerial, sink->first, true, monitorNode(), own, monitorLinks);
    }

    // Whether the server links a node to the output device now.
    [[nodiscard]] bool playsToOutput(quint32 node) const
    {
        return std::any_of(graphLinks.begin(), graphLinks.end(), [&](const auto &entry) {
            if (entry.second.first != node)
                return false;
            const auto sink = nodeSerials.find(entry.second.second);
            return sink != nodeSerials.end() && sink->second == request.sinkSerial;
        });
    }

    void makeLink(quint32 serial, quint32 node, quint32 port, quint32 ownId, quint32 ownPort, Links &into)
    {
        // The monitor's links are passive: they keep the device awake no more than the node's
        // passivity does the streams, so a device nothing plays to still suspends.
        pw_properties *properties = pw_properties_new(PW_KEY_OBJECT_LINGER, "false", PW_KEY_LINK_PASSIVE,
                                                      &into == &monitorLinks ? "true" : "false", nullptr);
        pw_properties_setf(properties, PW_KEY_LINK_OUTPUT_NODE, "%u", node);
        pw_properties_setf(properties, PW_KEY_LINK_OUTPUT_PORT, "%u", port);
        pw_properties_setf(properties, PW_KEY_LINK_INPUT_NODE, "%u", ownId);
        pw_properties_setf(properties, PW_KEY_LINK_INPUT_PORT, "%u", ownPort);
        auto *proxy = static_cast<pw_proxy *>(pw_core_create_object(
            core, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &properties->dict, 0));
        pw_properties_free(properties);
        if (proxy == nullptr) {
            qCWarning(Log::audio).noquote()
                << QStringLiteral("[Meeting] couldn't link playback stream #%1 to the meeting audio")
                       .arg(serial);
            return;
        }
        auto link = std::make_unique<Link>();
        link->serial = serial;
        link->proxy = proxy;
        static const pw_proxy_events events = [] {
            pw_proxy_events e{};
            e.version = PW_VERSION_PROXY_EVENTS;
            e.error = [](void *data, int, int res, const char *message) {
                const auto *refused = static_cast<Link *>(data);
                // A stream that went away meanwhile takes its ports along; anything else is logged.
                qCDebug(Log::audio).noquote()
                    << QStringLiteral("[Meeting] PipeWire refused a link of playback stream #%1: %2 (%3)")
                           .arg(refused->serial)
                           .arg(outsideLine(message), outsideLine(spa_strerror(res)));
            };
            return e;
        }();
        pw_proxy_add_listener(proxy, &link->listener, &events, link.get());
        into.emplace(std::make_pair(port, ownPort), std::move(link));
    }

    void dropLinks(const std::function<bool(quint32 streamPort, const Link &)> &which)
    {
        dropLinksIn(links, which);
    }

    static void dropLinksIn(Links &from, const std::function<bool(quint32 streamPort, const Link &)> &which)
    {
        for (auto it = from.begin(); it != from.end();) {
            if (which(it->first.first, *it->second)) {
                spa_hook_remove(&it->second->listener);
                pw_proxy_destroy(it->second->proxy);
                it = from.erase(it);
            } else {
                ++it;
            }
        }
    }

    // The realtime thread: a chunk into the ring, whole or not at all (nothing allocated, nothing
    // locked).
    bool push(const Chunk &chunk, const float *samples, uint32_t sampleBytes)
    {
        const auto bytes = uint32_t(sizeof(Chunk)) + sampleBytes;
        uint32_t index = 0;
        const int32_t filled = spa_ringbuffer_get_write_index(&ring, &index);
        if (filled < 0 || uint32_t(filled) + bytes > kRingBytes)
            return false;
        spa_ringbuffer_write_data(&ring, ringData.data(), kRingBytes, index & (kRingBytes - 1), &chunk,
                                  sizeof(Chunk));
        if (sampleBytes > 0) {
            spa_ringbuffer_write_data(&ring, ringData.data(), kRingBytes,
                                      (index + uint32_t(sizeof(Chunk))) & (kRingBytes - 1), samples,
                                      sampleBytes);
        }
        spa_ringbuffer_write_update(&ring, int32_t(index + bytes));
        return true;
    }

    // The realtime thread: one cycle of the node's input, interleaved into the ring. A cycle the
    // loop thread has not made room for is dropped.
    void process(spa_io_position *position)
    {
        const size_t count = ports.size();
        const qint64 frames = position != nullptr ? qint64(position->clock.duration) : 0;
        if (frames <= 0 || count == 0 || size_t(frames) * count > scratch.size())
            return;
        const uint64_t at = position->clock.position;
        g_lastCycleAt.store(at, std::memory_order_relaxed);
        g_lastCycleFrames.store(uint64_t(frames), std::memory_order_relaxed);
        // Tests: as if the server had left the node out (the buffers still taken, as the server
        // would not have offered them).
        if (leftOutForTesting(at)) {
            for (void *port : ports)
                pw_filter_get_dsp_buffer(port, uint32_t(frames));
            return;
        }
        // A cycle or a few that the graph ran without this node while it was in the graph: the
        // server left it out (it does so now and then as the node's links change on a busy
        // machine), and the streams' audio of those cycles never reaches it. A stream that starts
        // joins the node a few cycles later, while the graph stood still: no cycle left out. The
        // loop thread takes those cycles from the monitor's record. (Another driver's position
        // may lie close to the last one's: that is a move, not a cycle left out.)
        const uint64_t rateDenominator = std::max<uint64_t>(position->clock.rate.denom, 1);
        const auto graphRate = uint32_t(position->clock.rate.denom);
        if (position->clock.id == lastDriver &&
            leftOutBetween(lastPosition, lastDuration, lastNsec, *position)) {
            const uint64_t next = lastPosition + lastDuration;
            Chunk gap;
            gap.kind = Chunk::leftOut;
            gap.frames = uint32_t(at - next);
            gap.position = next;
            gap.driver = position->clock.id;
            gap.nsec = position->clock.nsec - (at - next) * SPA_NSEC_PER_SEC / rateDenominator;
            gap.rate = graphRate;
            if (!push(gap, nullptr, 0))
                overruns.fetch_add(1, std::memory_order_relaxed);
        }
        lastPosition = at;
        lastDuration = uint64_t(frames);
        lastNsec = position->clock.nsec;
        lastDriver = position->clock.id;
        for (size_t i = 0; i < count; ++i) {
            const auto *samples =
                static_cast<const float *>(pw_filter_get_dsp_buffer(ports[i], uint32_t(frames)));
            for (qint64 f = 0; f < frames; ++f)
                scratch[size_t(f) * count + i] = samples != nullptr ? samples[f] : 0.0f;
        }
        Chunk chunk;
        chunk.frames = uint32_t(frames);
        chunk.position = at;
        chunk.nsec = position->clock.nsec;
        chunk.rate = graphRate;
        chunk.driver = position->clock.id;
        if (!push(chunk, scratch.data(), uint32_t(size_t(frames) * count * sizeof(float))))
            overruns.fetch_add(1, std::memory_order_relaxed);
        pw_loop_signal_event(pw_thread_loop_get_loop(loop), arrived);
    }

    // The monitor node's processing thread: the output's monitor into the store, by the graph's
    // position of the cycle whose audio it carries.
    // - Where the output device drives the graph, what it took in during a cycle reaches its
    //   monitor's links in the graph's next cycle: a cycle that follows one of the same length
    //   under the same driver is stored at the position of the one before it. That holds also
    //   where the server left this node out of the cycles between (often it leaves both nodes out
    //   of the same cycle): the device's monitor carries its last cycle still.
    // - Where another device drives the graph (the output follows it, as where a microphone and
    //   the speakers are processed together), the output runs before this node in the same cycle,
    //   and its monitor carries that very cycle.
    void monitorProcess(spa_io_position *position)
    {
        const size_t count = monitorPorts.size();
        const uint64_t frames = position != nullptr ? position->clock.duration : 0;
        if (frames == 0 || count == 0 || !store || count > 64)
            return;
        // Every port's buffer is taken each cycle: one left queued holds the port's later ones back.
        const float *channelData[64];
        for (size_t i = 0; i < count; ++i)
            channelData[i] =
                static_cast<const float *>(pw_filter_get_dsp_buffer(monitorPorts[i], uint32_t(frames)));
        const uint64_t at = position->clock.position;
        if (g_leaveMonitorOut.load(std::memory_order_relaxed) && leftOutForTesting(at))
            return;
        const quint32 sink = sinkNode.load(std::memory_order_relaxed);
        const quint32 driver = position->clock.id;
        bool stored = false;
        if (driver != sink && sink != SPA_ID_INVALID) {
            store->write(monitorKey(driver, at), channelData, frames);
            stored = true;
        } else if (driver == sink && monitorLastDriver == sink && frames == monitorLastDuration &&
                   (at == monitorLastAt + frames ||
                    (leftOutBetween(monitorLastAt, monitorLastDuration, monitorLastNsec, *position) &&
                     (at - monitorLastAt) % frames == 0))) {
            // Not where the cycles between were of another length, or the graph stood still.
            store->write(monitorKey(driver, at - frames), channelData, frames);
            stored = true;
        }
        if (stored && waitingForMonitor.exchange(false, std::memory_order_acq_rel))
            pw_loop_signal_event(pw_thread_loop_get_loop(loop), arrived);
        monitorLastAt = at;
        monitorLastDuration = frames;
        monitorLastNsec = position->clock.nsec;
        monitorLastDriver = driver;
    }

    // The loop thread: what a cycle the node was left out of carried (into `filled`), when the
    // monitor has it and none of the program's own sounds can be in it; wait while the monitor may
    // still record it. Not recorded: the monitor lacks some of it (maybe not all).
    enum class Fill { filled, wait, notRecorded, late, ownSound };
    Fill fill(const Chunk &gap)
    {
        const size_t count = channels.size();
        if (!store)
            return Fill::notRecorded;
        if (store->end() < gap.storeKey() + gap.frames)
            return Fill::wait;
        const auto began = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(gap.nsec));
        if (request.ownClients && request.ownClients->soundedWithin(kOwnSoundTail, began))
            return Fill::ownSound;
        filled.resize(size_t(gap.frames) * count);
        if (!store->read(gap.storeKey(), gap.frames, filled.data()))
            return Fill::notRecorded;
        return Fill::filled;
    }

    [[nodiscard]] static QString whyLost(Fill outcome)
    {
        switch (outcome) {
        case Fill::ownSound:
            return QStringLiteral("the output's monitor may carry one of this program's own sounds there");
        case Fill::late:
            return QStringLiteral("the output's monitor did not record it in time");
        default:
            return QStringLiteral("the output's monitor did not record it");
        }
    }

    // Loop thread: what the realtime thread put in the ring, handed on in order. While no cycle
    // left out waits for the monitor, a cycle goes on at once from the one buffer kept for it;
    // behind such a wait, cycles queue.
    void drain()
    {
        const size_t count = ports.size();
        if (count == 0)
            return;
        uint32_t index = 0;
        int32_t available = spa_ringbuffer_get_read_index(&ring, &index);
        while (available >= int32_t(sizeof(Chunk))) {
            Chunk chunk;
            spa_ringbuffer_read_data(&ring, ringData.data(), kRingBytes, index & (kRingBytes - 1), &chunk,
                                     sizeof(Chunk));
            const uint32_t sampleBytes =
                chunk.kind == Chunk::cycle ? uint32_t(chunk.frames * count * sizeof(float)) : 0;
            const bool direct = pending.empty() && chunk.kind == Chunk::cycle;
            std::vector<float> &samples = direct ? drained : pending.emplace_back(Pending{chunk, {}}).samples;
            samples.resize(sampleBytes / sizeof(float));
            if (sampleBytes > 0) {
                spa_ringbuffer_read_data(&ring, ringData.data(), kRingBytes,
                                         (index + uint32_t(sizeof(Chunk))) & (kRingBytes - 1), samples.data(),
                                         sampleBytes);
            }
            const uint32_t bytes = uint32_t(sizeof(Chunk)) + sampleBytes;
            index += bytes;
            available -= int32_t(bytes);
            spa_ringbuffer_read_update(&ring, int32_t(index));
            if (direct && output)
                output(drained.data(), qint64(chunk.frames), std::max<quint32>(chunk.rate, 1));
        }
        if (const int lost = overruns.exchange(0, std::memory_order_relaxed); lost > 0) {
            qCWarning(Log::audio).noquote()
                << QStringLiteral(
                       "[Meeting] %1 cycles of the playback streams were lost: this program did not keep up")
                       .arg(lost);
        }
        handOnPending();
    }

    // Loop thread: the queued chunks, in order, up to a cycle left out whose record the monitor
    // may still make.
    void handOnPending()
    {
        while (!pending.empty()) {
            const Pending &front = pending.front();
            const quint32 chunkRate = std::max<quint32>(front.chunk.rate, 1);
            if (front.chunk.kind == Chunk::cycle) {
                if (output)
                    output(front.samples.data(), qint64(front.chunk.frames), chunkRate);
                pending.pop_front();
                continue;
            }
            Fill outcome = fill(front.chunk);
            if (outcome == Fill::wait) {
                if (pending.size() <= kFillWaitCycles) {
                    waitingForMonitor.store(true, std::memory_order_release);
                    // It may have recorded the cycle meanwhile, before it could see the wait.
                    if (store->end() < front.chunk.storeKey() + front.chunk.frames)
                        return;
                    continue;
                }
                outcome = Fill::late;
            }
            handOnGap(front.chunk, outcome);
            pending.pop_front();
        }
    }

    // Loop thread: a stretch the node was left out of, from the monitor's record where that has
    // it. Where the server left the monitor's node out too, of the cycle before the one the tap's
    // node missed or of the first of several, or it has not got to the end of it in time, the
    // monitor lacks part of it: what it has is still handed on, in order, and the rest is lost.
    void handOnGap(const Chunk &gap, Fill outcome)
    {
        const quint32 rate = std::max<quint32>(gap.rate, 1);
        if (outcome == Fill::filled) {
            handOnFilled(gap.frames, rate, 0);
            return;
        }
        if ((outcome != Fill::notRecorded && outcome != Fill::late) || !store) {
            lose(gap.frames, rate, outcome);
            return;
        }
        filled.resize(size_t(gap.frames) * channels.size());
        const uint64_t end = gap.storeKey() + gap.frames;
        for (uint64_t at = gap.storeKey(); at < end;) {
            const bool recorded = store->has(at);
            uint64_t run = 1;
            while (at + run < end && store->has(at + run) == recorded)
                ++run;
            const size_t offset = size_t(at - gap.storeKey()) * channels.size();
            if (recorded && store->read(at, run, filled.data() + offset))
                handOnFilled(run, rate, offset);
            else
                lose(run, rate, outcome);
            at += run;
        }
    }

    void handOnFilled(uint64_t frames, quint32 rate, size_t offset)
    {
        g_framesFilledIn.fetch_add(qint64(frames), std::memory_order_relaxed);
        qCDebug(Log::audio).noquote()
            << QStringLiteral("[Meeting] PipeWire left the meeting audio's node out of %1 ms of the "
                              "playback streams: taken from the output's monitor")
                   .arg(frames * 1000 / rate);
        if (output)
            output(filled.data() + offset, qint64(frames), rate);
    }

    static void lose(uint64_t frames, quint32 rate, Fill why)
    {
        g_framesLeftOut.fetch_add(qint64(frames), std::memory_order_relaxed);
        qCWarning(Log::audio).noquote()
            << QStringLiteral("[Meeting] PipeWire left the meeting audio's node out of %1 ms of the "
                              "playback streams: that audio is lost (%2)")
                   .arg(frames * 1000 / rate)
                   .arg(whyLost(why));
    }

    // Loop thread, while open() sets up: the monitor's node, on a connection of its own. Without
    // it, a cycle the tap's node is left out of is lost, as it would be anyway.
    void openMonitor(const QByteArray &description)
    {
        monitorContext = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
        if (monitorContext != nullptr)
            monitorCore = pw_context_connect(monitorContext, nullptr, 0);
        if (monitorCore == nullptr) {
            qCDebug(Log::audio) << "[Meeting] PipeWire: no connection for the output's monitor";
            return;
        }
        pw_properties *properties =
            pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_NODE_NAME,
                              "daloro-meeting-audio-monitor", PW_KEY_NODE_DESCRIPTION,
                              description.constData(), PW_KEY_NODE_PASSIVE, "true", PW_KEY_NODE_AUTOCONNECT,
                              "false", PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
        pw_properties_setf(properties, PW_KEY_NODE_LATENCY, "%lld/%u",
                           static_cast<long long>(request.quantum), request.rate);
        monitorFilter = pw_filter_new(monitorCore, "daloro-meeting-audio-monitor", properties);
        if (monitorFilter == nullptr)
            return;
        static const pw_filter_events events = [] {
            pw_filter_events e{};
            e.version = PW_VERSION_FILTER_EVENTS;
            e.state_changed = [](void *data, pw_filter_state, pw_filter_state now, const char *error) {
                auto *self = static_cast<State *>(data);
                if (now == PW_FILTER_STATE_ERROR) {
                    qCDebug(Log::audio).noquote()
                        << QStringLiteral("[Meeting] PipeWire's monitor node failed: %1")
                               .arg(outsideLine(error));
                } else if (now == PW_FILTER_STATE_PAUSED || now == PW_FILTER_STATE_STREAMING) {
                    self->linkMonitor();
                }
            };
            e.process = [](void *data, spa_io_position *position) {
                static_cast<State *>(data)->monitorProcess(position);
            };
            return e;
        }();
        pw_filter_add_listener(monitorFilter, &monitorFilterListener, &events, this);
        for (const QByteArray &channel : channels) {
            const QByteArray name = "monitor_" + channel;
            pw_properties *portProperties =
                pw_properties_new(PW_KEY_FORMAT_DSP, "32 bit float mono audio", PW_KEY_PORT_NAME,
                                  name.constData(), PW_KEY_AUDIO_CHANNEL, channel.constData(), nullptr);
            void *port = pw_filter_add_port(monitorFilter, PW_DIRECTION_INPUT,
                                            PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0, portProperties, nullptr, 0);
            if (port == nullptr)
                return;
            monitorPorts.push_back(port);
        }
        store = std::make_unique<MonitorStore>(channels.size());
        if (pw_filter_connect(monitorFilter, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0) < 0)
            qCDebug(Log::audio) << "[Meeting] PipeWire: couldn't connect the output's monitor node";
    }

    void global(quint32 id, const char *type, const spa_dict *props)
    {
        if (props == nullptr)
            return;
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
            const char *serial = spa_dict_lookup(props, PW_KEY_OBJECT_SERIAL);
            if (serial == nullptr)
                return;
            const quint64 value = QByteArray(serial).toULongLong();
            nodeSerials[id] = value;
            const char *mediaClass = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
            const char *client = spa_dict_lookup(props, PW_KEY_CLIENT_ID);
            if (mediaClass != nullptr && std::strcmp(mediaClass, "Stream/Output/Audio") == 0 &&
                client != nullptr)
                playbackClients[id] = QByteArray(client).toUInt();
            const char *name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
            if (value == request.sinkSerial && name != nullptr &&
                QString::fromUtf8(name) == request.sinkName) {
                sinkSeen = true;
                sinkNode.store(id, std::memory_order_relaxed);
            }
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
            const char *node = spa_dict_lookup(props, PW_KEY_NODE_ID);
            const char *direction = spa_dict_lookup(props, PW_KEY_PORT_DIRECTION);
            if (node == nullptr || direction == nullptr)
                return;
            Port port;
            port.node = QByteArray(node).toUInt();
            port.output = std::strcmp(direction, "out") == 0;
            const char *format = spa_dict_lookup(props, PW_KEY_FORMAT_DSP);
            port.dsp = format != nullptr && std::strstr(format, "float") != nullptr &&
                       std::strstr(format, "audio") != nullptr;
            const char *index = spa_dict_lookup(props, PW_KEY_PORT_ID);
            port.index = index != nullptr ? QByteArray(index).toUInt() : 0;
            const char *channel = spa_dict_lookup(props, PW_KEY_AUDIO_CHANNEL);
            port.channel = channel != nullptr ? QByteArray(channel) : QByteArray();
            const char *monitor = spa_dict_lookup(props, PW_KEY_PORT_MONITOR);
            port.monitor = monitor != nullptr && std::strcmp(monitor, "true") == 0;
            knownPorts[id] = std::move(port);
            checkReady();
            relink();
            linkMonitor();
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0) {
            if (const char *serial = spa_dict_lookup(props, PW_KEY_OBJECT_SERIAL))
                clientSerials[id] = QByteArray(serial).toULongLong();
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0) {
            const char *from = spa_dict_lookup(props, PW_KEY_LINK_OUTPUT_NODE);
            const char *to = spa_dict_lookup(props, PW_KEY_LINK_INPUT_NODE);
            if (from != nullptr && to != nullptr) {
                graphLinks[id] = {QByteArray(from).toUInt(), QByteArray(to).toUInt()};
                linkedToOutput(QByteArray(from).toUInt(), QByteArray(to).toUInt());
            }
        }
    }

    // The server linked a node to another: a playback stream of another program that it linked
    // to the output device is followed at once, on this thread, without waiting for the main
    // thread to hear of it through pipewire-pulse. One of the program's own is never followed,
    // nor one whose connection is not known yet.
    void linkedToOutput(quint32 from, quint32 to)
    {
        if (!settled || failed)
            return;
        const auto sink = nodeSerials.find(to);
        const auto stream = playbackClients.find(from);
        if (sink == nodeSerials.end() || sink->second != request.sinkSerial ||
            stream == playbackClients.end())
            return;
        const auto serial = nodeSerials.find(from);
        // Followed already (it may come back from another device), or to be judged here.
        if (serial != nodeSerials.end() && followed.contains(quint32(serial->second))) {
            relink();
            return;
        }
        if (!request.ownClients)
            return;
        const auto client = clientSerials.find(stream->second);
        if (client == clientSerials.end() || request.ownClients->contains(quint32(client->second)))
            return;
        if (serial != nodeSerials.end() && followed.insert(quint32(serial->second)).second)
            relink();
    }

    void globalRemoved(quint32 id)
    {
        // A stream the server no longer links to the output device (moved to another, say) is
        // unlinked from the node at once, on this thread: the meeting audio does not carry a
        // device it does not listen to, nor does the node tie that device into this one's graph
        // until the main thread hears of the move. It stays followed, and comes back with a link.
        if (const auto link = graphLinks.find(id); link != graphLinks.end()) {
            const quint32 from = link->second.first;
            graphLinks.erase(link);
            const auto serial = nodeSerials.find(from);
            if (serial != nodeSerials.end() && followed.contains(quint32(serial->second)) &&
                !playsToOutput(from)) {
                dropLinks([stream = quint32(serial->second)](quint32, const Link &own) {
                    return own.serial == stream;
                });
            }
        }
        nodeSerials.erase(id);
        playbackClients.erase(id);
        clientSerials.erase(id);
        if (knownPorts.erase(id) > 0) {
            // The server took the port's links along.
            dropLinks([id](quint32 streamPort, const Link &) { return streamPort == id; });
            dropLinksIn(monitorLinks, [id](quint32 monitorPort, const Link &) { return monitorPort == id; });
        }
    }
};

PipeWireStreamTap::PipeWireStreamTap(std::shared_ptr<State> state)
    : m_state(std::move(state))
{}

QCoro::Task<Result<std::unique_ptr<PipeWireStreamTap>, QString>>
PipeWireStreamTap::open(Request request, Output output, Failure failure)
{
    std::call_once(pipeWireInit, [] { pw_init(nullptr, nullptr); });
    auto state = std::make_shared<State>();
    state->request = request;
    state->output = std::move(output);
    state->failure = std::move(failure);
    state->channels = channelNames(request.channels);
    spa_ringbuffer_init(&state->ring);
    // PipeWire's own limit on a cycle's frames (default.clock.quantum-limit).
    state->scratch.assign(size_t(8192) * state->channels.size(), 0.0f);
    state->opened.start();
    const QFuture<QString> opened = state->opened.future();
    std::unique_ptr<PipeWireStreamTap> tap(new PipeWireStreamTap(state));

    state->loop = pw_thread_loop_new("daloro-meeting", nullptr);
    if (state->loop == nullptr)
        co_return fail(QStringLiteral("couldn't make PipeWire's loop"));
    State *s = state.get();
    pw_thread_loop_lock(s->loop);
    s->context = pw_context_new(pw_thread_loop_get_loop(s->loop), nullptr, 0);
    if (s->context != nullptr)
        s->core = pw_context_connect(s->context, nullptr, 0);
    if (s->core == nullptr) {
        const int error = errno;
        pw_thread_loop_unlock(s->loop);
        co_return fail(QStringLiteral("PipeWire is not reachable: %1").arg(outsideLine(strerror(error))));
    }

    static const pw_core_events coreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.info = [](void *data, const pw_core_info *info) {
            auto *self = static_cast<State *>(data);
            const char *rate = info != nullptr && info->props != nullptr
                                   ? spa_dict_lookup(info->props, "default.clock.rate")
                                   : nullptr;
            if (rate != nullptr)
                self->graphRate = QByteArray(rate).toUInt();
        };
        e.done = [](void *data, uint32_t id, int seq) {
            auto *self = static_cast<State *>(data);
            if (id != PW_ID_CORE || seq != self->syncSeq)
                return;
            self->synced = true;
            self->checkReady();
            self->relink();
            self->linkMonitor();
        };
        e.error = [](void *data, uint32_t id, int, int res, const char *message) {
            auto *self = static_cast<State *>(data);
            // Errors on a link are the link's (its listener logs them). Only a broken connection
            // ends the tap: the server reports on the core, too, what it could not do for one
            // request ("unknown resource" for a message to an object it had just removed, as a
            // stream and its links go), and the node's own failure comes as its state.
            if (id != PW_ID_CORE)
                return;
            if (res != -EPIPE) {
                qCDebug(Log::audio).noquote()
                    << QStringLiteral("[Meeting] PipeWire: %1 (%2)")
                           .arg(outsideLine(message), outsideLine(spa_strerror(res)));
                return;
            }
            self->fail(QStringLiteral("PipeWire: %1 (%2)")
                           .arg(outsideLine(message), outsideLine(spa_strerror(res))));
        };
        return e;
    }();
    pw_core_add_listener(s->core, &s->coreListener, &coreEvents, s);

    s->registry = pw_core_get_registry(s->core, PW_VERSION_REGISTRY, 0);
    static const pw_registry_events registryEvents = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = [](void *data, uint32_t id, uint32_t, const char *type, uint32_t, const spa_dict *props) {
            static_cast<State *>(data)->global(id, type, props);
        };
        e.global_remove = [](void *data, uint32_t id) { static_cast<State *>(data)->globalRemoved(id); };
        return e;
    }();
    pw_registry_add_listener(s->registry, &s->registryListener, &registryEvents, s);

    const QByteArray description = request.description.toUtf8();
    pw_properties *properties = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_NODE_NAME,
        "daloro-meeting-audio", PW_KEY_NODE_DESCRIPTION, description.constData(), PW_KEY_NODE_PASSIVE, "true",
        PW_KEY_NODE_AUTOCONNECT, "false", PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
    pw_properties_setf(properties, PW_KEY_NODE_LATENCY, "%lld/%u", static_cast<long long>(request.quantum),
                       request.rate);
    s->filter = pw_filter_new(s->core, "daloro-meeting-audio", properties);
    if (s->filter == nullptr) {
        pw_thread_loop_unlock(s->loop);
        co_return fail(QStringLiteral("couldn't make PipeWire's capture node"));
    }
    static const pw_filter_events filterEvents = [] {
        pw_filter_events e{};
        e.version = PW_VERSION_FILTER_EVENTS;
        e.state_changed = [](void *data, pw_filter_state, pw_filter_state now, const char *error) {
            auto *self = static_cast<State *>(data);
            if (now == PW_FILTER_STATE_ERROR)
                self->fail(QStringLiteral("PipeWire's capture node failed: %1").arg(outsideLine(error)));
            else if (now == PW_FILTER_STATE_PAUSED || now == PW_FILTER_STATE_STREAMING)
                self->checkReady();
        };
        e.process = [](void *data, spa_io_position *position) {
            static_cast<State *>(data)->process(position);
        };
        return e;
    }();
    pw_filter_add_listener(s->filter, &s->filterListener, &filterEvents, s);
    for (const QByteArray &channel : s->channels) {
        const QByteArray name = "input_" + channel;
        pw_properties *portProperties =
            pw_properties_new(PW_KEY_FORMAT_DSP, "32 bit float mono audio", PW_KEY_PORT_NAME,
                              name.constData(), PW_KEY_AUDIO_CHANNEL, channel.constData(), nullptr);
        void *port = pw_filter_add_port(s->filter, PW_DIRECTION_INPUT, PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0,
                                        portProperties, nullptr, 0);
        if (port == nullptr) {
            pw_thread_loop_unlock(s->loop);
            co_return fail(QStringLiteral("couldn't make PipeWire's capture ports"));
        }
        s->ports.push_back(port);
    }
    s->arrived = pw_loop_add_event(
        pw_thread_loop_get_loop(s->loop), [](void *data, uint64_t) { static_cast<State *>(data)->drain(); },
        s);
    if (pw_filter_connect(s->filter, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0) < 0) {
        pw_thread_loop_unlock(s->loop);
        co_return fail(QStringLiteral("couldn't connect PipeWire's capture node"));
    }
    s->openMonitor(description);
    s->syncSeq = pw_core_sync(s->core, PW_ID_CORE, 0);
    s->timeout = pw_loop_add_timer(
        pw_thread_loop_get_loop(s->loop),
        [](void *data, uint64_t) {
            static_cast<State *>(data)->settle(
                QStringLiteral("PipeWire did not answer within %1 s").arg(kOpenTimeoutSeconds));
        },
        s);
    timespec due{kOpenTimeoutSeconds, 0};
    pw_loop_update_timer(pw_thread_loop_get_loop(s->loop), s->timeout, &due, nullptr, false);
    pw_thread_loop_unlock(s->loop);
    if (pw_thread_loop_start(s->loop) < 0)
        co_return fail(QStringLiteral("couldn't start PipeWire's loop"));

    const QString error = co_await opened;
    if (!error.isEmpty())
        co_return fail(error);
    pw_thread_loop_lock(s->loop);
    tap->m_rate = s->graphRate > 0 ? s->graphRate : 48000;
    pw_thread_loop_unlock(s->loop);
    co_return std::move(tap);
}

PipeWireStreamTap::~PipeWireStreamTap()
{
    State *s = m_state.get();
    if (s->loop == nullptr)
        return;
    pw_thread_loop_lock(s->loop);
    s->dropLinks([](quint32, const State::Link &) { return true; });
    State::dropLinksIn(s->monitorLinks, [](quint32, const State::Link &) { return true; });
    if (s->monitorFilter != nullptr) {
        spa_hook_remove(&s->monitorFilterListener);
        pw_filter_destroy(s->monitorFilter);
    }
    if (s->monitorCore != nullptr)
        pw_core_disconnect(s->monitorCore);
    if (s->timeout != nullptr)
        pw_loop_destroy_source(pw_thread_loop_get_loop(s->loop), std::exchange(s->timeout, nullptr));
    if (s->filter != nullptr) {
        spa_hook_remove(&s->filterListener);
        pw_filter_destroy(s->filter);
    }
    // The realtime thread signals no more once the node is gone.
    if (s->arrived != nullptr)
        pw_loop_destroy_source(pw_thread_loop_get_loop(s->loop), std::exchange(s->arrived, nullptr));
    if (s->registry != nullptr) {
        spa_hook_remove(&s->registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy *>(s->registry));
    }
    if (s->core != nullptr) {
        spa_hook_remove(&s->coreListener);
        pw_core_disconnect(s->core);
    }
    pw_thread_loop_unlock(s->loop);
    pw_thread_loop_stop(s->loop);
    if (s->monitorContext != nullptr)
        pw_context_destroy(s->monitorContext);
    if (s->context != nullptr)
        pw_context_destroy(s->context);
    pw_thread_loop_destroy(s->loop);
    s->settle(QStringLiteral("closed"));
}

qint64 PipeWireStreamTap::framesLeftOut()
{
    return g_framesLeftOut.load(std::memory_order_relaxed);
}

qint64 PipeWireStreamTap::framesFilledIn()
{
    return g_framesFilledIn.load(std::memory_order_relaxed);
}

qint64 PipeWireStreamTap::leaveOutForTesting(int cycles, bool monitorToo)
{
    // A few cycles on from the node's last: both nodes are yet to run them.
    const uint64_t frames = g_lastCycleFrames.load(std::memory_order_relaxed);
    g_leaveOutFrom.store(0, std::memory_order_relaxed);
    g_leaveMonitorOut.store(monitorToo, std::memory_order_relaxed);
    const uint64_t leftOut = uint64_t(std::max(cycles, 0)) * frames;
    g_leaveOutFrames.store(leftOut, std::memory_order_relaxed);
    g_leaveOutFrom.store(g_lastCycleAt.load(std::memory_order_relaxed) + 4 * frames,
                         std::memory_order_relaxed);
    return qint64(leftOut);
}

void PipeWireStreamTap::follow(quint32 serial)
{
    pw_thread_loop_lock(m_state->loop);
    if (m_state->followed.insert(serial).second)
        m_state->relink();
    pw_thread_loop_unlock(m_state->loop);
}

void PipeWireStreamTap::unfollow(quint32 serial)
{
    pw_thread_loop_lock(m_state->loop);
    if (m_state->followed.erase(serial) > 0)
        m_state->dropLinks([serial](quint32, const State::Link &link) { return link.serial == serial; });
    pw_thread_loop_unlock(m_state->loop);
}

} // namespace daloro

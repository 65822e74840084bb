/*
 * Plays a generated sine tone, or silence, into a PulseAudio sink over a connection with its own
 * loop thread. The constructor connects the context, then the stream, waiting for each to become
 * ready or fail. From there the server's requests drive writeTone() on the loop thread, which
 * keeps its position in the Feed. Once that thread runs, calls from outside take the loop lock and
 * sleep in awaitUnderLock() until a callback signals. stop() takes down stream, list entry and
 * context in that order; the destructor then ends the thread.
 */
#include "ToneClient.h"

#include "platform/OwnPlaybackClients.h"

#include <pulse/context.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace daloro::test {

// What the writes carry from one request to the next. The constructor sets the tone before the
// loop thread starts; after that writeTone() alone uses these fields, except startedAt, which
// started() reads without the lock and which is therefore atomic.
struct ToneClient::Feed
{
    Tone tone;
    double phase = 0;
    qint64 written = 0;
    std::vector<float> samples;
    // steady_clock's count at the first write; 0 before.
    std::atomic<std::chrono::steady_clock::rep> startedAt{0};
};

namespace {

constexpr auto kToneClientWait = std::chrono::seconds(10);

// Loop thread: wakes whoever waits in awaitUnderLock() to look again.
void wakeWaiter(pa_threaded_mainloop *loop)
{
    pa_threaded_mainloop_signal(loop, 0);
}
void contextChanged(pa_context *, void *loop)
{
    wakeWaiter(static_cast<pa_threaded_mainloop *>(loop));
}
void streamChanged(pa_stream *, void *loop)
{
    wakeWaiter(static_cast<pa_threaded_mainloop *>(loop));
}
void streamDone(pa_stream *, int, void *loop)
{
    wakeWaiter(static_cast<pa_threaded_mainloop *>(loop));
}

// Waits under the loop lock (held by the caller) until `done` holds, woken by the callbacks above
// as the server answers; the bound (real time, an upper bound only) is a timer on the same loop.
bool awaitUnderLock(pa_threaded_mainloop *loop, const std::function<bool()> &done)
{
    // Lives on this call's stack while the timer holds a pointer to it, so the timer must be freed
    // before returning.
    struct Bound
    {
        pa_threaded_mainloop *loop;
        bool passed = false;
    } bound{loop};
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop);
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(std::chrono::microseconds(kToneClientWait).count()));
    pa_time_event *timer = api->time_new(
        api, &when,
        [](pa_mainloop_api *, pa_time_event *, const timeval *, void *data) {
            auto *passed = static_cast<Bound *>(data);
            passed->passed = true;
            wakeWaiter(passed->loop);
        },
        &bound);
    bool held = true;
    // The condition is tested before the bound, so an answer that comes together with the timeout
    // still counts. Any signal on this loop ends a wait, whatever it was for, hence the repeated
    // test.
    while (!done()) {
        if (bound.passed) {
            held = false;
            break;
        }
        // Gives up the lock while asleep and holds it again on return; otherwise the loop thread
        // could not run the callbacks that signal.
        pa_threaded_mainloop_wait(loop);
    }
    api->time_free(timer);
    return held;
}

// Loop thread: as much of the tone as the server asks for, phase carried on.
void writeTone(pa_stream *stream, size_t bytes, void *data)
{
    auto *feed = static_cast<ToneClient::Feed *>(data);
    const ToneClient::Tone &tone = feed->tone;
    // A stereo float frame is 8 bytes, so a request for 96000 bytes is 12000 frames; a remainder
    // smaller than one frame is dropped.
    size_t frames = bytes / (sizeof(float) * size_t(tone.channels));
    if (tone.frames > 0)
        frames = size_t(std::min<qint64>(qint64(frames), tone.frames - feed->written));
    // Also the way out once a limited tone is fully written, which keeps the drain below from
    // being requested twice.
    if (frames == 0)
        return;
    if (feed->written == 0)
        feed->startedAt = std::chrono::steady_clock::now().time_since_epoch().count();
    feed->written += qint64(frames);
    feed->samples.resize(frames * size_t(tone.channels));
    const double step = 2 * std::numbers::pi * tone.frequency / tone.rate;
    for (size_t i = 0; i < frames; ++i) {
        const auto value = tone.silent ? 0.0f : float(tone.amplitude * std::sin(feed->phase));
        feed->phase = std::fmod(feed->phase + step, 2 * std::numbers::pi);
        for (int c = 0; c < tone.channels; ++c)
            feed->samples[i * size_t(tone.channels) + size_t(c)] = value;
    }
    // With no free callback PulseAudio copies the samples, so the next write can reuse the vector.
    pa_stream_write(stream, feed->samples.data(), feed->samples.size() * sizeof(float), nullptr, 0,
                    PA_SEEK_RELATIVE);
    if (tone.frames > 0 && feed->written == tone.frames) {
        // Runs once the server has played out what is buffered; disconnecting right after the last
        // write would cut off the tone's end.
        const auto played = [](pa_stream *drained, int, void *) { pa_stream_disconnect(drained); };
        if (pa_operation *drain = pa_stream_drain(stream, played, nullptr))
            pa_operation_unref(drain);
    }
}

} // namespace

ToneClient::ToneClient(Tone tone, OwnPlaybackClients *registerIn)
{
    m_feed = std::make_shared<Feed>();
    m_feed->tone = tone;
    m_loop = pa_threaded_mainloop_new();
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Tone player");
    pa_context_set_state_callback(m_context, &contextChanged, m_loop);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(m_loop) < 0)
        return;
    pa_threaded_mainloop_lock(m_loop);
    const bool connected = awaitUnderLock(m_loop, [&] {
        const auto state = pa_context_get_state(m_context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    // The wait also ends when the context fails, so READY is checked again. Returning here leaves
    // m_ready false and the cleanup to the destructor.
    if (!connected || pa_context_get_state(m_context) != PA_CONTEXT_READY) {
        pa_threaded_mainloop_unlock(m_loop);
        return;
    }
    m_client = pa_context_get_index(m_context);
    // As the program's own players do: in the list before there is a stream.
    if (registerIn != nullptr) {
        // The list is kept as a plain pointer until stop(), so it must live at least that long.
        registerIn->add(m_client);
        m_registeredIn = registerIn;
    }
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, uint32_t(tone.rate), uint8_t(tone.channels)};
    m_stream = pa_stream_new(m_context, "Tone", &spec, nullptr);
    pa_stream_set_write_callback(m_stream, &writeTone, m_feed.get());
    pa_stream_set_state_callback(m_stream, &streamChanged, m_loop);
    // A buffer long enough that a busy machine never lets it run dry (a gap would be the tone's
    // own); a pause takes effect at once all the same.
    pa_buffer_attr attributes{};
    attributes.maxlength = uint32_t(-1);
    // 250000 µs at 48000 Hz in stereo float is 0.25 × 384000 = 96000 bytes.
    attributes.tlength = uint32_t(pa_usec_to_bytes(250000, &spec));
    attributes.prebuf = uint32_t(-1);
    attributes.minreq = uint32_t(-1);
    attributes.fragsize = uint32_t(-1);
    const QByteArray sink = tone.sink.toUtf8();
    const int streamConnected = tone.lowLatency
                                    ? pa_stream_connect_playback(m_stream, sink.constData(), &attributes,
                                                                 PA_STREAM_ADJUST_LATENCY, nullptr, nullptr)
                                    : pa_stream_connect_playback(m_stream, sink.constData(), nullptr,
                                                                 pa_stream_flags_t(0), nullptr, nullptr);
    if (streamConnected == 0) {
        const bool ready = awaitUnderLock(m_loop, [&] {
            const auto state = pa_stream_get_state(m_stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        if (ready && pa_stream_get_state(m_stream) == PA_STREAM_READY) {
            m_index = pa_stream_get_index(m_stream);
            m_ready = true;
        }
    }
    pa_threaded_mainloop_unlock(m_loop);
}

ToneClient::~ToneClient()
{
    // Comes first because it still needs the loop and its lock, while ending the thread requires
    // the lock to be free. m_feed, which the stream only points to, is released after this body,
    // when the loop thread is gone.
    stop();
    if (m_loop != nullptr) {
        pa_threaded_mainloop_stop(m_loop);
        if (m_context != nullptr)
            pa_context_unref(m_context);
        pa_threaded_mainloop_free(m_loop);
    }
}

std::optional<std::chrono::steady_clock::time_point> ToneClient::started() const
{
    const auto count = m_feed->startedAt.load();
    if (count == 0)
        return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(count));
}

bool ToneClient::cork(bool paused)
{
    if (!m_ready)
        return false;
    pa_threaded_mainloop_lock(m_loop);
    pa_operation *operation = pa_stream_cork(m_stream, paused ? 1 : 0, &streamDone, m_loop);
    const bool done = operation != nullptr && awaitUnderLock(m_loop, [&] {
                          return pa_operation_get_state(operation) != PA_OPERATION_RUNNING;
                      });
    // Only now, as the condition above reads the operation until the wait is over.
    if (operation != nullptr)
        pa_operation_unref(operation);
    pa_threaded_mainloop_unlock(m_loop);
    return done;
}

void ToneClient::stop()
{
    if (m_loop == nullptr)
        return;
    pa_threaded_mainloop_lock(m_loop);
    if (m_stream != nullptr) {
        // Callbacks go first, so that taking the stream down triggers no further write or state
        // signal.
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_registeredIn != nullptr)
        m_registeredIn->remove(m_client);
    // Cleared so that a second stop(), such as the destructor's, does not remove the client again.
    m_registeredIn = nullptr;
    if (m_context != nullptr && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
        pa_context_disconnect(m_context);
    m_ready = false;
    pa_threaded_mainloop_unlock(m_loop);
}

} // namespace daloro::test

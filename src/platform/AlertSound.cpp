#include "platform/AlertSound.h"

#include "core/Log.h"
#include "platform/PulseBuffer.h"
#include "platform/PulseContext.h"

#include <QFutureWatcher>
#include <QPointer>

#include <pulse/def.h>
#include <pulse/error.h>
#include <pulse/sample.h>
#include <pulse/stream.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace daloro {

// What the loop thread's callbacks reach through their user data; touched under the loop lock only.
// Settled once: the chime drained out (no error) or why it could not be played.
struct AlertSound::Playback : PulseOutcome
{
};

namespace {

// Each tone rises over a few milliseconds (no click) and fades out exponentially, so the chime
// reads as two soft strikes rather than two beeps.
constexpr double kAttackSeconds = 0.004;
constexpr double kDecayPerSecond = 30.0;

std::vector<qint16> makeChime()
{
    const int total = int(AlertSound::kSampleRate * AlertSound::kLength.count() / 1000);
    const int half = total / 2;
    std::vector<qint16> samples(size_t(total), 0);
    for (int i = 0; i < total; ++i) {
        const bool second = i >= half;
        const double t = double(second ? i - half : i) / AlertSound::kSampleRate;
        const double frequency = second ? AlertSound::kSecondTone : AlertSound::kFirstTone;
        const double attack = std::min(1.0, t / kAttackSeconds);
        // Scaled so that the top of the envelope, at the end of the attack, is 1.
        const double envelope = attack * std::exp(-kDecayPerSecond * (t - kAttackSeconds));
        // The last millisecond of each tone fades to zero, so the step between them does not click.
        const int left = (second ? total : half) - i;
        const double release = std::min(1.0, double(left) / (AlertSound::kSampleRate / 1000.0));
        const double value =
            AlertSound::kPeak * envelope * release * std::sin(2.0 * std::numbers::pi * frequency * t);
        samples[size_t(i)] = qint16(std::lround(value * 32767.0));
    }
    return samples;
}

} // namespace

AlertSound::AlertSound(std::shared_ptr<Clock> clock, std::shared_ptr<OwnPlaybackClients> ownClients,
                       QObject *parent)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_ownClients(std::move(ownClients))
{}

AlertSound::~AlertSound()
{
    closeStream();
}

const std::vector<qint16> &AlertSound::chime()
{
    static const std::vector<qint16> samples = makeChime();
    return samples;
}

bool AlertSound::play()
{
    if (m_busy)
        return false;
    m_busy = true;
    m_playing = run();
    return true;
}

QCoro::Task<void> AlertSound::run()
{
    QPointer<AlertSound> self(this);
    if (!m_context || !m_context->isReady()) {
        m_context = std::make_unique<PulseContext>(m_ownClients);
        const auto connected = co_await m_context->connect();
        if (!self)
            co_return;
        if (!connected) {
            qCWarning(Log::audio).noquote() << "Alert sound: connect to sound server failed:"
                                            << PulseContext::describe(connected.error());
            m_context.reset();
            end(connected.error());
            co_return;
        }
    }

    const pa_sample_spec spec{PA_SAMPLE_S16NE, uint32_t(kSampleRate), 1};
    auto playback = std::make_shared<Playback>();
    const QFuture<void> done = playback->future();
    m_playback = playback;
    {
        PulseContext::Lock lock(*m_context);
        m_stream = pa_stream_new(m_context->handle(), "Alert", &spec, nullptr);
        if (m_stream == nullptr) {
            playback->settle(pa_context_errno(m_context->handle()));
        } else {
            pa_stream_set_state_callback(m_stream, &AlertSound::onState, playback.get());
            // Before the stream can reach the output: a whole-output recording drops from here on.
            m_mark = std::make_unique<OwnPlaybackClients::Playing>(m_ownClients);
            const pa_buffer_attr attributes = wholeSoundBuffer(uint32_t(chime().size() * sizeof(qint16)));
            if (pa_stream_connect_playback(m_stream, nullptr, &attributes, pa_stream_flags_t(0), nullptr,
                                           nullptr) < 0)
                playback->settle(pa_context_errno(m_context->handle()));
        }
    }
    QFutureWatcher<void> watcher;
    watcher.setFuture(done);
    const auto clock = m_clock;
    const Clock::Duration deadline = clock->now() + kPlayLimit;
    auto waiting = waitForSignal(*clock, deadline, &watcher, &QFutureWatcher<void>::finished);
    co_await std::move(waiting);
    // The outcome is read from `playback`: this object may be gone.
    if (!self || m_playback != playback)
        co_return;
    bool timedOut = false;
    {
        PulseContext::Lock lock(*m_context);
        timedOut = !playback->settled;
    }
    closeStream();
    const int error = timedOut ? int(PA_ERR_TIMEOUT) : playback->error;
    if (error != PA_OK) {
        qCWarning(Log::audio).noquote() << "Alert sound: playback failed:" << PulseContext::describe(error);
        // The connection may be what broke (its loss reaches this thread later than the stream's
        // failure): the next play connects anew.
        m_context.reset();
    }
    end(error);
}

void AlertSound::end(int error)
{
    m_busy = false;
    Q_EMIT finished(error);
}

void AlertSound::closeStream()
{
    if (m_context && (m_stream != nullptr || m_playback)) {
        PulseContext::Lock lock(*m_context);
        if (m_stream != nullptr) {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
        m_mark.reset();
        if (m_playback)
            m_playback->settle(PA_ERR_KILLED);
    }
    m_stream = nullptr;
    m_mark.reset();
    m_playback.reset();
}

// Loop thread, loop lock held. Once the stream is ready the whole chime is written in one go (it
// is far below the server's buffer) and drained; the drain's answer settles the play.
void AlertSound::onState(pa_stream *stream, void *data)
{
    auto *playback = static_cast<Playback *>(data);
    pa_context *context = pa_stream_get_context(stream);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY: {
        const auto &samples = chime();
        if (pa_stream_write(stream, samples.data(), samples.size() * sizeof(qint16), nullptr, 0,
                            PA_SEEK_RELATIVE) < 0) {
            playback->settle(pa_context_errno(context));
            break;
        }
        pa_operation *drain = pa_stream_drain(
            stream,
            [](pa_stream *s, int success, void *user) {
                auto *drained = static_cast<Playback *>(user);
                drained->settle(success != 0 ? PA_OK : pa_context_errno(pa_stream_get_context(s)));
            },
            playback);
        if (drain == nullptr)
            playback->settle(pa_context_errno(context));
        else
            pa_operation_unref(drain);
        break;
    }
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED: {
        const int error = pa_context_errno(context);
        playback->settle(error == PA_OK ? PA_ERR_CONNECTIONTERMINATED : error);
        break;
    }
    default:
        break;
    }
}

} // namespace daloro

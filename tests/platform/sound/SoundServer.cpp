/*
 * Drives a private sound server for the test cases by running command-line tools and parsing their
 * text output, and measures the audio that comes back. A case's modules, tone players and
 * fifo-writing threads are kept in the fixture's lists as they start, and TearDown works through
 * those lists in a fixed order so that nothing carries over into the next case. Captured audio
 * takes another path: a Recorder's handler converts each buffer and appends it to state shared
 * under a lock, from which the waiting and snapshot methods copy. The tone functions at the end
 * are plain arithmetic on such copies, turning samples into frequency, level and phase.
 */
#include "SoundServer.h"

#include "platform/PipeWireStreamTap.h"
#include "platform/PulseContext.h"
#include "platform/PulseRecordStream.h"
#include "support/Wait.h"

#include <QFile>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace daloro::test {

namespace {

// Bounds every wait for a child process here, so that a tool that hangs fails the case instead of
// blocking the run.
constexpr int kProcessTimeoutMs = 20000;

// A port of 127.0.0.1 free now: the one the kernel hands a socket bound to port 0, free again
// once that socket is closed (another process could take it meanwhile: the server then refuses
// the module and the case fails, visibly). 0 when there is none.
quint16 freeLoopbackPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    // getsockname overwrites the address with the port the kernel chose, in network byte order. If
    // either call fails, port stays 0 and the socket is still closed.
    if (::bind(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(probe);
    return port;
}

} // namespace

// The tap's count is static and runs on across cases, so only its growth since SetUp says anything
// about this case.
bool SoundServerTest::pipeWireLeftTheTapOut() const
{
    return PipeWireStreamTap::framesLeftOut() > m_leftOutAtStart;
}

// Volume and mute are set here because TearDown does not restore them: a case that changed them
// would otherwise alter the levels the next one measures.
void SoundServerTest::SetUp()
{
    m_leftOutAtStart = PipeWireStreamTap::framesLeftOut();
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        << "the sound tests need the private sound server: run them through scripts/test";
    pactl({QStringLiteral("set-default-sink"), QString::fromLatin1(kSpeakers)});
    pactl({QStringLiteral("set-default-source"), QString::fromLatin1(kMic)});
    pactl({QStringLiteral("set-sink-volume"), QString::fromLatin1(kSpeakers), QStringLiteral("100%")});
    pactl({QStringLiteral("set-sink-mute"), QString::fromLatin1(kSpeakers), QStringLiteral("0")});
}

// The order matters: players and feeders end first, so that nothing writes into the fifo after it
// is drained. The defaults come last, because unloading a module can take away the device a case
// had made the default.
void SoundServerTest::TearDown()
{
    stopTones();
    // A std::thread destroyed while still joinable ends the program, so each is joined before the
    // list is cleared. This can take as long as the feeder's own bound of ten seconds.
    for (auto &feeder : m_feeders)
        feeder.join();
    m_feeders.clear();
    // PipeWire's pipe source reads its fifo in real time: what a case wrote and the server has not
    // read yet would reach the next case's microphone.
    const int fifo = ::open(qgetenv("DALORO_TEST_MIC_FIFO").constData(), O_RDONLY | O_NONBLOCK);
    // The descriptor is non-blocking, so read gives 0 or -1 once the fifo is empty, and the loop
    // ends instead of waiting for more.
    if (fifo >= 0) {
        char scrap[65536];
        while (::read(fifo, scrap, sizeof scrap) > 0) {
        }
        ::close(fifo);
    }
    // Last loaded, first unloaded, so that a module goes before any earlier one it was built on.
    for (auto it = m_modules.rbegin(); it != m_modules.rend(); ++it)
        pactl({QStringLiteral("unload-module"), *it});
    m_modules.clear();
    pactl({QStringLiteral("set-default-sink"), QString::fromLatin1(kSpeakers)});
    pactl({QStringLiteral("set-default-source"), QString::fromLatin1(kMic)});
}

// Blocks without running the event loop. A failure is recorded with EXPECT, so the call still
// returns whatever was printed, and callers must cope with an empty string.
QString SoundServerTest::pactl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    const bool finished = process.waitForFinished(kProcessTimeoutMs);
    EXPECT_TRUE(finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        << "pactl " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
        << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// pactl prints the new module's index, which is noted for TearDown. An empty result means the load
// failed, and nothing is noted.
QString SoundServerTest::loadModule(const QString &module, const QStringList &arguments)
{
    const QString index = pactl(QStringList{QStringLiteral("load-module"), module} + arguments);
    if (!index.isEmpty())
        m_modules.push_back(index);
    return index;
}

// The index is also forgotten, because a second unload of it in TearDown would make pactl fail and
// the case with it.
void SoundServerTest::unloadModule(const QString &index)
{
    pactl({QStringLiteral("unload-module"), index});
    std::erase(m_modules, index);
}

SoundServerTest::Entrance SoundServerTest::openEntrance()
{
    if (!onPipeWire()) {
        const QString socket = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/sound/entrance");
        return {loadModule(QStringLiteral("module-native-protocol-unix"),
                           {QStringLiteral("socket=") + socket, QStringLiteral("auth-anonymous=1")}),
                "unix:" + socket.toLocal8Bit()};
    }
    const quint16 port = freeLoopbackPort();
    EXPECT_NE(port, 0) << "no free TCP port on 127.0.0.1";
    return {loadModule(QStringLiteral("module-native-protocol-tcp"),
                       {QStringLiteral("port=%1").arg(port), QStringLiteral("listen=127.0.0.1"),
                        QStringLiteral("auth-anonymous=1")}),
            "tcp:127.0.0.1:" + QByteArray::number(port)};
}

// Gives the index of the module, for unloadModule, and not that of the sink.
QString SoundServerTest::addSink(const QString &name, int rate)
{
    return loadModule(QStringLiteral("module-null-sink"),
                      {QStringLiteral("sink_name=") + name, QStringLiteral("rate=%1").arg(rate),
                       QStringLiteral("channels=2")});
}

// The short list has one line per stream. Empty parts are skipped because splitting an empty
// output would otherwise give one part, and so a count of 1 with no streams.
int SoundServerTest::recordStreams()
{
    const QString list =
        pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    return int(list.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
}

int SoundServerTest::meetingNodes()
{
    if (!onPipeWire())
        return 0;
    QProcess process;
    process.start(QStringLiteral("pw-cli"), {QStringLiteral("ls"), QStringLiteral("Node")});
    const bool finished = process.waitForFinished(kProcessTimeoutMs);
    EXPECT_TRUE(finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        << "pw-cli ls Node: " << process.readAllStandardError().toStdString();
    // Counts by the node's name in the printed properties, so this text must match the name the
    // capture gives its node.
    return int(QString::fromUtf8(process.readAllStandardOutput())
                   .count(QStringLiteral("node.name = \"daloro-meeting-audio\"")));
}

int SoundServerTest::playbackStreams()
{
    return int(pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")})
                   .split(u'\n', Qt::SkipEmptyParts)
                   .size());
}

bool SoundServerTest::waitForPlaybackStreams(int count)
{
    return waitUntil([&] { return playbackStreams() >= count; });
}

// The listing gives a "Client #12" heading and then that client's indented properties. The index
// after the eight characters of "Client #" is held until the next heading, so a matching name is
// credited to the client it stands under.
QStringList SoundServerTest::ourClients()
{
    QStringList indexes;
    QString client;
    for (const QString &line :
         pactl({QStringLiteral("list"), QStringLiteral("clients")}).split(u'\n', Qt::SkipEmptyParts)) {
        const QString text = line.trimmed();
        if (text.startsWith(QLatin1String("Client #")))
            client = text.mid(8);
        else if (text == QLatin1String("application.name = \"Tovi?\""))
            indexes.append(client);
    }
    return indexes;
}

// Needs two lookups, as the stream list names the sink only by index: a line "7, 3, ..." for
// stream 7 gives sink 3, and the sink list's line "3, daloro_speakers, ..." gives the name. Blank
// lines have a single field and are passed over.
QString SoundServerTest::sinkOf(quint32 playbackStream)
{
    QString sinkIndex;
    for (const QString &line :
         pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")})
             .split(u'\n')) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() >= 2 && fields[0].toUInt() == playbackStream)
            sinkIndex = fields[1];
    }
    if (sinkIndex.isEmpty())
        return {};
    for (const QString &line :
         pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}).split(u'\n')) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() >= 2 && fields[0] == sinkIndex)
            return fields[1];
    }
    return {};
}

void SoundServerTest::playTone(const QString &sink, int rate, double frequency, double amplitude,
                               double seconds)
{
    // The server takes the whole tone (up to its buffer's bound) before it plays any of it: the
    // stream's buffer is as long as the tone, and playback waits for it to fill or for the end of
    // the input. A tone fed as it plays breaks off wherever this process, pacat or the server
    // falls behind on a loaded machine, and a tone with a gap reads as another frequency.
    const int buffered = int(std::ceil(seconds * 1000));
    auto player = std::make_unique<QProcess>();
    player->start(QStringLiteral("pacat"),
                  {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--device=") + sink,
                   QStringLiteral("--format=float32le"), QStringLiteral("--rate=%1").arg(rate),
                   QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=%1").arg(buffered)});
    ASSERT_TRUE(player->waitForStarted(kProcessTimeoutMs));
    const auto frames = qint64(seconds * rate);
    // Two float channels per frame: 5 s at 48000 Hz is 240000 frames, or 1920000 bytes.
    QByteArray samples(frames * 2 * qint64(sizeof(float)), Qt::Uninitialized);
    auto *out = reinterpret_cast<float *>(samples.data());
    for (qint64 i = 0; i < frames; ++i) {
        const auto value = float(amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / rate));
        out[2 * i] = value;
        out[2 * i + 1] = value;
    }
    // QProcess only queues the data here; it is sent while the event loop runs, as in the waits
    // that follow in a case. The channel closes once the queue is written, which gives pacat its
    // end of input.
    player->write(samples);
    player->closeWriteChannel();
    // Must be kept: destroying a QProcess kills its program, and the tone would stop as this
    // method returns.
    m_players.push_back(std::move(player));
}

void SoundServerTest::stopTones()
{
    for (auto &player : m_players) {
        player->kill();
        player->waitForFinished(kProcessTimeoutMs);
    }
    m_players.clear();
}

void SoundServerTest::feedPipe(const QString &fifo, double frequency, double amplitude, double seconds)
{
    constexpr int kRate = 48000;
    const auto frames = size_t(seconds * kRate);
    std::vector<qint16> samples(frames);
    for (size_t i = 0; i < frames; ++i)
        samples[i] = qint16(
            std::lround(32767 * amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / kRate)));
    // The thread owns copies of the path and the samples, so it uses nothing of the caller's after
    // this method returns.
    m_feeders.emplace_back([fifo, samples = std::move(samples)] {
        // Non-blocking, and given up after a bound: a pipe source nobody records from may stop
        // reading, and the case must not hang on it.
        const int fd = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
        // A non-blocking open for writing fails when no one has the fifo open for reading; the
        // tone is then dropped without a message.
        if (fd < 0)
            return;
        const auto *bytes = reinterpret_cast<const char *>(samples.data());
        size_t left = samples.size() * sizeof(qint16);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (left > 0 && std::chrono::steady_clock::now() < giveUp) {
            const ssize_t written = ::write(fd, bytes, left);
            // A write may take only part of the data: 3 s of tone is 288000 bytes, more than a
            // pipe holds by default, so the position moves by what was accepted.
            if (written > 0) {
                bytes += written;
                left -= size_t(written);
            } else {
                // Full pipe: wait until the source reads from it again, at most until the bound.
                const auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    giveUp - std::chrono::steady_clock::now());
                // The time left is clamped at 0 because the deadline can pass after the loop's
                // check, and poll takes a negative timeout as no limit at all.
                pollfd writable{fd, POLLOUT, 0};
                ::poll(&writable, 1, int(std::max<qint64>(0, left_ms.count())));
            }
        }
        ::close(fd);
    });
}

// The handler shares ownership of the state, so it stays valid even if the Recorder is destroyed
// before the capture lets go of it.
AudioCapture::BufferHandler Recorder::handler()
{
    return [state = m_state](const AudioBufferView &buffer) {
        std::lock_guard lock(state->lock);
        state->data.format = buffer.format;
        state->data.bufferFrames.push_back(buffer.frames);
        ++state->data.buffers;
        if (const auto converted = state->converter.convert(buffer)) {
            const auto samples = converted->int16Samples();
            state->data.speech.insert(state->data.speech.end(), samples.begin(), samples.end());
        }
        // Added after the speech, so that speechEnd includes this buffer. A buffer that converted
        // to nothing still gets an entry, with the same speechEnd as the one before.
        state->data.arrivals.push_back({qint64(state->data.speech.size()), std::chrono::steady_clock::now()});
    };
}

// Arrivals are in time order, as the clock is read under the lock. With arrivals of 160 samples at
// 10 ms and 320 at 20 ms, a time of 15 ms gives 160, 20 ms gives 320 and 5 ms gives 0.
qint64 Recorder::Snapshot::speechBy(std::chrono::steady_clock::time_point time) const
{
    const auto after = std::upper_bound(
        arrivals.begin(), arrivals.end(), time,
        [](std::chrono::steady_clock::time_point t, const Arrival &arrival) { return t < arrival.at; });
    return after == arrivals.begin() ? 0 : std::prev(after)->speechEnd;
}

// Finds the first arrival whose speechEnd lies beyond the position, since speechEnd is one past
// the last sample: with ends of 160 and 320, position 159 came with the first and 160 with the
// second.
std::optional<std::chrono::steady_clock::time_point> Recorder::Snapshot::handedOverAt(qint64 position) const
{
    const auto with =
        std::upper_bound(arrivals.begin(), arrivals.end(), position,
                         [](qint64 p, const Arrival &arrival) { return p < arrival.speechEnd; });
    if (with == arrivals.end())
        return std::nullopt;
    return with->at;
}

Recorder::Snapshot Recorder::snapshot() const
{
    std::lock_guard lock(m_state->lock);
    return m_state->data;
}

std::vector<qint16> Recorder::sound() const
{
    std::lock_guard lock(m_state->lock);
    const auto &speech = m_state->data.speech;
    // Up to 64 of 32768, about -54 dBFS, counts as silence. Only the start is trimmed; later
    // silence stays in the result.
    const auto first = std::find_if(speech.begin(), speech.end(), [](qint16 s) { return std::abs(s) > 64; });
    return {first, speech.end()};
}

qint64 Recorder::buffers() const
{
    std::lock_guard lock(m_state->lock);
    return m_state->data.buffers;
}

// Speech positions start again from 0, while the converter keeps its state and handlers already
// given out go on filling the same Recorder.
void Recorder::clear()
{
    std::lock_guard lock(m_state->lock);
    m_state->data = Snapshot();
}

ToneReading readTone(const std::vector<qint16> &samples, double sampleRate)
{
    ToneReading reading;
    // Too few samples give the default reading, 0 Hz and 0 dB, which is not a measured level.
    if (samples.size() < 2)
        return reading;
    qint64 crossings = 0;
    double sumSquares = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double x = samples[i] / 32768.0;
        sumSquares += x * x;
        if (i > 0 && (samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
    }
    const double seconds = double(samples.size()) / sampleRate;
    // A sine crosses zero twice per cycle, so 880 crossings in one second read as 440 Hz.
    reading.frequency = double(crossings) / 2.0 / seconds;
    reading.levelDB = 10 * std::log10(sumSquares / double(samples.size()));
    return reading;
}

bool waitForSound(const Recorder &recorder, double seconds, std::chrono::milliseconds timeout)
{
    const auto wanted = size_t(seconds * 16000);
    return waitUntil([&] { return recorder.sound().size() >= wanted; }, timeout);
}

// Any step that fails leaves the constructor early with m_ok false, so a case has to check ok()
// before it relies on the recorder.
OutputListener::OutputListener()
    : m_context(std::make_unique<PulseContext>())
{
    const auto connected = runTask(m_context->connect());
    if (!connected || !connected->ok())
        return;
    const auto sink = runTask(m_context->sink(QStringLiteral("daloro_speakers")));
    if (!sink || !sink->ok())
        return;
    m_stream = std::make_unique<PulseRecordStream>(*m_context);
    PulseRecordStream::Request request;
    request.sourceName = (*sink)->monitorSourceName;
    request.format = (*sink)->format;
    request.fragment = std::chrono::milliseconds(40);
    request.name = QStringLiteral("Listener");
    const auto opened = runTask(m_stream->open(std::move(request), recorder.handler()));
    m_ok = opened && opened->ok();
}

// The stream was built on a reference to the context, so it is closed and destroyed first. It is
// null when the constructor gave up early.
OutputListener::~OutputListener()
{
    if (m_stream)
        m_stream->close();
    m_stream.reset();
    m_context.reset();
}

std::vector<ToneBlock> followTone(const std::vector<qint16> &samples, double frequency)
{
    constexpr auto kBlock = size_t(kToneBlock);
    const double step = 2 * std::numbers::pi * frequency / 16000;
    std::vector<ToneBlock> blocks;
    // A last stretch shorter than a block is left out.
    for (size_t start = 0; start + kBlock <= samples.size(); start += kBlock) {
        // Least squares over the block: x ≈ a·cos(ωn) + b·sin(ωn), n counted from the first sample.
        double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0;
        for (size_t i = start; i < start + kBlock; ++i) {
            const double x = samples[i] / 32768.0;
            // The angle uses the index in the whole recording, not in the block; this is what
            // keeps the phase equal from block to block while the tone is unbroken.
            const double c = std::cos(step * double(i));
            const double s = std::sin(step * double(i));
            cc += c * c;
            ss += s * s;
            cs += c * s;
            xc += x * c;
            xs += x * s;
        }
        // Solves the two normal equations by Cramer's rule. For a blockTone of a few cycles, cc
        // and ss are 240 and cs is 0, up to rounding. The frequency must lie between 0 and 8000
        // Hz, exclusive, or the sine terms vanish and the determinant with them.
        const double determinant = cc * ss - cs * cs;
        const double a = (xc * ss - xs * cs) / determinant;
        const double b = (xs * cc - xc * cs) / determinant;
        double rest = 0;
        for (size_t i = start; i < start + kBlock; ++i) {
            const double fitted = a * std::cos(step * double(i)) + b * std::sin(step * double(i));
            const double left = samples[i] / 32768.0 - fitted;
            rest += left * left;
        }
        ToneBlock block;
        block.start = qint64(start);
        const double amplitude = std::hypot(a, b);
        block.levelDB = amplitude > 0 ? sineLevelDB(amplitude) : -200;
        // The fit is read as A·cos(ωn + φ), where a = A·cos φ and b = -A·sin φ, hence the minus
        // sign. A pure sine gives -90 degrees. Losing 640 samples of blockTone(16) skips 21⅓
        // cycles and moves the phase by 120 degrees.
        block.phaseDegrees = std::atan2(-b, a) * 180 / std::numbers::pi;
        block.restDB = rest > 0 ? 10 * std::log10(rest / double(kBlock)) : -200;
        blocks.push_back(block);
    }
    return blocks;
}

// Dividing by √2 turns peak into RMS: an amplitude of 0.5 gives about -9 dBFS. Zero would give
// minus infinity, which is why followTone tests for it first.
double sineLevelDB(double amplitude)
{
    return 20 * std::log10(amplitude / std::sqrt(2.0));
}

double phaseStep(double from, double to)
{
    // fmod keeps the sign and leaves less than a full turn, so a single fold is enough: from 170
    // to -170 is -340, which becomes 20.
    double step = std::fmod(to - from, 360.0);
    if (step > 180)
        step -= 360;
    if (step < -180)
        step += 360;
    return step;
}

} // namespace daloro::test

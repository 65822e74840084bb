#pragma once

#include "audio/AudioCapture.h"
#include "audio/AudioFormatConverter.h"
#include "platform/OwnPlaybackClients.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace daloro {
class PulseContext;
class PulseRecordStream;
} // namespace daloro

namespace daloro::test {

// The private sound server scripts/test starts: a null sink "daloro_speakers" as the default
// output, a pipe source "daloro_mic" (fed through $DALORO_TEST_MIC_FIFO) as the default input.
// The fixture puts the defaults back and unloads what a case loaded, and drives the server through
// pactl and pacat.
class SoundServerTest : public ::testing::Test
{
protected:
    static constexpr const char *kSpeakers = "daloro_speakers";
    static constexpr const char *kMic = "daloro_mic";
    // The tones the cases play: half of full scale.
    static constexpr double kAmplitude = 0.5;

    void SetUp() override;
    void TearDown() override;

    // Runs pactl and gives its output; a failure fails the case.
    QString pactl(const QStringList &arguments);
    // Loads a module for this case only; gives its index.
    QString loadModule(const QString &module, const QStringList &arguments);
    void unloadModule(const QString &index);
    // A second way into the server for one client, which the case takes away with
    // unloadModule(module) (the server then ends every connection made through it): a socket of
    // its own, where PipeWire's PulseAudio server, which has no module for another unix socket,
    // listens on a free TCP port of 127.0.0.1 instead. `module` is empty when the server refused.
    struct Entrance
    {
        QString module;
        QByteArray address; // for PULSE_SERVER
    };
    [[nodiscard]] Entrance openEntrance();
    // A null sink of this case (with its monitor "<name>.monitor").
    QString addSink(const QString &name, int rate);
    // Record streams on the server (ours are the only ones).
    [[nodiscard]] int recordStreams();
    // Playback streams on the server.
    [[nodiscard]] int playbackStreams();
    // The nodes PipeWire's graph holds for the meeting capture, which links other programs'
    // streams into them there instead of recording each (none on PulseAudio).
    [[nodiscard]] int meetingNodes();
    [[nodiscard]] static bool onPipeWire() { return qgetenv("DALORO_TEST_SOUND_SERVER") == "pipewire"; }

    // PipeWire (0.3.65) now and then runs a cycle of its graph without the capture's node while
    // that node's links change on a busy machine. The capture takes that cycle from the output's
    // monitor, but not while one of the program's own sounds may be in it, nor where the server
    // left the monitor's node out of the cycle that carries it: then that cycle of the streams
    // (about 21 ms) never reaches the meeting audio, and the capture logs it. A strict
    // check of a tone's phase cannot tell that loss of the server's from one of the capture's
    // own, so a case where the capture lost such a cycle since the case began is skipped, saying
    // why.
    [[nodiscard]] bool pipeWireLeftTheTapOut() const;
    static constexpr const char *kLeftTheTapOut =
        "PipeWire ran a cycle of its graph without the meeting audio's node (the server's loss, logged)";
    // The server's clients that are this program's connections (by their application name).
    [[nodiscard]] QStringList ourClients();
    // The sink a playback stream plays to, by the sink's name (empty when the stream is gone).
    [[nodiscard]] QString sinkOf(quint32 playbackStream);

    // Plays a sine tone into `sink` through pacat for `seconds`, in real time, without a break.
    void playTone(const QString &sink, int rate, double frequency, double amplitude, double seconds);
    void stopTones();
    // Runs until the server shows at least `count` playback streams (an upper bound).
    [[nodiscard]] bool waitForPlaybackStreams(int count);
    // Writes a mono 48 kHz 16-bit tone into a pipe source's fifo (all at once: the pipe source does
    // not pace its writer), from a thread of its own.
    void feedPipe(const QString &fifo, double frequency, double amplitude, double seconds);

private:
    qint64 m_leftOutAtStart = 0;
    std::vector<QString> m_modules;
    std::vector<std::unique_ptr<QProcess>> m_players;
    std::vector<std::thread> m_feeders;
};

// Collects what a capture hands over: the raw buffers' formats and sizes, and the audio converted
// to the speech format, as the recogniser's handler does it.
class Recorder
{
public:
    AudioCapture::BufferHandler handler();

    // When each buffer was handed over (read on the monotonic clock as it came), and how much
    // speech had come with it.
    struct Arrival
    {
        qint64 speechEnd = 0;
        std::chrono::steady_clock::time_point at;
    };
    struct Snapshot
    {
        std::vector<qint16> speech;
        std::vector<qint64> bufferFrames;
        std::vector<Arrival> arrivals;
        AudioFormat format;
        qint64 buffers = 0;

        // Speech samples handed over by `time`.
        [[nodiscard]] qint64 speechBy(std::chrono::steady_clock::time_point time) const;
        // When the speech sample at `position` was handed over; nullopt when it has not been.
        [[nodiscard]] std::optional<std::chrono::steady_clock::time_point>
        handedOverAt(qint64 position) const;
    };
    [[nodiscard]] Snapshot snapshot() const;
    // Speech samples since the first one that is not silent.
    [[nodiscard]] std::vector<qint16> sound() const;
    [[nodiscard]] qint64 buffers() const;
    void clear();

private:
    struct State
    {
        mutable std::mutex lock;
        AudioFormatConverter converter;
        Snapshot data;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The dominant frequency of speech samples (by zero crossings) and their RMS level in dBFS.
struct ToneReading
{
    double frequency = 0;
    double levelDB = 0;
};
[[nodiscard]] ToneReading readTone(const std::vector<qint16> &samples, double sampleRate = 16000);

// Runs the event loop until the recorder holds `seconds` of sound (an upper bound: the audio
// arrives by itself).
[[nodiscard]] bool waitForSound(const Recorder &recorder, double seconds,
                                std::chrono::milliseconds timeout = std::chrono::seconds(20));

// What the default output plays, as someone at the speakers hears it: a record of its whole
// monitor, the program's own sounds included (the meeting capture leaves those out).
class OutputListener
{
public:
    OutputListener();
    ~OutputListener();
    OutputListener(const OutputListener &) = delete;
    OutputListener &operator=(const OutputListener &) = delete;

    // Whether it records.
    [[nodiscard]] bool ok() const { return m_ok; }
    Recorder recorder;

private:
    std::unique_ptr<PulseContext> m_context;
    std::unique_ptr<PulseRecordStream> m_stream;
    bool m_ok = false;
};

// One tone followed through speech samples (16 kHz), in blocks of kToneBlock samples: in each, the
// tone of `frequency` fitted by least squares, with its level (dBFS RMS), its phase against the
// samples' own clock (constant while the tone runs on unbroken: a lost or repeated stretch shifts
// it), and the level of what is left besides it.
constexpr qint64 kToneBlock = 480; // 30 ms
// A tone of `cycles` whole cycles per block: such tones do not leak into one another's fits. With
// `cycles` no multiple of 3, a tone has no whole number of cycles in a 40 ms fragment either, so
// that a fragment lost or repeated turns its phase (by a third of a cycle).
[[nodiscard]] constexpr double blockTone(int cycles)
{
    return cycles * 16000.0 / double(kToneBlock);
}
struct ToneBlock
{
    qint64 start = 0;
    double levelDB = -200;
    double phaseDegrees = 0;
    double restDB = -200;
};
[[nodiscard]] std::vector<ToneBlock> followTone(const std::vector<qint16> &samples, double frequency);
// The RMS level of a sine of this amplitude (of full scale), in dBFS.
[[nodiscard]] double sineLevelDB(double amplitude);
// The difference of two phases, folded into -180..180 degrees.
[[nodiscard]] double phaseStep(double from, double to);

} // namespace daloro::test

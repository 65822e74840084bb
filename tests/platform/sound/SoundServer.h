#pragma once

#include "audio/AudioCapture.h"
#include "audio/AudioFormatConverter.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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
    // A null sink of this case (with its monitor "<name>.monitor").
    QString addSink(const QString &name, int rate);
    // Record streams on the server (ours are the only ones).
    [[nodiscard]] int recordStreams();

    // Plays a sine tone into `sink` through pacat for `seconds`, in real time, without a break.
    void playTone(const QString &sink, int rate, double frequency, double amplitude, double seconds);
    void stopTones();
    // Writes a mono 48 kHz 16-bit tone into a pipe source's fifo (all at once: the pipe source does
    // not pace its writer), from a thread of its own.
    void feedPipe(const QString &fifo, double frequency, double amplitude, double seconds);

private:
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

    struct Snapshot
    {
        std::vector<qint16> speech;
        std::vector<qint64> bufferFrames;
        AudioFormat format;
        qint64 buffers = 0;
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

} // namespace daloro::test

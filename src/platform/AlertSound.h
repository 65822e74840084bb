#pragma once

// Qt first: moc cannot parse <concepts>, which Result.h pulls in, before a Qt header has set it up.
#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>
#include <vector>

struct pa_stream;

namespace daloro {

class PulseContext;

// The alert chime: a short, soft two-tone sound of our own, made in code, played through the sound
// server's default output (a meeting capture of that output hears it too, which is harmless).
//
// Threads: made, used and destroyed on the main thread. play() returns at once; the connection and
// the playback run over libpulse's own loop thread. A play asked for while one is still under way
// is dropped. A failure (no sound server, a refused stream) is logged once per failed play in the
// "audio" category and is never fatal: the next play() starts over with a fresh connection.
class AlertSound final : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSampleRate = 48000;
    static constexpr std::chrono::milliseconds kLength{150};
    // The loudest sample of the chime, as a fraction of full scale.
    static constexpr double kPeak = 0.3;
    // The two tones, one after the other, each half of kLength.
    static constexpr double kFirstTone = 880.0;
    static constexpr double kSecondTone = 1320.0;

    explicit AlertSound(QObject *parent = nullptr);
    ~AlertSound() override;
    AlertSound(const AlertSound &) = delete;
    AlertSound &operator=(const AlertSound &) = delete;

    void play();

    // The chime as mono 16-bit samples at kSampleRate.
    [[nodiscard]] static const std::vector<qint16> &chime();

Q_SIGNALS:
    // A play has ended: 0 once the server has played it all, otherwise libpulse's error code.
    void finished(int error);

private:
    struct Playback;

    QCoro::Task<void> run();
    void closeStream();
    void end(int error);

    static void onState(pa_stream *stream, void *data);

    std::unique_ptr<PulseContext> m_context;
    pa_stream *m_stream = nullptr;
    std::shared_ptr<Playback> m_playback;
    bool m_busy = false;
    QCoro::Task<void> m_playing;
};

} // namespace daloro

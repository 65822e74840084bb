#pragma once

// Qt first: moc cannot parse <concepts>, which Result.h pulls in, before a Qt header has set it up.
#include <QCoro/QCoroTask>
#include <QObject>

#include "core/Clock.h"
#include "platform/OwnPlaybackClients.h"

#include <chrono>
#include <memory>
#include <vector>

struct pa_stream;

namespace daloro {

class OwnPlaybackClients;
class PulseContext;

// The alert chime: a short, soft two-tone sound of our own, made in code, played through the sound
// server's default output. Its connection is one of the program's own playback clients, which the
// meeting capture leaves out.
//
// Threads: made, used and destroyed on the main thread. play() returns at once; the connection and
// the playback run over libpulse's own loop thread, and every play that began ends with one
// finished(). A play asked for while one is still under way is dropped. A failure (no sound
// server, a refused stream, a connection cut) is logged once per failed play in the "audio"
// category and is never fatal: the next play() starts over with a fresh connection. The connection
// is kept between plays. A play the server never finishes (a sink suspended under it never drains)
// is given up after kPlayLimit on the injected clock, so that it cannot silence every later one.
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

    // From asking to the server's word that all of it was played.
    static constexpr std::chrono::milliseconds kPlayLimit{2000};

    AlertSound(std::shared_ptr<Clock> clock, std::shared_ptr<OwnPlaybackClients> ownClients,
               QObject *parent = nullptr);
    ~AlertSound() override;
    AlertSound(const AlertSound &) = delete;
    AlertSound &operator=(const AlertSound &) = delete;

    // Starts a play; false (and nothing else happens) while one is still under way.
    bool play();

    // The chime as mono 16-bit samples at kSampleRate.
    [[nodiscard]] static const std::vector<qint16> &chime();

Q_SIGNALS:
    // A play has ended: 0 once the server has played it all, otherwise libpulse's error code
    // (PA_ERR_TIMEOUT: given up after kPlayLimit).
    void finished(int error);

private:
    struct Playback;

    QCoro::Task<void> run();
    void closeStream();
    void end(int error);

    static void onState(pa_stream *stream, void *data);

    const std::shared_ptr<Clock> m_clock;
    const std::shared_ptr<OwnPlaybackClients> m_ownClients;
    std::unique_ptr<PulseContext> m_context;
    pa_stream *m_stream = nullptr;
    // Marked from before the stream connects until it is closed.
    std::unique_ptr<OwnPlaybackClients::Playing> m_mark;
    std::shared_ptr<Playback> m_playback;
    bool m_busy = false;
    QCoro::Task<void> m_playing;
};

} // namespace daloro

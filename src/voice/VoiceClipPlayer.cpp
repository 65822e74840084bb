#include "voice/VoiceClipPlayer.h"

#include "core/Log.h"

namespace daloro {

namespace {

void logFailure(const QString &reason)
{
    qCCritical(Log::voice).noquote() << QStringLiteral("couldn't play a voice clip: %1").arg(reason);
}

} // namespace

// A playback may be stopped from within its own signal: it is silenced at once and freed later.
void VoiceClipPlayer::Later::operator()(ClipPlayback *playback) const
{
    playback->stop();
    playback->disconnect();
    playback->deleteLater();
}

VoiceClipPlayer::VoiceClipPlayer(std::shared_ptr<ClipOutput> output, std::shared_ptr<const Clock> clock,
                                 QObject *parent)
    : QObject(parent)
    , m_output(std::move(output))
    , m_clock(std::move(clock))
{}

VoiceClipPlayer::~VoiceClipPlayer()
{
    m_finish.reset();
    if (m_playback) {
        // Freed now: the output it belongs to may go right after this player.
        m_playback->stop();
        delete m_playback.release();
    }
}

void VoiceClipPlayer::toggle(const QString &clipPath, const QUuid &id)
{
    if (m_playing == id) {
        stop();
        return;
    }
    // What plays ends at once; `playing` moves straight to the new clip, or to none when it fails.
    halt();
    auto clip = readVoiceClip(clipPath);
    if (!clip.ok()) {
        logFailure(clip.error());
        setPlaying(std::nullopt);
        return;
    }
    if (!m_output) {
        logFailure(QStringLiteral("there is no sound output"));
        setPlaying(std::nullopt);
        return;
    }
    const auto length = clip->duration();
    auto made = m_output->play(std::move(*clip));
    if (!made) {
        logFailure(QStringLiteral("the sound output took no clip"));
        setPlaying(std::nullopt);
        return;
    }
    m_playback.reset(made.release());
    ClipPlayback *playback = m_playback.get();
    connect(playback, &ClipPlayback::started, this, [this, playback, length] { started(playback, length); });
    connect(playback, &ClipPlayback::failed, this, &VoiceClipPlayer::failed);
    setPlaying(id);
}

void VoiceClipPlayer::started(ClipPlayback *playback, std::chrono::milliseconds length)
{
    if (playback != m_playback.get())
        return;
    dropFinish();
    m_finish = std::make_unique<QObject>();
    // Stops this clip only: a later toggle or stop drops m_finish, and with it this timer (a
    // timer already due checks that it is still the current one).
    QObject *finish = m_finish.get();
    m_clock->callAt(m_clock->now() + length + kFinishSlack, finish, [this, finish] {
        if (m_finish.get() == finish)
            stop();
    });
}

void VoiceClipPlayer::failed(const QString &reason)
{
    logFailure(reason);
    stop();
}

// The timer may be what calls stop(): its context goes on the next turn, not under its feet.
void VoiceClipPlayer::dropFinish()
{
    if (m_finish)
        m_finish.release()->deleteLater();
}

void VoiceClipPlayer::halt()
{
    dropFinish();
    m_playback.reset();
}

void VoiceClipPlayer::stop()
{
    halt();
    setPlaying(std::nullopt);
}

void VoiceClipPlayer::setPlaying(const std::optional<QUuid> &id)
{
    if (m_playing == id)
        return;
    m_playing = id;
    Q_EMIT playingChanged();
}

} // namespace daloro

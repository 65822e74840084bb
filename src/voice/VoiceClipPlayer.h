#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

#include "core/Clock.h"
#include "voice/ClipOutput.h"

#include <chrono>
#include <memory>
#include <optional>

namespace daloro {

// Plays saved voice clips one at a time (the Voices page has one, shared by its rows): `playing`
// is the person whose clip plays. toggle() with that person stops it; with anyone else it stops
// what plays and plays their clip. A clip ends by itself kFinishSlack after its length, counted
// from the output's word that it started (a server that takes its time to start does not cut the
// clip's end). A clip file that cannot be read or is not 16-bit mono PCM, and a playback that fails
// before or after it started, leave the player idle with one line in the "voice" log and no message
// to the user.
//
// Main thread. The output and the clock outlive the player.
class VoiceClipPlayer final : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFinishSlack{100};

    // No output: every clip fails (logged) and nothing plays.
    VoiceClipPlayer(std::shared_ptr<ClipOutput> output, std::shared_ptr<const Clock> clock,
                    QObject *parent = nullptr);
    ~VoiceClipPlayer() override;

    [[nodiscard]] const std::optional<QUuid> &playing() const { return m_playing; }

    void toggle(const QString &clipPath, const QUuid &id);
    // Stops what plays; nothing (and no signal) when idle.
    void stop();

Q_SIGNALS:
    // `playing` changed value.
    void playingChanged();

private:
    struct Later
    {
        void operator()(ClipPlayback *playback) const;
    };

    void started(ClipPlayback *playback, std::chrono::milliseconds length);
    void failed(const QString &reason);
    void dropFinish();
    // Ends what plays without telling anyone.
    void halt();
    void setPlaying(const std::optional<QUuid> &id);

    std::shared_ptr<ClipOutput> m_output;
    std::shared_ptr<const Clock> m_clock;
    std::optional<QUuid> m_playing;
    std::unique_ptr<ClipPlayback, Later> m_playback;
    // The finish timer's context: destroying it cancels the timer.
    std::unique_ptr<QObject> m_finish;
};

} // namespace daloro

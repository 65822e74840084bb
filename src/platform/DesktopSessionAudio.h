#pragma once

#include "platform/AlertSound.h"
#include "session/SessionController.h"

#include <memory>

namespace daloro {

class Clock;
class OwnPlaybackClients;

// The desktop's sound for a listening session, in the forms SessionServices takes: a capture of
// each source over the sound server (the meeting from the default output's playback streams less
// the program's own, the microphone from the default input) and the alert chime on the default
// output, one of the program's own playback clients.
//
// The program makes one beside its session controller and fills the controller's services from
// captures() and alertPlayer(); it must outlive the controller. Main thread.
class DesktopSessionAudio final
{
public:
    // `ownClients`: the program's list of its own playback clients, shared with its other players.
    DesktopSessionAudio(std::shared_ptr<Clock> clock, std::shared_ptr<OwnPlaybackClients> ownClients);

    // Makes a new capture of a source, not started (makeCapture over this object's clock and list).
    [[nodiscard]] SessionServices::CaptureFactory captures() const;
    // Plays the chime; valid while this object lives.
    [[nodiscard]] SessionServices::AlertPlayer alertPlayer();

    [[nodiscard]] AlertSound &alert() { return m_alert; }

    // A new capture of `source`, not started.
    [[nodiscard]] static std::unique_ptr<AudioCapture>
    makeCapture(AudioSource source, std::shared_ptr<Clock> clock,
                std::shared_ptr<const OwnPlaybackClients> ownClients);

private:
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<OwnPlaybackClients> m_ownClients;
    AlertSound m_alert;
};

} // namespace daloro

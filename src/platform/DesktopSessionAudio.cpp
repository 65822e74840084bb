/*
 * Supplies a listening session's sound as two callables, a factory that makes one capture per
 * source and a player for the alert chime. The playback client list given to the chime is the same
 * one the meeting capture receives.
 */
#include "platform/DesktopSessionAudio.h"

#include "core/Clock.h"
#include "platform/MicCapture.h"
#include "platform/SystemAudioCapture.h"

namespace daloro {

DesktopSessionAudio::DesktopSessionAudio(std::shared_ptr<Clock> clock,
                                         std::shared_ptr<OwnPlaybackClients> ownClients)
    : m_clock(std::move(clock))
    , m_ownClients(std::move(ownClients))
    , m_alert(m_clock, m_ownClients)
{}

SessionServices::CaptureFactory DesktopSessionAudio::captures() const
{
    // The lambda copies both shared pointers and not `this`, so a factory stays usable after this
    // object is gone, unlike the alert player.
    return
        [clock = m_clock, own = m_ownClients](AudioSource source) { return makeCapture(source, clock, own); };
}

SessionServices::AlertPlayer DesktopSessionAudio::alertPlayer()
{
    // The chime object lives as long as this one, which outlives the controller that calls it.
    return [alert = &m_alert] { alert->play(); };
}

std::unique_ptr<AudioCapture>
DesktopSessionAudio::makeCapture(AudioSource source, std::shared_ptr<Clock> clock,
                                 std::shared_ptr<const OwnPlaybackClients> ownClients)
{
    switch (source) {
    case AudioSource::meeting:
        return std::make_unique<SystemAudioCapture>(std::move(clock), std::move(ownClients));
    case AudioSource::me:
        return std::make_unique<MicCapture>();
    }
    // Reached only by a value outside the enumerators; callers get null then.
    return nullptr;
}

} // namespace daloro

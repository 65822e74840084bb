/*
 * Checks the players' marks on each buffer and switches the gate before pushing that buffer, so
 * the one that reveals a sound is already dropped. Ending takes two steps: push() asks once,
 * release() decides.
 */
#include "platform/OwnSoundDrop.h"

#include <utility>

namespace daloro {

OwnSoundDrop::OwnSoundDrop(AudioFormat format, qint64 holdFrames,
                           std::shared_ptr<const OwnPlaybackClients> own,
                           std::chrono::steady_clock::duration tail, AudioGate::Output output, Notify notify)
    : m_gate(format, holdFrames, std::move(output))
    , m_own(std::move(own))
    , m_tail(tail)
    , m_notify(std::move(notify))
{}

bool OwnSoundDrop::sounding() const
{
    return m_own && m_own->soundedWithin(m_tail);
}

void OwnSoundDrop::push(const AudioBufferView &buffer)
{
    if (sounding()) {
        // A sound that starts again cancels the earlier request, so push() asks anew once it has
        // faded.
        m_endAsked = false;
        if (!m_gate.dropping()) {
            m_gate.setDropping(true);
            m_notify(true);
        }
    } else if (m_gate.dropping() && !m_endAsked) {
        m_endAsked = true;
        m_notify(false);
    }
    m_gate.push(buffer);
}

bool OwnSoundDrop::release()
{
    m_endAsked = false;
    if (!m_gate.dropping())
        return true;
    if (sounding())
        return false;
    m_gate.setDropping(false);
    return true;
}

} // namespace daloro

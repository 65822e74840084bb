#pragma once

#include "audio/AudioGate.h"
#include "platform/OwnPlaybackClients.h"

#include <chrono>
#include <functional>
#include <memory>

namespace daloro {

// A recording of the whole output carries the program's own sounds too: this drops the meeting
// audio while one of them may be in it. It reads the players' marks (OwnPlaybackClients) as each
// buffer arrives, on the thread that hands the audio on, so the drop begins with the first buffer
// recorded after a player marked that it is about to play, whatever the main thread is doing.
// Audio goes through an AudioGate a hold late, so the buffer before goes too.
//
// The drop lasts while a mark is open and `tail` after the last one ended (what the output had
// rendered of the sound may still reach the record: the sink's latency and a fragment). It then
// asks to end (`notify(false)`), and ends only when release() is called: the owner first announces
// the end of its seam, so that nothing is handed on between the seams. `notify(true)` tells that a
// drop began (the owner opens its seam).
//
// Not thread-safe: push() on the recording's thread, release() from another under the same lock;
// `notify` is called during push().
class OwnSoundDrop
{
public:
    using Notify = std::function<void(bool dropping)>;

    OwnSoundDrop(AudioFormat format, qint64 holdFrames, std::shared_ptr<const OwnPlaybackClients> own,
                 std::chrono::steady_clock::duration tail, AudioGate::Output output, Notify notify);

    void push(const AudioBufferView &buffer);
    // Ends the drop unless one of the program's sounds has begun again meanwhile; whether it ended.
    bool release();
    [[nodiscard]] bool dropping() const { return m_gate.dropping(); }

private:
    [[nodiscard]] bool sounding() const;

    AudioGate m_gate;
    const std::shared_ptr<const OwnPlaybackClients> m_own;
    const std::chrono::steady_clock::duration m_tail;
    const Notify m_notify;
    // notify(false) was called and release() has not come yet.
    bool m_endAsked = false;
};

} // namespace daloro

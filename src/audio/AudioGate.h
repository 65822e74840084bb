#pragma once

#include "audio/AudioFormat.h"

#include <QtGlobal>

#include <functional>
#include <vector>

namespace daloro {

// Hands audio on one hold later (a fragment, say), so that a drop decided a moment too late still
// takes what came just before it: while dropping, nothing goes on, and the audio held back when
// the drop began goes too; once the drop ends, as much again is dropped before audio goes on,
// which takes what was under way when it ended. What passes is never changed, reordered or
// repeated, and goes on in pieces of at most the hold.
//
// Not thread-safe: one thread (or one lock) at a time; the output is called during push(). The
// format is float32, interleaved.
class AudioGate
{
public:
    using Output = std::function<void(const AudioBufferView &)>;

    AudioGate(AudioFormat format, qint64 holdFrames, Output output);

    void push(const AudioBufferView &buffer);
    void setDropping(bool dropping);
    [[nodiscard]] bool dropping() const { return m_dropping; }
    // Frames held back now.
    [[nodiscard]] qint64 held() const { return qint64(m_held.size()) / m_channels; }

private:
    const AudioFormat m_format;
    const int m_channels;
    const qint64 m_hold;
    const Output m_output;
    bool m_dropping = false;
    // Frames still to drop after a drop ended.
    qint64 m_dropAfter = 0;
    std::vector<float> m_held;
};

} // namespace daloro

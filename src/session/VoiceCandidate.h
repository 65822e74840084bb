#pragma once

#include <QString>

namespace daloro {

// A saved person whose voice sounds like a speaker's, offered when naming the speaker. Saved
// people's names are unique ignoring case, so the name identifies the entry.
struct VoiceCandidate
{
    QString name;
    // Very close (at most 0.4): a close match rather than a possible one.
    bool isClose = false;

    friend bool operator==(const VoiceCandidate &, const VoiceCandidate &) = default;
};

} // namespace daloro

#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace daloro {

// One finished line of one audio source, as a speech engine delivers it.
struct FinalUtterance
{
    // The line as recognised: token texts joined and trimmed; never empty.
    QString text;
    // The voice label within the source and run ("1", "2", …).
    std::optional<QString> speaker;
    // The voice embedding of the line's audio, when enough clean audio could be cut for it.
    std::optional<std::vector<float>> voicePrint;
    // The line got the label of a known voice although its distance to it was large.
    bool speakerUncertain = false;

    bool operator==(const FinalUtterance &) const = default;
};

} // namespace daloro

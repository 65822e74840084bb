#pragma once

#include "core/Result.h"
#include "voice/VoiceError.h"

#include <QString>

#include <span>
#include <vector>

namespace daloro {

// What turns one window of speech (16 kHz mono floats, at most 10 s) into an embedding. The
// embedder cuts recordings into windows, averages and checks; a model only embeds one window.
// Implementations are immutable once loaded and may be used from any thread.
class VoiceWindowModel
{
public:
    virtual ~VoiceWindowModel() = default;

    // The model family with its version, recorded with every saved print.
    [[nodiscard]] virtual QString family() const = 0;
    [[nodiscard]] virtual Result<std::vector<float>, VoiceError>
    embedWindow(std::span<const float> samples) const = 0;
};

} // namespace daloro

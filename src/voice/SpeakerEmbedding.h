#pragma once

#include "core/Result.h"
#include "voice/VoiceError.h"

#include <QCoro/QCoroTask>

#include <vector>

namespace daloro {

// What the voice side asks of a voice-print computer. Called on the main thread; the work runs
// elsewhere and the result comes back on the caller's thread.
class SpeakerEmbedding
{
public:
    virtual ~SpeakerEmbedding() = default;

    // Makes the model ready (loads it once; a failed load is tried again on the next call).
    virtual QCoro::Task<Result<void, VoiceError>> prepare() = 0;
    // The unit-length print of 16 kHz mono float samples.
    virtual QCoro::Task<Result<std::vector<float>, VoiceError>> embed(std::vector<float> samples) = 0;
    // The family (with version) of the prints embed() gives, recorded with saved prints.
    [[nodiscard]] virtual QString family() const = 0;
};

} // namespace daloro

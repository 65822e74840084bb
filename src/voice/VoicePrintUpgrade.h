#pragma once

#include "voice/SpeakerEmbedding.h"

#include <QByteArray>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

namespace daloro {

class VoiceProfileStore;

// After the voice-print model changes, saved people whose samples are of an older family can no
// longer be compared with new prints. Those with a saved clip get one print of the current family
// made from it, which replaces their old samples; those without a clip keep their samples in their
// own family, where they are compared only with each other, until the person is named again.
//
// Runs in the background on the main thread and never blocks a start or a meeting: one person at a
// time, the clip read (size-bounded, never through a link) and handed to the embedder, whose worker
// thread does the signal processing, so a meeting's lines wait behind at most one clip. A person
// changed meanwhile (gone, or given a sample of the current family) and a store pointed at another
// account are left as they are; a store destroyed meanwhile ends the work. The result is the number
// of people re-made.
QCoro::Task<int> remakeOlderPrints(QPointer<VoiceProfileStore> store,
                                   std::weak_ptr<SpeakerEmbedding> embedder);

// The samples of a saved clip: a 16-bit linear PCM mono WAVE file at `sampleRate`, as the store
// writes them (full scale 1.0). None for anything else.
[[nodiscard]] std::optional<std::vector<float>> clipSamples(const QByteArray &wav, int sampleRate);

} // namespace daloro

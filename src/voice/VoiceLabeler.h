#pragma once

#include "speech/SpeakerLabeler.h"
#include "voice/SpeakerEmbedding.h"
#include "voice/VoiceClusterer.h"

#include <memory>

namespace daloro {

// The labeller of one audio source for one run of listening: it computes each finished line's
// voice print and asks its clusterer which voice of the run the line belongs to. The speech
// service's own speaker tag is ignored. Lines whose print cannot be made keep the previous
// speaker's label (or "1").
//
// Main thread. Held through a shared pointer by the source's recogniser (and by the session,
// whose corrections edit clusterer()); a line being labelled keeps its labeller alive until done,
// and sees corrections made while its print was computed.
class VoiceLabeler final : public SpeakerLabeler, public std::enable_shared_from_this<VoiceLabeler>
{
public:
    // The shortest line (2.5 s) whose print is handed back with its label.
    static constexpr qsizetype kPrintedLine = 40000;

    static std::shared_ptr<VoiceLabeler> create(std::shared_ptr<SpeakerEmbedding> embedder);

    QCoro::Task<SpeakerLabel> label(std::optional<std::vector<float>> samples,
                                    std::optional<QString> serviceSpeaker) override;

    [[nodiscard]] VoiceClusterer &clusterer() { return m_clusterer; }
    [[nodiscard]] const VoiceClusterer &clusterer() const { return m_clusterer; }

private:
    explicit VoiceLabeler(std::shared_ptr<SpeakerEmbedding> embedder);

    std::shared_ptr<SpeakerEmbedding> m_embedder;
    VoiceClusterer m_clusterer;
};

} // namespace daloro

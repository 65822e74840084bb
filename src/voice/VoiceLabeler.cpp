/*
 * Turns a line's samples into a voice print and lets the clusterer choose the label. A line
 * without samples and a failed embedding take the same path, a clusterer call without a print, so
 * a label comes back either way.
 */
#include "voice/VoiceLabeler.h"

#include "core/Log.h"

namespace daloro {

std::shared_ptr<VoiceLabeler> VoiceLabeler::create(std::shared_ptr<SpeakerEmbedding> embedder)
{
    return std::shared_ptr<VoiceLabeler>(new VoiceLabeler(std::move(embedder)));
}

VoiceLabeler::VoiceLabeler(std::shared_ptr<SpeakerEmbedding> embedder)
    : m_embedder(std::move(embedder))
{}

QCoro::Task<SpeakerLabel> VoiceLabeler::label(std::optional<std::vector<float>> samples,
                                              std::optional<QString>)
{
    // Held in the coroutine's frame, so the members stay valid across the co_await.
    const std::shared_ptr<VoiceLabeler> self = shared_from_this();
    const auto result = [](const VoiceClusterer::Outcome &outcome) {
        SpeakerLabel label;
        label.label = outcome.label;
        label.distance = outcome.distance;
        label.isNewVoice = outcome.isNew;
        return label;
    };
    if (!samples)
        co_return result(self->m_clusterer.label(std::nullopt, std::chrono::milliseconds(0)));

    // Counted before the samples are moved into embed().
    const qsizetype count = qsizetype(samples->size());
    const std::shared_ptr<SpeakerEmbedding> embedder = self->m_embedder;
    auto print = co_await embedder->embed(std::move(*samples));
    if (!print) {
        qCDebug(Log::voice).noquote()
            << QStringLiteral("couldn't embed a line: %1").arg(print.error().message());
        co_return result(self->m_clusterer.label(std::nullopt, std::chrono::milliseconds(0)));
    }
    // 16 samples make a millisecond: 40000 samples are 2500 ms, so kPrintedLine and the
    // clusterer's kLongLine begin at the same length.
    SpeakerLabel label = result(self->m_clusterer.label(*print, std::chrono::milliseconds(count / 16)));
    if (count >= kPrintedLine)
        label.embedding = std::move(print.value());
    co_return label;
}

} // namespace daloro

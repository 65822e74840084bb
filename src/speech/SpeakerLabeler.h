#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace daloro {

// The speaker label of one finished line, as a labeller gives it.
struct SpeakerLabel
{
    QString label;
    // Distance between the line and the voice whose label was given; none without a comparison.
    std::optional<float> distance;
    // The labeller opened a new voice for this line.
    bool isNewVoice = false;
    // The line's voice embedding, handed back only for lines of at least 2.5 s.
    std::optional<std::vector<float>> embedding;
};

// What the recogniser asks of speaker voice recognition: a label for each finished line, one line
// at a time, in recognition order. Main thread; never fails, always gives a label.
class SpeakerLabeler
{
public:
    virtual ~SpeakerLabeler() = default;

    // `samples`: the line's 16 kHz mono audio when it could be cut; `serviceSpeaker`: the speech
    // service's own tag of the line, which a voice-print labeller is free to ignore.
    virtual QCoro::Task<SpeakerLabel> label(std::optional<std::vector<float>> samples,
                                            std::optional<QString> serviceSpeaker) = 0;
};

// The labeller used until voice prints are available: every line gets the recogniser's own
// speaker tag, or "1" when the service gave none. No distances, no new voices, no embeddings.
class ServiceSpeakerLabeler final : public SpeakerLabeler
{
public:
    QCoro::Task<SpeakerLabel> label(std::optional<std::vector<float>> samples,
                                    std::optional<QString> serviceSpeaker) override;
};

} // namespace daloro

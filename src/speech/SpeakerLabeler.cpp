/*
 * Passes the service's speaker tag through, an empty one included; only an absent tag becomes "1".
 */
#include "speech/SpeakerLabeler.h"

namespace daloro {

QCoro::Task<SpeakerLabel> ServiceSpeakerLabeler::label(std::optional<std::vector<float>>,
                                                       std::optional<QString> serviceSpeaker)
{
    SpeakerLabel result;
    result.label = serviceSpeaker.value_or(QStringLiteral("1"));
    co_return result;
}

} // namespace daloro

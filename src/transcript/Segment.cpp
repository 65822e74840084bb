#include "transcript/Segment.h"

#include <QCoreApplication>

namespace daloro {

QString Segment::shownTranslation() const
{
    if (refinedTranslation)
        return *refinedTranslation;
    if (draftTranslation)
        return *draftTranslation;
    return {};
}

std::optional<QString> Segment::badge() const
{
    if (toUser) {
        //: Badge on a line addressed to the user (a question or request)
        return QCoreApplication::translate("Segment", "Asked you");
    }
    if (mentionsUser) {
        //: Badge on a line that mentions the user's name
        return QCoreApplication::translate("Segment", "Mentioned you");
    }
    return std::nullopt;
}

std::optional<SpeakerKey> Segment::speakerKey() const
{
    if (!speaker)
        return std::nullopt;
    return SpeakerKey{source, *speaker, run};
}

} // namespace daloro

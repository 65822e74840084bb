/*
 * Flattens finished segments and live text into the same DisplayLine: a segment fills every field,
 * while live text leaves run, note, alertLabel and the other flags at their defaults.
 */
#include "ui/DisplayLine.h"

#include "core/EnumText.h"

namespace daloro {

DisplayLine DisplayLine::fromSegment(const Segment &segment)
{
    DisplayLine line;
    // QUuid prints lower-case hex digits, hence the conversion.
    line.id = segment.id.toString(QUuid::WithoutBraces).toUpper();
    line.source = segment.source;
    line.speaker = segment.speaker;
    line.run = segment.run;
    line.translation = segment.shownTranslation();
    line.original = segment.original;
    line.note = segment.note;
    line.alertLabel = segment.badge();
    line.toUser = segment.toUser;
    line.isLive = false;
    line.speakerUncertain = segment.speakerUncertain;
    return line;
}

DisplayLine DisplayLine::live(const LiveLine &live, AudioSource source)
{
    DisplayLine line;
    line.id = QStringLiteral("live-") + toString(source);
    line.source = source;
    line.speaker = live.speaker;
    // A live line without a translation gets an empty string, since this field is not optional.
    line.translation = live.translation.value_or(QString());
    line.original = live.original;
    line.isLive = true;
    return line;
}

} // namespace daloro

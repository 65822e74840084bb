/*
 * Shortens a speaker's name to its trailing number or its first character for display.
 */
#include "ui/SpeakerMonogram.h"

#include "core/Graphemes.h"
#include "transcript/TranscriptStore.h"

namespace daloro {

QString SpeakerMonogram::of(QStringView name)
{
    qsizetype start = name.size();
    while (start > 0 && name.at(start - 1) >= u'0' && name.at(start - 1) <= u'9')
        --start;
    if (start < name.size()) {
        const QString digits = name.mid(start).toString();
        // "Speaker 12" in English leaves `start` at 8 and yields "12"; "Studio 54" fails this
        // comparison and falls through to "S".
        if (name == TranscriptStore::unnamedSpeakerName(digits))
            return digits;
    }
    if (name.isEmpty())
        return QStringLiteral("?");
    GraphemeCursor cursor(name);
    const qsizetype end = cursor.next();
    return name.first(end > 0 ? end : name.size()).toString().toUpper();
}

} // namespace daloro

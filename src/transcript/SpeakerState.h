#pragma once

#include "transcript/SpeakerKey.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace daloro {

// The live transcript's speaker state as it was before a speaker correction, put back on undo.
// A plain value: the five speaker maps of the store and every line's label and uncertainty flag.
struct SpeakerState
{
    struct Line
    {
        std::optional<QString> speaker;
        bool uncertain = false;

        friend bool operator==(const Line &, const Line &) = default;
    };

    QHash<SpeakerKey, QString> names;
    QSet<SpeakerKey> recognized;
    QHash<SpeakerKey, QString> suggestions;
    QHash<SpeakerKey, QString> aliases;
    QHash<SpeakerKey, QSet<QString>> rejected;
    QHash<QUuid, Line> lines;

    friend bool operator==(const SpeakerState &, const SpeakerState &) = default;
};

} // namespace daloro

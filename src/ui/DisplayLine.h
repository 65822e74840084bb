#pragma once

#include "core/AudioSource.h"
#include "transcript/LiveLine.h"
#include "transcript/Segment.h"

#include <QColor>
#include <QString>

#include <optional>

namespace daloro {

// One line as the subtitles and the transcript show it, from a finished line or from a source's
// live text. Live lines are identified as "live-" and the source's text form, so the row of a
// source's live text updates in place while its text changes; finished lines by their id in the
// upper-case form with hyphens.
struct DisplayLine
{
    QString id;
    AudioSource source = AudioSource::meeting;
    std::optional<QString> speaker;
    std::optional<qint64> run;
    QString translation;
    QString original;
    std::optional<QString> note;
    std::optional<QString> alertLabel;
    bool toUser = false;
    bool isLive = false;
    bool speakerUncertain = false;

    friend bool operator==(const DisplayLine &, const DisplayLine &) = default;

    [[nodiscard]] static DisplayLine fromSegment(const Segment &segment);
    [[nodiscard]] static DisplayLine live(const LiveLine &line, AudioSource source);
};

// A speaker's tag on the subtitles: the name as shown and its colour. Compared exactly, case and
// colour included.
struct SpeakerTag
{
    QString name;
    QColor color;

    friend bool operator==(const SpeakerTag &, const SpeakerTag &) = default;
};

} // namespace daloro

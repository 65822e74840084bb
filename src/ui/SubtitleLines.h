#pragma once

#include "core/MeetingLanguage.h"
#include "session/SessionState.h"
#include "ui/DisplayLine.h"

#include <QHash>
#include <QList>

#include <optional>

namespace daloro {

class TranscriptStore;

// The session's status in a few words, as the subtitles, the transcript window's status bar and
// its progress pill show it. `hinted` adds, where one helps, the hot key to press: `listeningKey`
// ("Ctrl+Alt+T"), which the caller gives only while the program holds it; without it the hinted
// text says the state alone ("Not listening.").
[[nodiscard]] QString sessionStatusText(const SessionState &state, bool hinted,
                                        const QString &listeningKey = QString());

// The rules of the subtitle panel's lines, apart from any window so that tests can drive them.
namespace subtitles {

// The lines the panel shows: the newest finished lines, then the live text of the meeting audio
// and of the microphone; at most lineCount + earlierCount of them (the counts are taken as at
// least 1 and at least 0). The first `earlier` lines are drawn small, the newest
// max(1, lineCount) full size.
struct LineChoice
{
    QList<DisplayLine> lines;
    qsizetype earlier = 0;
};
[[nodiscard]] LineChoice chooseLines(const QList<Segment> &segments, const QHash<AudioSource, LiveLine> &live,
                                     int lineCount, int earlierCount);

// The tag of a line: the speaker's shown name ("?" added for an uncertain speaker unless the name
// is already a suggestion ending in "?") in the speaker's colour; else, only while both sources
// are captured, the source's label in the source's colour; else none. Colours are the dark
// members: the panel is dark in both appearances.
[[nodiscard]] std::optional<SpeakerTag> speakerLabel(const DisplayLine &line, const TranscriptStore &store,
                                                     bool captureMeeting, bool captureMic);

// What the panel says while it has no lines; `listeningKey` as for sessionStatusText.
[[nodiscard]] QString placeholderText(const SessionState &state, bool hasNotice,
                                      MeetingLanguage meetingLanguage, const QString &listeningKey);

} // namespace subtitles
} // namespace daloro

/*
 * Turns the session state and the transcript into what the subtitle panel draws: which lines,
 * whose tag on each, and a status text. The functions keep nothing between calls, so a caller asks
 * again whenever an input changes. The panel's lines are chosen first and then tagged one by one,
 * while the placeholder builds on the general status text and overrides it in two cases.
 */
#include "ui/SubtitleLines.h"

#include "transcript/TranscriptStore.h"
#include "ui/ThemeColor.h"

#include <QCoreApplication>

#include <algorithm>

namespace daloro {

QString sessionStatusText(const SessionState &state, bool hinted, const QString &listeningKey)
{
    // The switch has no default, so a compiler that checks enum switches can point out a Kind
    // added later. Each case returns except preparing, which leaves the switch for the text of its
    // current step.
    switch (state.kind) {
    case SessionState::Kind::idle:
        if (hinted && !listeningKey.isEmpty())
            //: Subtitles placeholder; the argument is the listening hot key, such as "Ctrl+Alt+T"
            return QCoreApplication::translate("SessionStatus", "Not listening. Press %1 to start.")
                .arg(listeningKey);
        if (hinted)
            //: Subtitles placeholder where the program holds no listening hot key
            return QCoreApplication::translate("SessionStatus", "Not listening.");
        //: Session status: not listening
        return QCoreApplication::translate("SessionStatus", "Idle");
    case SessionState::Kind::listening:
        //: Session status
        return QCoreApplication::translate("SessionStatus", "Listening");
    case SessionState::Kind::paused:
        if (hinted && !listeningKey.isEmpty())
            //: Subtitles placeholder; the argument is the listening hot key, such as "Ctrl+Alt+T"
            return QCoreApplication::translate("SessionStatus", "Paused. Press %1 to resume.")
                .arg(listeningKey);
        if (hinted)
            //: Subtitles placeholder where the program holds no listening hot key
            return QCoreApplication::translate("SessionStatus", "Paused.");
        //: Session status
        return QCoreApplication::translate("SessionStatus", "Paused");
    case SessionState::Kind::stopping:
        //: Session status
        return QCoreApplication::translate("SessionStatus", "Stopping…");
    case SessionState::Kind::preparing:
        break;
    }
    return SessionState::statusText(state.step);
}

namespace subtitles {

LineChoice chooseLines(const QList<Segment> &segments, const QHash<AudioSource, LiveLine> &live,
                       int lineCount, int earlierCount)
{
    // With lineCount 2 and earlierCount 3, shown is 5. Ten finished lines and two live ones first
    // give segments 5 to 9 plus the live pair, seven in all; the trim drops two, leaving segments
    // 7 to 9 and the live pair, with earlier = 3.
    const qsizetype current = std::max(1, lineCount);
    const qsizetype shown = current + std::max(0, earlierCount);

    LineChoice choice;
    for (qsizetype i = std::max<qsizetype>(0, segments.size() - shown); i < segments.size(); ++i)
        choice.lines.append(DisplayLine::fromSegment(segments[i]));
    for (const AudioSource source : allAudioSources()) {
        const auto it = live.constFind(source);
        if (it != live.constEnd())
            choice.lines.append(DisplayLine::live(*it, source));
    }
    // Live lines were appended last, so trimming at the front gives up the oldest finished lines
    // first.
    if (choice.lines.size() > shown)
        choice.lines.remove(0, choice.lines.size() - shown);
    choice.earlier = std::max<qsizetype>(0, choice.lines.size() - current);
    return choice;
}

std::optional<SpeakerTag> speakerLabel(const DisplayLine &line, const TranscriptStore &store,
                                       bool captureMeeting, bool captureMic)
{
    // A speaker the store has no name for falls through to the source label, just like a line
    // without a speaker.
    if (line.speaker) {
        if (auto name = store.speakerName(line.source, line.speaker, line.run)) {
            if (line.speakerUncertain && !name->endsWith(u'?'))
                name->append(u'?');
            return SpeakerTag{*name, ThemeColor::speakerColor(*line.speaker, line.source).dark()};
        }
    }
    if (captureMeeting && captureMic)
        return SpeakerTag{label(line.source), ThemeColor::sourceColor(line.source).dark()};
    return std::nullopt;
}

QString placeholderText(const SessionState &state, bool hasNotice, MeetingLanguage meetingLanguage,
                        const QString &listeningKey)
{
    if (state.is(SessionState::Kind::listening))
        //: Subtitles placeholder; the argument is the meeting language
        return QCoreApplication::translate("SubtitleView", "Listening for %1…")
            .arg(displayName(meetingLanguage));
    // While a notice stands, the idle text leaves out the hot key hint that sessionStatusText
    // could add.
    if (state.is(SessionState::Kind::idle) && hasNotice)
        return QCoreApplication::translate("SubtitleView", "Not listening.");
    return sessionStatusText(state, true, listeningKey);
}

} // namespace subtitles
} // namespace daloro

#pragma once

#include "core/AudioSource.h"
#include "session/NamedVoicePrint.h"
#include "transcript/SpeakerKey.h"
#include "transcript/SpeakerState.h"
#include "voice/VoiceClusterer.h"
#include "voice/VoiceProfile.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace daloro {

// The last correction of a line's speaker: what happened (for the toast), and what its undo puts
// back. A plain value, held by the session's voice side until it is undone, dismissed, replaced by
// the next correction or the transcript is reset.
struct SpeakerCorrection
{
    // What the user asked for, and afterwards what happened.
    //  As a request: named(name) the speaker is the person called name; notThem(label) the line
    //  belongs to another speaker of this meeting, given by label; someoneNew: one line goes to a new
    //  speaker, or, for all lines, the speaker is not who they were named or suggested as.
    //  As a record: named(name) the speaker is now called name; notThem(name) the speaker is no
    //  longer name; someoneNew the line went to a new speaker.
    struct Outcome
    {
        enum class Kind { named, notThem, someoneNew };

        Kind kind = Kind::someoneNew;
        QString text; // the name (or, for a notThem request, the label); empty for someoneNew

        static Outcome named(QString name) { return {Kind::named, std::move(name)}; }
        static Outcome notThem(QString nameOrLabel) { return {Kind::notThem, std::move(nameOrLabel)}; }
        static Outcome someoneNew() { return {Kind::someoneNew, {}}; }

        friend bool operator==(const Outcome &, const Outcome &) = default;
    };

    // The state taken just before the correction.
    struct UndoState
    {
        SpeakerState store;
        QList<VoiceProfile> profiles;
        QHash<SpeakerKey, NamedVoicePrint> learned;
        QHash<SpeakerKey, NamedVoicePrint> saved;
        QHash<AudioSource, VoiceClusterer> labelers;
        std::optional<qint64> labelerRun;
    };

    QUuid id;
    Outcome outcome;
    // Lines relabelled: 1 for one line, else the lines the speaker had just before.
    int lines = 0;
    // After a naming: the samples the saved person of that name now has (with consent only).
    std::optional<int> samples;
    UndoState undo;
    // Each source's clusterer just after the correction: voices numbered from its counter on were
    // born after the correction and survive the undo.
    QHash<AudioSource, VoiceClusterer> voices;
    // The saved people just after the correction: what the correction itself changed is the
    // difference between these and undo.profiles, and that is all an undo takes back.
    QList<VoiceProfile> profilesAfter;

    // `current` (the saved people now) with this correction's own changes taken back: people it
    // created lose the samples it gave them and go when nothing else is left; people it changed
    // lose the samples it added and get back those it removed (when still of the same model);
    // everything done since (people forgotten, merged, renamed, added, samples learned) stays.
    [[nodiscard]] QList<VoiceProfile> revertedProfiles(const QList<VoiceProfile> &current) const;
};

} // namespace daloro

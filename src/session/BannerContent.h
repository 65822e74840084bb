#pragma once

#include "core/AudioSource.h"
#include "session/SessionNotice.h"
#include "session/SessionState.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace daloro {

// What the session banner shows: a condition of the listening session that needs the user, with
// the one thing to do about it. Shown by the transcript window and the subtitle panel alike.
struct BannerContent
{
    enum class Tone { info, warning, problem, progress };

    // A banner button. `source` means something for audioSettings only and takes no part in the
    // comparison of the other kinds.
    struct Action
    {
        enum class Kind { audioSettings, upgrade, topUp, restart, saveAgain };
        Kind kind = Kind::restart;
        AudioSource source = AudioSource::meeting;

        static Action audioSettings(AudioSource source) { return {Kind::audioSettings, source}; }
        static Action upgrade() { return {Kind::upgrade, AudioSource::meeting}; }
        static Action topUp() { return {Kind::topUp, AudioSource::meeting}; }
        static Action restart() { return {Kind::restart, AudioSource::meeting}; }
        static Action saveAgain() { return {Kind::saveAgain, AudioSource::meeting}; }

        friend bool operator==(const Action &a, const Action &b)
        {
            return a.kind == b.kind && (a.kind != Kind::audioSettings || a.source == b.source);
        }
    };

    QString text;
    Tone tone = Tone::info;
    QList<Action> actions;
    bool dismissible = false;

    friend bool operator==(const BannerContent &, const BannerContent &) = default;

    // What the rule reads of the session and the account.
    struct Inputs
    {
        SessionState state;
        QSet<AudioSource> reconnecting;
        std::optional<SessionNotice> notice;
        QSet<AudioSource> silentSources;
        std::optional<QString> lowTimeWarning;
        bool hasPaidPlan = false;
        // Why a meeting of the history is not on disk (its last write failed); none when all is.
        std::optional<QString> unsavedReason;
        // No sound server answers now: no start can capture anything, so none is offered.
        bool soundServerDown = false;
    };

    // The banner for the session as it stands; none when nothing needs the user. Conditions are
    // tried in order: a lost connection while listening or paused, a meeting that could not be
    // saved (in any state: what is not on disk is lost at quit, and a save that works again ends it
    // by itself, so it goes before the notice, which stays until dismissed), a notice left by the
    // last session while idle, silent meeting audio while listening, little meeting time left.
    [[nodiscard]] static std::optional<BannerContent> rule(const Inputs &inputs);

    // The label of a button; the restart button says "Listen Here" when another computer took the
    // stream over (`notice`), "Start Again" otherwise.
    [[nodiscard]] static QString label(const Action &action, const std::optional<SessionNotice> &notice);
};

} // namespace daloro

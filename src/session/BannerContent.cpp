#include "session/BannerContent.h"

#include "core/OutsideText.h"

#include <QCoreApplication>

namespace daloro {

std::optional<BannerContent> BannerContent::rule(const Inputs &in)
{
    using Kind = SessionState::Kind;
    const QList<Action> outOfTime{in.hasPaidPlan ? Action::topUp() : Action::upgrade()};

    if (in.state.isRunning() && !in.reconnecting.isEmpty())
        return BannerContent{QCoreApplication::translate("SessionBanner", "Connection lost. Reconnecting…"),
                             Tone::progress,
                             {},
                             false};

    if (in.unsavedReason)
        //: Banner while a meeting could not be written to disk; the argument is the system's reason,
        //: such as “No space left on device”
        return BannerContent{
            QCoreApplication::translate("SessionBanner", "Couldn't save to Meeting History: %1.")
                .arg(plainOutsideText(*in.unsavedReason)),
            Tone::problem,
            {Action::saveAgain()},
            false};

    if (in.state.is(Kind::idle) && in.notice) {
        BannerContent content{in.notice->text, Tone::problem, {}, true};
        switch (in.notice->kind) {
        case SessionNotice::Kind::info:
            content.tone = Tone::info;
            break;
        case SessionNotice::Kind::outOfTime:
            content.tone = Tone::warning;
            content.actions = outOfTime;
            break;
        case SessionNotice::Kind::otherDevice:
        case SessionNotice::Kind::problem:
            // A start cannot help while no sound server answers: the notice (or the checklist)
            // says what to do; the offer comes back once one answers.
            if (!in.soundServerDown)
                content.actions = {Action::restart()};
            break;
        case SessionNotice::Kind::microphoneDenied:
            content.actions = {Action::audioSettings(AudioSource::me)};
            break;
        }
        return content;
    }

    if (in.state.is(Kind::listening) && in.silentSources.contains(AudioSource::meeting))
        return BannerContent{QCoreApplication::translate(
                                 "SessionBanner",
                                 "No meeting audio yet. If your meeting is playing, check that the meeting "
                                 "plays through this computer's default output in the desktop's sound "
                                 "settings."),
                             Tone::warning,
                             {Action::audioSettings(AudioSource::meeting)},
                             false};

    if (in.lowTimeWarning)
        return BannerContent{*in.lowTimeWarning, Tone::warning, outOfTime, false};

    return std::nullopt;
}

QString BannerContent::label(const Action &action, const std::optional<SessionNotice> &notice)
{
    switch (action.kind) {
    case Action::Kind::audioSettings:
        //: Banner button: opens the desktop's sound settings
        return QCoreApplication::translate("SessionBanner", "Open Sound Settings");
    case Action::Kind::upgrade:
        return QCoreApplication::translate("SessionBanner", "Upgrade");
    case Action::Kind::topUp:
        return QCoreApplication::translate("SessionBanner", "Add 5 Hours");
    case Action::Kind::saveAgain:
        //: Banner button: writes the meetings that could not be saved again
        return QCoreApplication::translate("SessionBanner", "Try Again");
    case Action::Kind::restart:
        break;
    }
    return notice && notice->kind == SessionNotice::Kind::otherDevice
               ? QCoreApplication::translate("SessionBanner", "Listen Here")
               : QCoreApplication::translate("SessionBanner", "Start Again");
}

} // namespace daloro

/*
 * Turns a plain snapshot of the session's inputs into the setup checklist shown before listening.
 * Three file-local helpers build one row each from the same inputs, and items() puts them
 * together; nothing is stored between calls, so equal inputs give equal rows for the same
 * interface language. Texts are looked up under the "SessionController" translation context, so
 * changing that string would lose their translations, while the row ids stay untranslated.
 */
#include "session/Readiness.h"

#include "backend/AccountModel.h"

#include <QCoreApplication>

namespace daloro {

namespace {

ReadinessItem accountItem(const Readiness::Inputs &in)
{
    using Status = ReadinessItem::Status;
    if (!in.signedIn)
        return {QStringLiteral("account"), QCoreApplication::translate("SessionController", "Account"),
                QCoreApplication::translate("SessionController", "Sign in with Google or email to start"),
                Status::missing};
    //: Setup checklist item: the account
    const QString title = QCoreApplication::translate("SessionController", "Signed in");
    // No plan name means the account is not loaded yet, so secondsRemaining may still be its
    // default 0. Showing the email alone avoids announcing that no time is left. The row is ready
    // either way: the remaining time changes the text, not the status.
    if (!in.planName)
        return {QStringLiteral("account"), title, in.email, Status::ready};
    //: Email · plan name, meeting time left (e.g. “25 min”)
    const QString detail = QCoreApplication::translate("SessionController", "%1 · %2, %3 left")
                               .arg(in.email, *in.planName, formatMinutes(in.secondsRemaining));
    return {QStringLiteral("account"), title, detail, Status::ready};
}

ReadinessItem packItem(const Readiness::Inputs &in)
{
    using Status = ReadinessItem::Status;
    //: The argument is a language pair such as “Japanese → English”
    const QString title =
        QCoreApplication::translate("SessionController", "%1 translation pack").arg(in.pairLabel);
    // Has to come before the switch, which dereferences the optional.
    if (!in.pack) {
        //: Translation pack status
        return {QStringLiteral("pack"), title, QCoreApplication::translate("SessionController", "Checking…"),
                Status::checking};
    }
    switch (*in.pack) {
    case TranslationPackStatus::installed:
        //: Translation pack status
        return {QStringLiteral("pack"), title, QCoreApplication::translate("SessionController", "Installed"),
                Status::ready};
    // Optional rather than missing, because SessionController::start() goes on without an
    // installed pack.
    case TranslationPackStatus::supported:
        return {QStringLiteral("pack"), title,
                QCoreApplication::translate("SessionController",
                                            "Not downloaded: instant translation is off until it is"),
                Status::optional};
    // Leaves the switch for the return below, which also catches a value outside the enumerators.
    case TranslationPackStatus::unsupported:
        break;
    }
    return {QStringLiteral("pack"), title,
            QCoreApplication::translate("SessionController",
                                        "Not available for this pair: instant translation is off"),
            Status::optional};
}

ReadinessItem audioItem(const Readiness::Inputs &in)
{
    using Status = ReadinessItem::Status;
    const QString audio = Readiness::sourcesText(in.captureMeeting, in.captureMic);
    const QString title = QCoreApplication::translate("SessionController", "Audio source");
    // Tested before the sound server: with both sources off and no server answering, the row asks
    // for a source first.
    if (audio.isEmpty())
        return {QStringLiteral("audio"), title,
                QCoreApplication::translate("SessionController",
                                            "Turn on Meeting audio or Microphone in the toolbar"),
                Status::missing};
    // Without a sound server no capture can start: said here, before a start fails on it.
    if (in.soundServerProblem)
        return {QStringLiteral("audio"), title, *in.soundServerProblem, Status::missing};
    return {QStringLiteral("audio"), title, audio, Status::ready};
}

} // namespace

QString Readiness::sourcesText(bool captureMeeting, bool captureMic)
{
    // Both sources are tested first; otherwise meeting audio alone would match and the microphone
    // would go unmentioned.
    if (captureMeeting && captureMic)
        return QCoreApplication::translate("SessionController", "Meeting audio and Microphone");
    if (captureMeeting)
        return QCoreApplication::translate("SessionController", "Meeting audio");
    if (captureMic)
        return QCoreApplication::translate("SessionController", "Microphone");
    // audioItem() relies on this empty text to tell that no source is on.
    return {};
}

QList<ReadinessItem> Readiness::items(const Inputs &inputs)
{
    return {accountItem(inputs), packItem(inputs), audioItem(inputs)};
}

} // namespace daloro

/*
 * Gives a session state its two text forms: text() builds the fixed, untranslated form for the
 * log, and statusText() looks up the translated sentence shown to the user for a step.
 */
#include "session/SessionState.h"

namespace daloro {

QString SessionState::text() const
{
    switch (kind) {
    case Kind::preparing:
        // The step appears in this kind only, so a paused state gives "paused" whatever its step
        // field holds.
        return QStringLiteral("preparing(%1)").arg(toString(step));
    case Kind::idle:
        return QStringLiteral("idle");
    case Kind::listening:
        return QStringLiteral("listening");
    case Kind::paused:
        return QStringLiteral("paused");
    case Kind::stopping:
        return QStringLiteral("stopping");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new kind is left out.
    return {};
}

QString SessionState::statusText(Step step)
{
    switch (step) {
    case Step::connecting:
        //: Session status while starting
        return QCoreApplication::translate("SessionController", "Connecting…");
    case Step::requestingMicrophone:
        //: Session status while starting
        return QCoreApplication::translate("SessionController", "Requesting microphone access…");
    case Step::startingRecognition:
        //: Session status while starting
        return QCoreApplication::translate("SessionController", "Starting speech recognition…");
    case Step::pausing:
        //: Session status
        return QCoreApplication::translate("SessionController", "Pausing…");
    case Step::reconnecting:
        //: Session status while resuming
        return QCoreApplication::translate("SessionController", "Reconnecting…");
    }
    return {};
}

} // namespace daloro

/*
 * Turns a speech engine error or a session error into a banner notice, pairing the error's own
 * sentence with the kind a view acts on.
 */
#include "session/SessionNotice.h"

namespace daloro {

QString message(SessionError error)
{
    switch (error) {
    case SessionError::microphoneDenied:
        break;
    }
    return QCoreApplication::translate(
        "SessionError",
        "Microphone access is off. Allow Tovi? to use the microphone in the desktop's sound settings.");
}

SessionNotice SessionNotice::fromError(const SpeechEngineError &error)
{
    Kind kind = Kind::problem;
    // The code is looked at only for backend errors; one from another origin stays a problem,
    // whatever its code says.
    if (error.origin() == SpeechEngineError::Origin::backend) {
        if (error.backendCode() == QLatin1String("QUOTA_EXHAUSTED"))
            kind = Kind::outOfTime;
        else if (error.backendCode() == QLatin1String("STREAM_ENDED"))
            kind = Kind::otherDevice;
    }
    return SessionNotice{error.message(), kind};
}

SessionNotice SessionNotice::fromError(SessionError error)
{
    return SessionNotice{message(error), Kind::microphoneDenied};
}

} // namespace daloro

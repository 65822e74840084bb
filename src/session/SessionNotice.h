#pragma once

#include "speech/SpeechEngine.h"

#include <QCoreApplication>
#include <QString>

namespace daloro {

// Why listening did not start: the microphone permission is refused.
enum class SessionError { microphoneDenied };

// The user's sentence for a session error.
[[nodiscard]] QString message(SessionError error);

// The banner notice after something ended or refused the session: the user's text, and what
// happened so that a view can choose its look and what it offers next.
struct SessionNotice
{
    enum class Kind {
        info,             // a plain message (listening stopped by itself after a silence)
        outOfTime,        // the backend refused a stream: the account's meeting time is used up
        otherDevice,      // another computer of the same account took the stream over
        microphoneDenied, // listening did not start: the microphone permission is refused
        problem,          // any other failure
    };

    QString text;
    Kind kind = Kind::problem;

    bool operator==(const SessionNotice &) const = default;

    // The notice of a failure: its text is the error's own sentence (the backend's message reaches
    // the user unchanged); the kind follows the backend's code, compared exactly: "QUOTA_EXHAUSTED"
    // is out of time, "STREAM_ENDED" another device, anything else a problem.
    [[nodiscard]] static SessionNotice fromError(const SpeechEngineError &error);
    [[nodiscard]] static SessionNotice fromError(SessionError error);
};

} // namespace daloro

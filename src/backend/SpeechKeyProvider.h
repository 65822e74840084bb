#pragma once

#include "backend/BackendError.h"
#include "backend/SpeechGrant.h"
#include "core/AudioSource.h"
#include "core/Result.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace daloro {

// The recogniser's view of the backend: where speech-stream leases come from. BackendClient is the
// implementation; tests may substitute their own.
//
// Threads: call from the main thread; the tasks resume there. The three calls are independent and
// may run at the same time (one recogniser per audio source holds its own lease). The provider
// keeps no record of open streams: the stream id lives with the caller.
class SpeechKeyProvider
{
public:
    virtual ~SpeechKeyProvider() = default;

    // Leases a new stream for `source`. Fails with a BackendError: the backend's code and message
    // (e.g. "QUOTA_EXHAUSTED"), a client-made code ("OFFLINE", "BAD_RESPONSE", "HTTP_<status>"), or
    // the token source's AuthError carried unchanged (BackendError::authError()).
    virtual QCoro::Task<Result<SpeechGrant, BackendError>> startStream(AudioSource source) = 0;

    // Renews the lease of a running stream. Fails as startStream does; the backend answers
    // "STREAM_EXPIRED" or "STREAM_ENDED" when the stream can no longer be renewed. An id that
    // cannot be one path segment (empty, "." or "..") is refused with "INVALID_STREAM_ID"
    // (status 0) without anything being sent.
    virtual QCoro::Task<Result<void, BackendError>> heartbeat(QString streamId) = 0;

    // Gives the stream back. Never fails: a failure is logged and swallowed. The task may be
    // dropped without awaiting it; it keeps what it needs alive and runs to its end by itself.
    virtual QCoro::Task<void> endStream(QString streamId) = 0;
};

} // namespace daloro

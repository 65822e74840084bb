#pragma once

#include <QMetaType>
#include <QString>
#include <QUrl>

namespace daloro {

// The backend's permission to run one speech stream. A grant is taken at every start and every
// reconnection of a recogniser and is never reused.
//
// `apiKey` is a temporary credential of the speech service: it lives only in memory (here and in
// the start message built from it) and must never be logged, shown or written anywhere. For that
// reason this type has no debug stream operator.
struct SpeechGrant
{
    // The backend's id of the stream; goes into the heartbeat and end requests.
    QString streamId;
    // Temporary key of the speech service, issued for this stream only.
    QString apiKey;
    // The speech-service model to ask for.
    QString model;
    // The speech service's WebSocket address. Always wss, or ws for 127.0.0.1 / localhost: the
    // client refuses a grant that would send the key in clear.
    QUrl websocketUrl;
    // Length of the lease in seconds; informational only (the client sets no timer on it).
    qint64 leaseSeconds = 0;
    // Heartbeat period in seconds; 0 when the backend gave none, which means: send no heartbeat.
    qint64 heartbeatSeconds = 0;

    bool operator==(const SpeechGrant &) const = default;
};

} // namespace daloro

Q_DECLARE_METATYPE(daloro::SpeechGrant)

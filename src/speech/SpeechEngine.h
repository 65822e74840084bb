#pragma once

#include "audio/AudioCaptureError.h"
#include "backend/BackendError.h"
#include "core/AudioSource.h"
#include "core/Result.h"
#include "speech/FinalUtterance.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace daloro {

// Why an engine could not start or had to stop: what failed, the user's sentence and, for a
// backend refusal, the backend's code (the session reacts to "QUOTA_EXHAUSTED" and
// "STREAM_ENDED").
class SpeechEngineError
{
public:
    enum class Origin {
        backend,    // the stream grant or a heartbeat (the token source's failures included)
        connection, // the speech service's socket
        capture,    // the audio capture
        service,    // the speech service stopped the stream or stopped answering
    };

    SpeechEngineError(Origin origin, QString message, QString backendCode = {});
    static SpeechEngineError fromBackend(const BackendError &error);
    static SpeechEngineError fromCapture(const AudioCaptureError &error);

    [[nodiscard]] Origin origin() const { return m_origin; }
    [[nodiscard]] const QString &message() const { return m_message; }
    // The backend's error code; empty unless the origin is the backend.
    [[nodiscard]] const QString &backendCode() const { return m_backendCode; }

    bool operator==(const SpeechEngineError &) const = default;

private:
    Origin m_origin;
    QString m_message;
    QString m_backendCode;
};

// One streaming recogniser for one audio source, driven by the session. Engines live on the main
// thread: every operation is called there and every signal is emitted there, so a direct connection
// has reacted by the time the emitting call goes on.
class SpeechEngine : public QObject
{
    Q_OBJECT

public:
    explicit SpeechEngine(QObject *parent = nullptr);
    ~SpeechEngine() override;

    [[nodiscard]] virtual AudioSource source() const = 0;

    // Leases a stream, connects, starts heartbeats and capture; completes once capture runs. The
    // vocabulary is kept for resume(). A failure emits neither failed() nor reconnectingChanged().
    virtual QCoro::Task<Result<void, SpeechEngineError>> start(QStringList vocabulary) = 0;
    // When connected and not paused: tears the stream down as stop() does and marks itself paused.
    virtual QCoro::Task<void> pause() = 0;
    // When paused: start() again with the kept vocabulary.
    virtual QCoro::Task<Result<void, SpeechEngineError>> resume() = 0;
    // Stops capture, lets the service finish, delivers every pending line, closes the connection
    // and ends the backend stream; returns after all of that. Safe to call more than once.
    virtual QCoro::Task<void> stop() = 0;

Q_SIGNALS:
    // The live text of the source (pending and not yet final text, joined) and the service's
    // speaker tag of its last token that has one. An empty text clears the live text.
    void liveTextChanged(const QString &text, const std::optional<QString> &speaker);
    // One finished line, in recognition order, after its voice was labelled.
    void lineFinished(const daloro::FinalUtterance &utterance);
    // The engine stopped on its own and will not recover; emitted after it tore itself down.
    void failed(const daloro::SpeechEngineError &error);
    // True when a reconnection begins, then exactly one false.
    void reconnectingChanged(bool reconnecting);
    // True after 20 s of digital silence, false when sound returns.
    void silentInputChanged(bool silent);
};

} // namespace daloro

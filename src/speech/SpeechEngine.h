#pragma once

#include "audio/AudioCaptureError.h"
#include "backend/BackendError.h"
#include "core/AudioSource.h"
#include "core/Result.h"
#include "speech/FinalUtterance.h"
#include "speech/SonioxProtocol.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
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
    static SpeechEngineError fromService(const SonioxError &error);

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
// thread: every operation is called there and every callback runs there. A new engine's callbacks
// do nothing until the owner replaces them.
class SpeechEngine : public QObject
{
    Q_OBJECT

public:
    // The live text of the source (pending and not yet final text, joined) and the service's
    // speaker tag of its last token that has one. An empty text clears the live text.
    using VolatileHandler = std::function<void(const QString &text, const std::optional<QString> &speaker)>;
    // One finished line, in recognition order, after its voice was labelled.
    using FinalHandler = std::function<void(const FinalUtterance &utterance)>;
    // The engine stopped on its own and will not recover; called after it tore itself down.
    using ErrorHandler = std::function<void(const SpeechEngineError &error)>;
    // onReconnecting: true when a reconnection begins, then exactly one false.
    // onSilentInput: true after 20 s of digital silence, false when sound returns.
    using FlagHandler = std::function<void(bool flag)>;

    explicit SpeechEngine(QObject *parent = nullptr);
    ~SpeechEngine() override;

    [[nodiscard]] virtual AudioSource source() const = 0;

    [[nodiscard]] const VolatileHandler &onVolatile() const { return m_onVolatile; }
    [[nodiscard]] const FinalHandler &onFinal() const { return m_onFinal; }
    [[nodiscard]] const ErrorHandler &onError() const { return m_onError; }
    [[nodiscard]] const FlagHandler &onReconnecting() const { return m_onReconnecting; }
    [[nodiscard]] const FlagHandler &onSilentInput() const { return m_onSilentInput; }
    // An empty function installs the do-nothing callback again.
    void setOnVolatile(VolatileHandler handler);
    void setOnFinal(FinalHandler handler);
    void setOnError(ErrorHandler handler);
    void setOnReconnecting(FlagHandler handler);
    void setOnSilentInput(FlagHandler handler);

    // Leases a stream, connects, starts heartbeats and capture; completes once capture runs. The
    // vocabulary is kept for resume(). A failure calls neither onError nor onReconnecting.
    virtual QCoro::Task<Result<void, SpeechEngineError>> start(QStringList vocabulary) = 0;
    // When connected and not paused: tears the stream down as stop() does and marks itself paused.
    virtual QCoro::Task<void> pause() = 0;
    // When paused: start() again with the kept vocabulary.
    virtual QCoro::Task<Result<void, SpeechEngineError>> resume() = 0;
    // Stops capture, lets the service finish, delivers every pending line, closes the connection
    // and ends the backend stream; returns after all of that. Safe to call more than once.
    virtual QCoro::Task<void> stop() = 0;

protected:
    VolatileHandler m_onVolatile;
    FinalHandler m_onFinal;
    ErrorHandler m_onError;
    FlagHandler m_onReconnecting;
    FlagHandler m_onSilentInput;
};

} // namespace daloro

/*
 * Builds the engine's error values from backend and capture failures, and gives the abstract
 * engine its constructor and destructor.
 */
#include "speech/SpeechEngine.h"

namespace daloro {

SpeechEngineError::SpeechEngineError(Origin origin, QString message, QString backendCode)
    : m_origin(origin)
    , m_message(std::move(message))
    , m_backendCode(std::move(backendCode))
{}

SpeechEngineError SpeechEngineError::fromBackend(const BackendError &error)
{
    return SpeechEngineError(Origin::backend, error.message(), error.code());
}

SpeechEngineError SpeechEngineError::fromCapture(const AudioCaptureError &error)
{
    // No code is passed, so two capture errors compare equal when their messages do.
    return SpeechEngineError(Origin::capture, error.message());
}

SpeechEngine::SpeechEngine(QObject *parent)
    : QObject(parent)
{}

SpeechEngine::~SpeechEngine() = default;

} // namespace daloro

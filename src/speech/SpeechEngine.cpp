#include "speech/SpeechEngine.h"

namespace daloro {

namespace {

SpeechEngine::VolatileHandler orNothing(SpeechEngine::VolatileHandler handler)
{
    return handler ? std::move(handler) : [](const QString &, const std::optional<QString> &) {};
}

SpeechEngine::FinalHandler orNothing(SpeechEngine::FinalHandler handler)
{
    return handler ? std::move(handler) : [](const FinalUtterance &) {};
}

SpeechEngine::ErrorHandler orNothing(SpeechEngine::ErrorHandler handler)
{
    return handler ? std::move(handler) : [](const SpeechEngineError &) {};
}

SpeechEngine::FlagHandler orNothing(SpeechEngine::FlagHandler handler)
{
    return handler ? std::move(handler) : [](bool) {};
}

} // namespace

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
    return SpeechEngineError(Origin::capture, error.message());
}

SpeechEngineError SpeechEngineError::fromService(const SonioxError &error)
{
    return SpeechEngineError(Origin::service, error.message());
}

SpeechEngine::SpeechEngine(QObject *parent)
    : QObject(parent)
    , m_onVolatile(orNothing(VolatileHandler()))
    , m_onFinal(orNothing(FinalHandler()))
    , m_onError(orNothing(ErrorHandler()))
    , m_onReconnecting(orNothing(FlagHandler()))
    , m_onSilentInput(orNothing(FlagHandler()))
{}

SpeechEngine::~SpeechEngine() = default;

void SpeechEngine::setOnVolatile(VolatileHandler handler)
{
    m_onVolatile = orNothing(std::move(handler));
}

void SpeechEngine::setOnFinal(FinalHandler handler)
{
    m_onFinal = orNothing(std::move(handler));
}

void SpeechEngine::setOnError(ErrorHandler handler)
{
    m_onError = orNothing(std::move(handler));
}

void SpeechEngine::setOnReconnecting(FlagHandler handler)
{
    m_onReconnecting = orNothing(std::move(handler));
}

void SpeechEngine::setOnSilentInput(FlagHandler handler)
{
    m_onSilentInput = orNothing(std::move(handler));
}

} // namespace daloro

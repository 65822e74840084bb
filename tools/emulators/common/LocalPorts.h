#pragma once

#include <QString>
#include <QUrl>
#include <QtGlobal>

namespace daloro::emu {

// The fixed ports on 127.0.0.1 of the standalone emulator programs (scripts/emulators starts them,
// the build's default service addresses point at them). They come from cmake/DaloroConfig.cmake,
// the one place that names them. Tests never use them: their emulators listen on port 0.
inline constexpr quint16 kAuthPort = DALORO_AUTH_EMULATOR_PORT;
inline constexpr quint16 kBackendPort = DALORO_BACKEND_EMULATOR_PORT;
inline constexpr quint16 kSpeechPort = DALORO_SPEECH_EMULATOR_PORT;

// "ws://127.0.0.1:<kSpeechPort>/": the speech emulator's address that the backend emulator puts
// into its grants unless told otherwise.
[[nodiscard]] inline QUrl localSpeechUrl()
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(kSpeechPort));
}

} // namespace daloro::emu

#include "audio/AudioCaptureError.h"

#include "core/SoundServerStatus.h"

#include <QCoreApplication>

namespace daloro {

AudioCaptureError AudioCaptureError::coreAudio(QString step, qint32 status)
{
    AudioCaptureError error(Kind::coreAudio);
    error.m_step = std::move(step);
    error.m_status = status;
    return error;
}

AudioCaptureError AudioCaptureError::noSoundServer(QString reason)
{
    AudioCaptureError error(Kind::noSoundServer);
    error.m_step = std::move(reason);
    return error;
}

QString AudioCaptureError::message() const
{
    switch (m_kind) {
    case Kind::coreAudio:
        //: The first argument is a technical step in English, such as “connect to the sound server”; the
        //: second an error number
        return QCoreApplication::translate("AudioCaptureError",
                                           "Couldn't capture audio: %1 failed (error %2). Try again.")
            .arg(m_step.toLower(), QString::number(m_status));
    case Kind::noSoundServer:
        // Said as the checklist says it, with its remedy: no start can capture anything until then.
        return SoundServerStatus::noServerText(m_step);
    case Kind::noInputDevice:
        return QCoreApplication::translate("AudioCaptureError", "No microphone is available.");
    case Kind::unsupportedFormat:
        return QCoreApplication::translate("AudioCaptureError", "Unsupported audio format.");
    }
    return {};
}

} // namespace daloro

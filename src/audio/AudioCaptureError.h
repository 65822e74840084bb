#pragma once

#include <QString>

namespace daloro {

// Why a capture (or the format step in front of the recogniser) could not deliver audio.
class AudioCaptureError
{
public:
    enum class Kind {
        // A step of the sound system failed: its English name ("Connect to sound server") and
        // the status code the sound system gave.
        coreAudio,
        // The sound server did not answer the connection: its reason, as the sound system said it
        // ("Connection refused (error 6)").
        noSoundServer,
        noInputDevice,
        unsupportedFormat,
    };

    static AudioCaptureError coreAudio(QString step, qint32 status);
    static AudioCaptureError noSoundServer(QString reason);
    static AudioCaptureError noInputDevice() { return AudioCaptureError(Kind::noInputDevice); }
    static AudioCaptureError unsupportedFormat() { return AudioCaptureError(Kind::unsupportedFormat); }

    [[nodiscard]] Kind kind() const { return m_kind; }
    // coreAudio: the step; noSoundServer: the reason.
    [[nodiscard]] const QString &step() const { return m_step; }
    [[nodiscard]] qint32 status() const { return m_status; }

    // The user's sentence, in the interface language.
    [[nodiscard]] QString message() const;

    bool operator==(const AudioCaptureError &) const = default;

private:
    explicit AudioCaptureError(Kind kind)
        : m_kind(kind)
    {}

    Kind m_kind;
    QString m_step;
    qint32 m_status = 0;
};

} // namespace daloro

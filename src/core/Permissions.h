#pragma once

#include "core/AudioSource.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace daloro {

class SoundServerStatus;

// The desktop's permissions to capture audio, as the first-run setup and the transcript window
// ask for them and send the user to the right settings. The program fills it with the desktop's
// implementation (DesktopPermissions); tests give a fake, so that a refused microphone can be
// played through. Main thread.
class Permissions
{
public:
    enum class Status { granted, denied, notAsked };

    virtual ~Permissions() = default;

    [[nodiscard]] virtual Status microphoneStatus() const = 0;
    // Asks for microphone access; true when granted. Waits for the user where the desktop asks.
    virtual QCoro::Task<bool> requestMicrophone() = 0;

    // Whether requestSystemAudio() ever ran to its end (remembered in the settings).
    [[nodiscard]] virtual bool systemAudioAsked() const = 0;
    // Makes the desktop ask for recording what the computer plays (where it asks at all) by
    // briefly capturing it, and remembers that it asked.
    virtual QCoro::Task<> requestSystemAudio() = 0;

    // Opens the desktop's settings for the capture of `source`. None when they were opened;
    // otherwise one plain line for the user saying why not and what to do (the settings program
    // the desktop would need is not installed).
    [[nodiscard]] virtual std::optional<QString> openSettings(AudioSource source) = 0;

    // Whether the sound server the captures need answers; none where the program does not watch it.
    [[nodiscard]] virtual SoundServerStatus *soundServer() const { return nullptr; }
};

} // namespace daloro

#pragma once

#include "core/Clock.h"
#include "core/Permissions.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace daloro {

class OwnPlaybackClients;

// Capture permissions on a desktop whose sound server (PulseAudio or PipeWire) has none to give:
// the microphone counts as granted (a missing microphone is the capture's "No microphone is
// available."), asking for it answers yes at once, and asking for the meeting audio is a short
// throw-away capture of it, remembered under "systemAudioPermissionAsked". The settings open the
// desktop's sound panel (GNOME's or KDE's, or pavucontrol) where one is installed, and say what to
// install where none is.
//
// Main thread. The settings store, the clock and the sound server's watch outlive this object.
class DesktopPermissions final : public Permissions
{
public:
    static constexpr std::chrono::milliseconds kSystemAudioAsk{500};
    static inline const QString kAskedKey = QStringLiteral("systemAudioPermissionAsked");

    // `ownClients`: the program's own playback clients, which the meeting capture leaves out.
    // `soundServer`: the sound server's watch, handed on to the views; none: not watched.
    DesktopPermissions(QSettings &settings, std::shared_ptr<Clock> clock,
                       std::shared_ptr<const OwnPlaybackClients> ownClients,
                       SoundServerStatus *soundServer = nullptr);

    [[nodiscard]] Status microphoneStatus() const override { return Status::granted; }
    QCoro::Task<bool> requestMicrophone() override;
    [[nodiscard]] bool systemAudioAsked() const override;
    QCoro::Task<> requestSystemAudio() override;
    std::optional<QString> openSettings(AudioSource source) override;
    [[nodiscard]] SoundServerStatus *soundServer() const override { return m_soundServer; }

    // A program and its arguments.
    struct Command
    {
        QString program;
        QStringList arguments;
        bool operator==(const Command &) const = default;
    };
    // The sound settings to open for `source` on the desktop named by XDG_CURRENT_DESKTOP
    // (`desktop`), given how to find an installed program (its path, or empty).
    [[nodiscard]] static std::optional<Command>
    soundSettings(AudioSource source, const QString &desktop,
                  const std::function<QString(const QString &)> &findProgram);

private:
    QSettings &m_settings;
    const std::shared_ptr<Clock> m_clock;
    const std::shared_ptr<const OwnPlaybackClients> m_ownClients;
    SoundServerStatus *m_soundServer;
};

} // namespace daloro

#pragma once

#include "app/AppServices.h"
#include "core/AppSettings.h"
#include "core/Result.h"

#include <future>
#include <memory>

class QSettings;

namespace daloro {

class DesktopPermissions;
class DesktopSessionAudio;
class EspeakRenderer;
class NetworkInformationSource;
class OwnPlaybackClients;
class PulseClipOutput;
class PulseServerWatch;
class SecretServiceStore;

// The desktop's services the program builds its model over: the settings file, the keyring, the
// network information, Apertium with PackageKit, the sound server's captures and permissions, and
// speech for reading replies aloud (espeak-ng played through the sound server).
// Owns them; must outlive the model made from services(). Main thread.
class DesktopServices
{
public:
    // Opens the user's settings file; fails when it cannot be used safely.
    [[nodiscard]] static Result<std::unique_ptr<DesktopServices>, SettingsFileError> open();
    ~DesktopServices();

    [[nodiscard]] AppServices services();
    [[nodiscard]] QSettings &settingsStore() const { return *m_settingsStore; }
    // What these services leave until the first window has drawn: following the network's state,
    // whose backend waits for NetworkManager on the system bus as it loads, and watching whether
    // the sound server answers.
    void startAfterFirstFrame();

private:
    DesktopServices(std::shared_ptr<Clock> clock, std::unique_ptr<QSettings> settingsStore);

    std::unique_ptr<QSettings> m_settingsStore;
    std::shared_ptr<Clock> m_clock;
    // The sound server connections the program plays its own sounds over: the read-aloud players,
    // the alert and the clips register theirs, and the meeting capture leaves their streams out.
    std::shared_ptr<OwnPlaybackClients> m_ownSounds;
    std::unique_ptr<SecretServiceStore> m_secrets;
    std::unique_ptr<NetworkInformationSource> m_network;
    std::unique_ptr<PulseServerWatch> m_soundServer;
    std::unique_ptr<DesktopPermissions> m_permissions;
    std::unique_ptr<DesktopSessionAudio> m_audio;
    std::shared_ptr<TranslationEngine> m_translation;
    // The one espeak-ng renderer of the process (the library keeps global state), made with the
    // first speech player: its worker thread is not started for a program that never reads aloud.
    std::shared_ptr<EspeakRenderer> m_speech;
    std::shared_ptr<PulseClipOutput> m_clips;
    // The authorities SSL_CERT_FILE names, read when the first request waits for them.
    std::shared_future<QList<QSslCertificate>> m_authorities;
};

} // namespace daloro

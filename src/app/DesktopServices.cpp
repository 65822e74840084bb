#include "app/DesktopServices.h"

#include "platform/ApertiumEngine.h"
#include "platform/DesktopPermissions.h"
#include "platform/DesktopSessionAudio.h"
#include "platform/DesktopUrlOpener.h"
#include "platform/EspeakRenderer.h"
#include "platform/NetworkInformationSource.h"
#include "platform/OwnPlaybackClients.h"
#include "platform/PackageKitInstaller.h"
#include "platform/PulseClipOutput.h"
#include "platform/PulseServerWatch.h"
#include "platform/PulseSpeechPlayer.h"
#include "platform/SecretServiceStore.h"

#include "core/Log.h"
#include "core/SafeFile.h"

#include <QDBusConnection>
#include <QSettings>
#include <QSslCertificate>

#include <future>

namespace daloro {

namespace {

// Far more than a system's whole bundle of authorities (about 200 KiB).
constexpr qint64 kMaxCertificateFileSize = 4 * 1024 * 1024;

// The extra certificate authorities named by SSL_CERT_FILE, which OpenSSL programs trust and Qt
// (reading only the system's certificate folders) does not: scripts/emulators names the local
// sign-in emulator's certificate there. Read once, bounded, never through a link; a file that
// cannot be read is logged and adds nothing.
QList<QSslCertificate> authoritiesFromEnvironment()
{
    const QString path = qEnvironmentVariable("SSL_CERT_FILE");
    if (path.isEmpty())
        return {};
    const auto bytes = SafeFile::read(path, kMaxCertificateFileSize);
    if (!bytes.ok()) {
        qCWarning(Log::account).noquote()
            << "the certificates SSL_CERT_FILE names are not used:" << bytes.error().message();
        return {};
    }
    QList<QSslCertificate> certificates = QSslCertificate::fromData(*bytes, QSsl::Pem);
    if (certificates.isEmpty())
        qCWarning(Log::account) << "the file SSL_CERT_FILE names holds no certificate";
    return certificates;
}

} // namespace

Result<std::unique_ptr<DesktopServices>, SettingsFileError> DesktopServices::open()
{
    auto clock = std::make_shared<SystemClock>();
    auto store = AppSettings::openSettingAsideTooLarge(AppSettings::defaultFilePath(), clock->wallTime());
    if (!store.ok())
        return fail(store.error());
    return std::unique_ptr<DesktopServices>(new DesktopServices(std::move(clock), std::move(*store)));
}

DesktopServices::DesktopServices(std::shared_ptr<Clock> clock, std::unique_ptr<QSettings> settingsStore)
    : m_settingsStore(std::move(settingsStore))
    , m_clock(std::move(clock))
    , m_ownSounds(std::make_shared<OwnPlaybackClients>())
    , m_secrets(std::make_unique<SecretServiceStore>())
    , m_network(std::make_unique<NetworkInformationSource>())
    , m_soundServer(std::make_unique<PulseServerWatch>(m_clock))
    , m_permissions(
          std::make_unique<DesktopPermissions>(*m_settingsStore, m_clock, m_ownSounds, m_soundServer.get()))
    , m_audio(std::make_unique<DesktopSessionAudio>(m_clock, m_ownSounds))
    , m_translation(std::make_shared<ApertiumEngine>(
          m_clock, std::make_shared<PackageKitInstaller>(QDBusConnection::systemBus(), m_clock)))
{
    // Decoding the authorities loads Qt's TLS backend and OpenSSL (some 5 MB resident) and takes
    // tens of milliseconds for a whole bundle; nothing but a request to the sign-in service needs
    // them, and a signed-in program standing idle makes none. So they are read by the first such
    // request, on its thread, and a program that never makes one never loads OpenSSL.
    if (!qEnvironmentVariableIsEmpty("SSL_CERT_FILE"))
        m_authorities = std::async(std::launch::deferred, authoritiesFromEnvironment).share();
}

DesktopServices::~DesktopServices() = default;

void DesktopServices::startAfterFirstFrame()
{
    m_network->start();
    m_soundServer->start();
}

AppServices DesktopServices::services()
{
    AppServices services;
    services.settingsStore = m_settingsStore.get();
    services.secrets = m_secrets.get();
    services.clock = m_clock;
    services.reachability = m_network.get();
    services.translation = m_translation;
    services.captures = m_audio->captures();
    services.permissions = m_permissions.get();
    // The chime lives as long as these services, which outlive the model that plays it.
    services.playAlert = m_audio->alertPlayer();
    // Players share the renderer, which each keeps alive; made on the main thread, on first use.
    services.speechPlayers = [this]() -> std::unique_ptr<SpeechPlayer> {
        if (!m_speech)
            m_speech = std::make_shared<EspeakRenderer>();
        return std::make_unique<PulseSpeechPlayer>(m_speech, m_ownSounds);
    };
    // The sound server is reached only when a clip is first played.
    if (!m_clips)
        m_clips = std::make_shared<PulseClipOutput>(m_ownSounds);
    services.clipOutput = m_clips;
    services.openUrl = DesktopUrlOpener();
    services.pendingCertificates = m_authorities;
    return services;
}

} // namespace daloro

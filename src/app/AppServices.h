#pragma once

#include "assistant/ReadAloud.h"
#include "backend/AccountModel.h"
#include "core/Clock.h"
#include "core/Result.h"
#include "session/SessionController.h"

#include <QDateTime>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <functional>
#include <future>
#include <memory>

class QSettings;

namespace daloro {

class AppSettings;
class ClipOutput;
class HotKeys;
class Permissions;
class ReachabilitySource;
class SecretStore;
class SessionController;
class SubtitlesControl;
class TranscriptStore;

// What the application model is built over and does not make itself: the stores and desktop
// services of this computer (the program fills them from the platform library, see
// DesktopServices), and the seams tests replace. Every pointer must outlive the model.
struct AppServices
{
    // The panel reads the live transcript, the settings, the session and the account (its plan, for
    // the out-of-time banner).
    using SubtitlesFactory = std::function<std::unique_ptr<SubtitlesControl>(
        TranscriptStore &, AppSettings &, SessionController &, AccountModel &)>;
    // Deletes an account's folder under the data root; see AccountFolders::removeAccountFolder.
    using FolderRemover = std::function<Result<void, QString>(const QString &root, const QString &id)>;

    // The user's settings file (required).
    QSettings *settingsStore = nullptr;
    // The keyring (required).
    SecretStore *secrets = nullptr;
    // Every wait of the program runs on it (required).
    std::shared_ptr<Clock> clock;
    // Network path reports; none: always reachable.
    ReachabilitySource *reachability = nullptr;
    // On-device translation; none: no instant translations.
    std::shared_ptr<TranslationEngine> translation;
    SessionServices::CaptureFactory captures;
    // The microphone permission's seam; none: never asked (granted).
    Permissions *permissions = nullptr;
    SessionServices::AlertPlayer playAlert;
    // Makes the speech output of reading replies aloud, on the first reply read; none (or a factory
    // that gives none): replies are not read aloud.
    ReadAloud::PlayerFactory speechPlayers;
    // Plays saved voice clips (the Voices page); none: clips are not played (each try is logged).
    std::shared_ptr<ClipOutput> clipOutput;
    // Tests: engines in place of the recognisers.
    SessionServices::EngineFactory engineFactory;
    // Opens pages in the browser (billing pages, the Google sign-in).
    AccountModel::UrlOpener openUrl;
    // Certificates of local services to trust besides the system's: the tests' emulators, or in the
    // program those SSL_CERT_FILE names.
    QList<QSslCertificate> trustedCertificates;
    // More of them not read yet (the program's are read by the first request that needs them):
    // the sign-in service's first request waits for them. Not valid: none.
    std::shared_future<QList<QSslCertificate>> pendingCertificates;
    // Makes the floating subtitles; none: the visibility is kept without a panel.
    SubtitlesFactory makeSubtitles;
    // The data root; empty: AccountFolders::defaultDataRoot().
    QString dataRoot;
    // Tests: a remover that fails; none: AccountFolders::removeAccountFolder.
    FolderRemover removeFolder;
    // The global hot keys the model binds its commands to (the program's X11HotKeys or
    // NullHotKeys); none: no hot keys.
    HotKeys *hotKeys = nullptr;
    // Takes start-up work that no window needs before it has drawn (the program's AfterFirstFrame,
    // which runs it on the main thread once the first frame is up); the model makes sure such work
    // still holds when it runs later. None: that work is done at once, during construction.
    std::function<void(std::function<void()>)> afterFirstFrame;
};

} // namespace daloro

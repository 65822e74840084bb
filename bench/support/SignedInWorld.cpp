/*
 * Sets up a signed-in application model against in-process services, then on request a window
 * router over it. A failed setup is reported through signedIn, not by an exception here.
 */
#include "support/SignedInWorld.h"

#include "auth/AuthStore.h"
#include "core/AppConfig.h"
#include "core/AppSettings.h"
#include "core/Clock.h"
#include "support/BenchSupport.h"
#include "transcript/MeetingArchive.h"
#include "ui/UiEngine.h"

#include <QFile>

namespace daloro::bench {

SignedInWorld::SignedInWorld(const std::function<void(emu::BackendEmulator &)> &account)
{
    // Must precede defaultFilePath() below, so that the settings path is looked up with these
    // folders in place.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    auth.listen();
    backend.listen(0);
    auth.addUser(QStringLiteral("ann@example.com"), QStringLiteral("secret-1"));
    if (account)
        account(backend);
    auto file = AppSettings::openFile(AppSettings::defaultFilePath());
    // Leaves model null and signedIn false, so callers must check signedIn before using the model.
    if (!file.ok())
        return;
    // The member keeps the settings alive for the raw pointer passed below; declared before model,
    // it is destroyed after it.
    settings = std::move(*file);
    AppServices s;
    s.settingsStore = settings.get();
    s.secrets = &secrets;
    s.clock = std::make_shared<SystemClock>();
    s.trustedCertificates = {auth.certificate()};
    model = std::make_unique<AppModel>(AppConfig(backend.baseUrl(), auth.baseUrl(), auth.publishableKey()),
                                       std::move(s));
    signedIn = run(model->auth().signIn(QStringLiteral("ann@example.com"), QStringLiteral("secret-1"))) &&
               model->archive().directory().has_value();
}

SignedInWorld::~SignedInWorld() = default;

// Requires a non-null model, since it is dereferenced here.
void SignedInWorld::makeRouter()
{
    prepareEngine(engine, appearance);
    router = std::make_unique<WindowRouter>(*model, engine);
}

} // namespace daloro::bench

#pragma once

// Ann signed in over the program's own application model, at the local auth service and backend
// that run in the benchmark's process, in a home of her own; then the views' engine and the
// program's window router over that model. For the benchmarks that measure the program's windows
// and views as the program builds them. Main thread; made once per process.

#include "app/AppModel.h"
#include "app/WindowRouter.h"
#include "auth/AuthEmulator.h"
#include "backend/BackendEmulator.h"
#include "core/SecretStore.h"
#include "ui/Appearance.h"

#include <QQmlEngine>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace daloro::bench {

struct SignedInWorld
{
    QTemporaryDir home;
    emu::AuthEmulator auth;
    emu::BackendEmulator backend;
    std::unique_ptr<QSettings> settings;
    MemorySecretStore secrets;
    std::unique_ptr<AppModel> model;
    Appearance appearance{nullptr};
    QQmlEngine engine;
    std::unique_ptr<WindowRouter> router;
    // Whether Ann is signed in, her account's folder in use.
    bool signedIn = false;

    // Points the configuration and data folders at the home, starts the services, adds Ann, lets
    // `account` shape her account at the backend (her profile), and signs her in.
    explicit SignedInWorld(const std::function<void(emu::BackendEmulator &)> &account = {});
    SignedInWorld(const SignedInWorld &) = delete;
    SignedInWorld &operator=(const SignedInWorld &) = delete;
    ~SignedInWorld();

    // The views' engine prepared as the program prepares it, and the window router over the model.
    void makeRouter();
};

} // namespace daloro::bench

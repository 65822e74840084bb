#pragma once

#include "core/Clock.h"
#include "platform/PackageInstaller.h"

#include <QDBusConnection>

#include <chrono>
#include <memory>

namespace daloro {

// Installs packages through PackageKit on the given bus (the system bus in the program; tests give
// a private bus). A package is resolved to its id among the available packages, then installed
// from trusted sources only; PackageKit asks for the administrator's approval itself. When nothing
// answers on the bus (no PackageKit, no bus), the error names the package for the user to install.
// A transaction that goes silent (no signal, no change of its progress or state) for `silenceLimit`
// on `clock` is cancelled and the install fails saying so: PackageKit may hang on a stuck download
// or a lock, and nothing else would end the wait.
// Main thread.
class PackageKitInstaller final : public PackageInstaller
{
public:
    // Long enough for the administrator's password prompt, during which PackageKit says nothing.
    static constexpr std::chrono::minutes kSilenceLimit{5};

    PackageKitInstaller(QDBusConnection bus, std::shared_ptr<const Clock> clock,
                        Clock::Duration silenceLimit = kSilenceLimit);

    QCoro::Task<Result<void, TranslationPackError>> install(QString package) override;

private:
    QDBusConnection m_bus;
    std::shared_ptr<const Clock> m_clock;
    Clock::Duration m_silenceLimit;
};

} // namespace daloro

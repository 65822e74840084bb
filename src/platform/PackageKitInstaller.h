#pragma once

#include "platform/PackageInstaller.h"

#include <QDBusConnection>

namespace daloro {

// Installs packages through PackageKit on the given bus (the system bus in the program; tests give
// a private bus). A package is resolved to its id among the available packages, then installed
// from trusted sources only; PackageKit asks for the administrator's approval itself. When nothing
// answers on the bus (no PackageKit, no bus), the error names the package for the user to install.
// Main thread.
class PackageKitInstaller final : public PackageInstaller
{
public:
    explicit PackageKitInstaller(QDBusConnection bus);

    QCoro::Task<Result<void, TranslationPackError>> install(QString package) override;

private:
    QDBusConnection m_bus;
};

} // namespace daloro

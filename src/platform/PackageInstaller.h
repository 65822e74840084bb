#pragma once

#include "core/Result.h"
#include "session/TranslationPackError.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace daloro {

// Installs a system package. Implemented over PackageKit; tests give a fake. Main thread.
class PackageInstaller
{
public:
    virtual ~PackageInstaller() = default;

    // Installs `package` from the system's trusted sources. Only after the user agreed in a view.
    // Fails with TranslationPackError::noInstaller when no installer answers, with installFailed
    // when it refused or failed; both name the package, so that the user can install it.
    virtual QCoro::Task<Result<void, TranslationPackError>> install(QString package) = 0;
};

} // namespace daloro

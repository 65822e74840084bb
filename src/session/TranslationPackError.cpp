#include "session/TranslationPackError.h"

#include <QCoreApplication>

namespace daloro {

QString TranslationPackError::message() const
{
    switch (m_kind) {
    case Kind::unsupportedPair:
        return QCoreApplication::translate("TranslationPackError",
                                           "This language pair can't be translated on this computer.");
    case Kind::noInstaller:
        //: %1 is the name of a system package, such as “apertium-eng-spa”
        return QCoreApplication::translate("TranslationPackError",
                                           "No software installer answered. Install the package “%1” with "
                                           "your system's package manager (for example “sudo apt install "
                                           "%1”), then try again.")
            .arg(m_package);
    case Kind::installFailed:
        //: %1 is the name of a system package, such as “apertium-eng-spa”; %2 the installer's explanation
        return QCoreApplication::translate("TranslationPackError",
                                           "The package “%1” was not installed: %2. You can install it "
                                           "with your system's package manager.")
            .arg(m_package, m_detail);
    }
    return {};
}

} // namespace daloro

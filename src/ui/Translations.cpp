#include "ui/Translations.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QTranslator>

namespace daloro {

void installTranslations()
{
    // Owned by the application: it stays installed for the program's life.
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral(":/daloro/i18n/daloro_en.qm"))) {
        qCWarning(Log::session) << "the English plural forms are missing from this build";
        delete translator;
        return;
    }
    QCoreApplication::installTranslator(translator);
}

} // namespace daloro

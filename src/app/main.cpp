#include "core/AppConfig.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Halvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("halvane.co"));
    QCoreApplication::setApplicationName(QStringLiteral("Daloro"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DALORO_VERSION));
    QCoreApplication app(argc, argv);

    // A build without usable service addresses must not start: say which key is wrong and stop.
    const auto config = daloro::AppConfig::load(daloro::AppConfig::buildValues());
    QTextStream err(stderr);
    if (!config.ok()) {
        err << config.error() << Qt::endl;
        return 1;
    }

    err << "Tovi? " << QCoreApplication::applicationVersion() << ": backend "
        << config->apiBaseUrl().toString() << ", sign-in service " << config->supabaseUrl().toString()
        << Qt::endl
        << "The application's windows are not built yet; nothing else to show." << Qt::endl;
    return 0;
}

#include "app/AppModel.h"
#include "app/DesktopServices.h"
#include "app/QuitSignals.h"
#include "core/AppConfig.h"
#include "core/Log.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QTextStream>

#include <cstdio>

namespace {

// Without a display of any kind the program still runs (its services and hot keys need none), on
// Qt's offscreen platform.
void chooseHeadlessPlatform()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

QCoro::Task<void> quit(QPointer<daloro::AppModel> model)
{
    if (model) {
        auto preparing = model->prepareToQuit();
        co_await std::move(preparing);
    }
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Halvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("halvane.co"));
    QCoreApplication::setApplicationName(QStringLiteral("Daloro"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DALORO_VERSION));
    chooseHeadlessPlatform();
    QApplication app(argc, argv);
    // Windows come and go; the program ends only through its quit path.
    QApplication::setQuitOnLastWindowClosed(false);

    // A build without usable service addresses must not start: say which key is wrong and stop.
    QTextStream err(stderr);
    auto config = daloro::AppConfig::load(daloro::AppConfig::buildValues());
    if (!config.ok()) {
        err << config.error() << Qt::endl;
        return 1;
    }
    auto desktop = daloro::DesktopServices::open();
    if (!desktop.ok()) {
        err << "Tovi? cannot use its settings file: " << daloro::message(desktop.error()) << Qt::endl;
        return 1;
    }

    daloro::AppModel model(*config, (*desktop)->services());
    qCInfo(daloro::Log::session).noquote()
        << QStringLiteral("Tovi? %1 running: backend %2, sign-in service %3")
               .arg(QCoreApplication::applicationVersion(), config->apiBaseUrl().toString(),
                    config->supabaseUrl().toString());

    // Ctrl+C or a termination request quits as the menu's Quit does: a live session is stopped and
    // its meeting saved before the program ends. A second request ends it at once.
    daloro::QuitSignals signals;
    bool quitting = false;
    QObject::connect(&signals, &daloro::QuitSignals::requested, &model, [&](int number) {
        if (quitting) {
            qCWarning(daloro::Log::session) << "second quit request: ending now";
            std::_Exit(128 + number);
        }
        quitting = true;
        qCInfo(daloro::Log::session) << "quitting";
        quit(QPointer<daloro::AppModel>(&model));
    });
    return QApplication::exec();
}

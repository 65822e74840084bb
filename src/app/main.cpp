#include "app/AfterFirstFrame.h"
#include "app/AppModel.h"
#include "app/AppWindowCommands.h"
#include "app/DesktopServices.h"
#include "app/FirstFrameReport.h"
#include "app/FirstSteps.h"
#include "app/OverlaySubtitles.h"
#include "app/QuitFlow.h"
#include "app/QuitSignals.h"
#include "app/SingleInstance.h"
#include "app/TrayIcon.h"
#include "app/TrayMenu.h"
#include "app/Updater.h"
#include "app/WindowBackdrop.h"
#include "app/WindowRouter.h"
#include "core/AppConfig.h"
#include "core/Log.h"
#include "net/HttpNetwork.h"
#include "platform/DesktopUrlOpener.h"
#include "platform/NullHotKeys.h"
#include "platform/X11HotKeys.h"
#include "platform/X11Windowing.h"
#include "ui/Appearance.h"
#include "ui/Translations.h"
#include "ui/UiEngine.h"
#include "ui/ViewClock.h"

#include <QApplication>
#include <QDBusConnection>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTextStream>

#include <cstdio>
#include <optional>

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
    daloro::installTranslations();
    QTextStream err(stderr);

    // The desktop opens a "daloro" link (a sign-in callback) by starting this program with it: a
    // second process hands the link to the running one and ends.
    const QStringList arguments = QCoreApplication::arguments();
    const std::optional<QString> link =
        arguments.size() > 1 ? std::optional<QString>(arguments.at(1)) : std::nullopt;
    const auto startClock = std::make_shared<daloro::SystemClock>();
    daloro::SingleInstance instance(daloro::SingleInstance::defaultDirectory(), startClock);
    switch (instance.claim(link)) {
    case daloro::SingleInstance::Claim::forwarded:
        // Without a link the running program brought its window to the front.
        return 0;
    case daloro::SingleInstance::Claim::unreachable:
        err << "Tovi? is running but could not be reached." << Qt::endl;
        return 1;
    case daloro::SingleInstance::Claim::unanswered:
        // The message is with the running program, which is busy: it takes it once it can.
        if (link)
            err << "Tovi? is running but busy; the link may still arrive." << Qt::endl;
        else
            err << "Tovi? is running but busy; its window comes up once it can." << Qt::endl;
        return 0;
    case daloro::SingleInstance::Claim::first:
    case daloro::SingleInstance::Claim::alone:
        break;
    }

    // A build without usable service addresses must not start: say which key is wrong and stop.
    auto config = daloro::AppConfig::load(daloro::AppConfig::buildValues());
    if (!config.ok()) {
        err << config.error() << Qt::endl;
        return 1;
    }
    // Before anything secret is read, so that no core file holds the sign-in's secrets: the process
    // becomes undumpable, once it has started the helper that reads the desktop's colour scheme for
    // it (the settings portal refuses an undumpable caller).
    daloro::FirstSteps first = daloro::takeFirstSteps(QDBusConnection::sessionBus(), startClock);
    auto desktop = daloro::DesktopServices::open();
    if (!desktop.ok()) {
        err << "Tovi? cannot use its settings file: " << daloro::message(desktop.error()) << Qt::endl;
        return 1;
    }

    // The views: one engine for every window, in the desktop's light or dark look. The engine
    // outlives the model, whose subtitle panel it builds.
    daloro::Appearance appearance(first.colorScheme.get());
    daloro::FirstFrameReport::installIfAsked(&app, appearance);
    // Each window is mapped in its colour rather than black, in the look already said (an answer
    // waiting in the helper's pipe while the window was built is read before it shows, and again
    // before its first frame).
    daloro::WindowBackdrop backdrop(&daloro::x11::setBackground,
                                    [scheme = first.colorScheme.get()] { scheme->readNow(); });
    QQmlEngine engine;
    daloro::prepareEngine(engine, appearance);

    // The global hot keys: grabbed on X11; elsewhere none, which X11HotKeys::open logs once. They
    // outlive the model, which binds its commands to them.
    std::unique_ptr<daloro::HotKeys> hotKeys = daloro::X11HotKeys::open();
    if (!hotKeys)
        hotKeys = std::make_unique<daloro::NullHotKeys>();

    daloro::AppServices services = (*desktop)->services();
    const std::shared_ptr<daloro::Clock> clock = services.clock;
    // The views' timed feedback waits on the program's clock.
    daloro::setViewClock(engine, clock);
    // What the first window does not need waits until it has drawn (or, without a frame, 2 s).
    daloro::AfterFirstFrame afterFirstFrame(services.clock, std::chrono::seconds(2));
    afterFirstFrame.add([&desktop] { (*desktop)->startAfterFirstFrame(); });
    services.afterFirstFrame = [&afterFirstFrame](std::function<void()> work) {
        afterFirstFrame.add(std::move(work));
    };
    services.hotKeys = hotKeys.get();
    services.makeSubtitles = daloro::OverlaySubtitles::factory(
        engine, (*desktop)->settingsStore(),
        daloro::WindowSystem{&daloro::x11::hasCompositor, &daloro::x11::showOnAllDesktops},
        services.permissions);
    daloro::AppModel model(*config, std::move(services));
    daloro::keepColorSchemeIn(*first.colorScheme, model.settings());
    qCInfo(daloro::Log::session).noquote()
        << QStringLiteral("Tovi? %1 running: backend %2, sign-in service %3")
               .arg(QCoreApplication::applicationVersion(), config->apiBaseUrl().toString(),
                    config->supabaseUrl().toString());

    // The quit question is a window of its own, over no other: it comes from the tray too.
    daloro::QuitFlow::Views quitViews;
    quitViews.makeQuestion = [&engine](daloro::QuitQuestion &question) {
        return daloro::moduleWindow(engine, QStringLiteral("Daloro.Transcript"),
                                    QStringLiteral("QuitQuestion"),
                                    {{QStringLiteral("question"), QVariant::fromValue(&question)}});
    };
    quitViews.look = &appearance;
    daloro::QuitFlow quit(model, std::move(quitViews));
    QObject::connect(&quit, &daloro::QuitFlow::finished, &app, &QCoreApplication::quit);

    // The update check, only in a build with a feed: the menus list it then, and it runs by itself
    // shortly after the first frame (unless a check ran less than a day before, in an earlier run
    // too) and then daily, never during a session.
    daloro::HttpNetwork updateNetwork;
    daloro::Updater updater(daloro::Updater::feedFrom(daloro::AppConfig::buildValues()),
                            QCoreApplication::applicationVersion(), updateNetwork);
    // The notice answers the program's keys, which the window router (made below, with the update
    // check among its commands) holds. It is not tied to the subtitle panel as the questions are:
    // that would lift it into the panel's always-on-top layer, over another program in use.
    daloro::ProgramKeys *programKeys = nullptr;
    daloro::UpdatePrompt updatePrompt(
        updater, daloro::DesktopUrlOpener(), [&engine, &programKeys](daloro::UpdateNotice &notice) {
            return daloro::moduleWindow(engine, QStringLiteral("Daloro.Transcript"),
                                        QStringLiteral("UpdateNotice"),
                                        {{QStringLiteral("notice"), QVariant::fromValue(&notice)},
                                         {QStringLiteral("keys"), QVariant::fromValue(programKeys)}});
        });
    const auto sessionRuns = [&model] {
        return !model.session().state().is(daloro::SessionState::Kind::idle);
    };
    daloro::UpdateSchedule updateSchedule(clock, &model.settings(), sessionRuns,
                                          [&updatePrompt] { updatePrompt.checkAutomatically(); });
    QObject::connect(&model.session(), &daloro::SessionController::stateChanged, &updateSchedule,
                     [&updateSchedule, sessionRuns] {
                         if (!sessionRuns())
                             updateSchedule.sessionRested();
                     });
    // A check the person asked for counts as the day's.
    QObject::connect(&updatePrompt, &daloro::UpdatePrompt::checkedByHand, &updateSchedule,
                     &daloro::UpdateSchedule::checkedByHand);
    if (updater.hasFeed())
        afterFirstFrame.add([&updateSchedule] { updateSchedule.start(); });

    // The windows; the transcript window's menus quit, check for updates and open links as the
    // tray menu does.
    daloro::AppWindowCommands::Links links;
    links.quit = [&quit] { quit.request(); };
    links.checkForUpdates = [&updatePrompt] { updatePrompt.check(); };
    links.checksForUpdates = updater.hasFeed();
    links.openUrl = daloro::DesktopUrlOpener();
    daloro::WindowRouter windows(model, engine, std::move(links), QStringLiteral(DALORO_BUILD));
    programKeys = &windows.keys();
    daloro::TrayMenu menu(model);
    menu.setChecksForUpdates(updater.hasFeed());
    QObject::connect(&menu, &daloro::TrayMenu::updateCheckRequested, &updatePrompt,
                     &daloro::UpdatePrompt::check);
    QObject::connect(&menu, &daloro::TrayMenu::quitRequested, &quit, &daloro::QuitFlow::request);
    QObject::connect(&menu, &daloro::TrayMenu::windowRequested, &windows, &daloro::WindowRouter::openWindow);
    // The tray asks the desktop over D-Bus whether it shows icons, and registers one.
    std::unique_ptr<daloro::TrayIcon> tray;
    afterFirstFrame.add([&tray, &menu, &appearance] {
        if (daloro::TrayIcon::available())
            tray = std::make_unique<daloro::TrayIcon>(menu, &appearance);
        else
            qCInfo(daloro::Log::session)
                << "the desktop shows no tray icons: the subtitles' controls and the hot "
                   "keys are the way in";
    });

    // Links from later processes, and the one this process was started with.
    QObject::connect(&instance, &daloro::SingleInstance::urlReceived, &model, &daloro::AppModel::handleUrl);
    // A second start without a link brings the transcript (or, signed out, the sign-in) window up.
    QObject::connect(&instance, &daloro::SingleInstance::activationRequested, &windows,
                     &daloro::WindowRouter::showTranscript);
    // The first window opens in the desktop's look: once the portal has answered, or where it
    // cannot, or after a short bound in the look it had last time (turning when the answer comes).
    first.colorScheme->whenSettled(daloro::FirstSteps::kPortalBound, [&] {
        afterFirstFrame.start();
        windows.start();
        if (link) {
            if (const auto url = daloro::SingleInstance::daloroUrl(*link))
                model.handleUrl(*url);
            else
                qCWarning(daloro::Log::account) << "ignored an argument that is not a daloro: link";
        }
    });

    // Ctrl+C or a termination request quits as the menu's Quit does, without asking: a live
    // session is stopped and its meeting saved before the program ends. A second request ends it
    // at once.
    daloro::QuitSignals signals;
    QObject::connect(&signals, &daloro::QuitSignals::requested, &quit, [&quit](int number) {
        if (quit.quitting()) {
            qCWarning(daloro::Log::session) << "second quit request: ending now";
            std::_Exit(128 + number);
        }
        quit.now();
    });
    return QApplication::exec();
}

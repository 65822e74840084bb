// Takes the program's first steps (takeFirstSteps, as main does) in a process of its own, for the
// tests of their order, and says what they left:
//
//   daloro_first_steps_probe [--uid N] [--follow | --undumpable-first]
//
// says "dumpable before 1", then "undumpable 1" and "scheme dark" (or light, noPreference) after
// the steps; with --follow it then waits for the scheme to change and says "changed light" (or
// another). --undumpable-first makes the process undumpable before the steps, as a start that
// hardened first would, to show what the portal does to such a caller. Ends by itself after a
// bounded time.

#include "UnprivilegedUser.h"
#include "app/FirstSteps.h"
#include "platform/ProcessHardening.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

const char *name(daloro::ColorSchemeSource::Scheme scheme)
{
    switch (scheme) {
    case daloro::ColorSchemeSource::Scheme::dark:
        return "dark";
    case daloro::ColorSchemeSource::Scheme::light:
        return "light";
    case daloro::ColorSchemeSource::Scheme::noPreference:
        break;
    }
    return "noPreference";
}

} // namespace

int main(int argc, char **argv)
{
    const int first = dropToUserFromArguments(argc, argv);
    QCoreApplication app(argc, argv);
    const QByteArray option = argc == first + 1 ? QByteArray(argv[first]) : QByteArray();
    std::printf("dumpable before %d\n", prctl(PR_GET_DUMPABLE, 0, 0, 0, 0));
    if (option == "--undumpable-first")
        daloro::forbidCoreDumps();

    const daloro::FirstSteps steps = daloro::takeFirstSteps(QDBusConnection::sessionBus());
    std::printf("undumpable %d\nscheme %s\n", steps.undumpable ? 1 : 0, name(steps.colorScheme->scheme()));
    std::fflush(stdout);
    if (option != "--follow")
        return 0;
    QObject::connect(steps.colorScheme.get(), &daloro::ColorSchemeSource::schemeChanged, &app, [&] {
        std::printf("changed %s\n", name(steps.colorScheme->scheme()));
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    QTimer::singleShot(std::chrono::minutes(1), &app, [] { QCoreApplication::exit(4); });
    return QCoreApplication::exec();
}

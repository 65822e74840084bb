// daloro-color-scheme: the program's helper that reads the desktop's colour scheme from the settings
// portal and follows it, for a program that is undumpable and so is refused by the portal
// (ColorSchemeHelper starts it and reads what it says).
//
//   daloro-color-scheme --parent PID
//
// Says on its standard output, one line each time, "scheme dark", "scheme light" or
// "scheme noPreference" for every answer and change of the portal, and "unanswered" for a read the
// portal did not answer. Holds nothing of the program's but what of its environment reaching the
// session bus needs (ColorSchemeHelper::besideThisProgram). Ends when its standard input ends (the
// program closed it, or ended however it did), when the program's process ends (a parent-death
// signal), or when the program is not its parent any more at its start.

#include "platform/PortalColorScheme.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// One write per line, so that the program reads it whole. A program that is gone ends this one
// (SIGPIPE, or here).
void say(const QByteArray &line)
{
    const QByteArray text = line + '\n';
    if (::write(STDOUT_FILENO, text.constData(), size_t(text.size())) != text.size())
        std::_Exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    // The signal comes when the thread that started this process ends: the program's main thread,
    // which lives as long as the program. A parent that ended before this line leaves this process
    // to another parent, which the check below sees.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (argc != 3 || std::string_view(argv[1]) != "--parent" ||
        std::strtoll(argv[2], nullptr, 10) != qint64(getppid()))
        return 2;

    QCoreApplication app(argc, argv);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
        char bytes[64];
        const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });

    daloro::PortalColorScheme portal(QDBusConnection::sessionBus());
    QObject::connect(&portal, &daloro::PortalColorScheme::said, &app,
                     [](daloro::ColorSchemeSource::Scheme scheme) {
                         say(QByteArray("scheme ") + daloro::ColorSchemeSource::name(scheme));
                     });
    QObject::connect(&portal, &daloro::PortalColorScheme::unanswered, &app, [] { say("unanswered"); });
    portal.start();
    return QCoreApplication::exec();
}

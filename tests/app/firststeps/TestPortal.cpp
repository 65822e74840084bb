// A stand-in for the desktop's settings portal, for the tests of the program's first steps. It
// authorises each call as xdg-desktop-portal 1.16 does: it asks the bus for the caller's process id
// and opens /proc/PID/root as this process's user, and when that fails (as it does for an
// undumpable caller, whose /proc files then belong to root) it refuses the call with the portal's
// AccessDenied. Otherwise Read of org.freedesktop.appearance color-scheme answers the scheme given,
// wrapped twice as that portal does.
//
//   daloro_test_portal [--uid N] dark|light|silent
//
// "silent" never answers a Read. Says "ready" once it owns the portal's name, then "answered" or
// "refused" for each Read. Each line on its standard input (a scheme's number) is sent as the
// portal's SettingChanged. Ends when its standard input closes, or after a bounded time.

#include "UnprivilegedUser.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");

void say(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class Settings final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    Settings(int scheme, bool silent)
        : m_scheme(uint(scheme))
        , m_silent(silent)
    {}

public Q_SLOTS:
    QDBusVariant Read(const QString &group, const QString &key)
    {
        setDelayedReply(true);
        if (m_silent)
            return {};
        const QString sender = message().service();
        const uint pid = connection().interface()->servicePid(sender).value();
        const QByteArray root = QStringLiteral("/proc/%1/root").arg(pid).toUtf8();
        const int fd = ::open(root.constData(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            say("refused");
            connection().send(
                message().createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                           QStringLiteral("Portal operation not allowed: Unable to open %1")
                                               .arg(QString::fromUtf8(root))));
            return {};
        }
        ::close(fd);
        QVariant value = QVariant::fromValue(QDBusVariant(QString()));
        if (group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
            value = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(m_scheme))));
        say("answered");
        connection().send(message().createReply(value));
        return {};
    }

private:
    uint m_scheme;
    bool m_silent;
};

} // namespace

int main(int argc, char **argv)
{
    const int first = dropToUserFromArguments(argc, argv);
    QCoreApplication app(argc, argv);
    if (argc != first + 1)
        return 2;
    const QByteArray mode(argv[first]);
    const int scheme = mode == "dark" ? 1 : mode == "light" ? 2 : 0;
    QDBusConnection bus = QDBusConnection::sessionBus();
    Settings settings(scheme, mode == "silent");
    if (!bus.registerObject(kPath, &settings, QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")))
        return 1;

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char bytes[64];
        const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (count <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(bytes, count);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            auto signal = QDBusMessage::createSignal(kPath, kSettings, QStringLiteral("SettingChanged"));
            signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
                   << QVariant::fromValue(QDBusVariant(pending.left(end).toUInt()));
            bus.send(signal);
            pending.remove(0, end + 1);
        }
    });
    QTimer::singleShot(std::chrono::minutes(2), &app, &QCoreApplication::quit);
    say("ready");
    return QCoreApplication::exec();
}

#include "TestPortal.moc"

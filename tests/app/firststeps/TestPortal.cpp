// A stand-in for the desktop's settings portal, for the tests of the program's colour scheme. It is
// started as the real one is, by D-Bus activation (the test's bus lists it in a service folder),
// and authorises callers as xdg-desktop-portal 1.16 does: when it answers a Read it asks the bus for
// the caller's process id and opens /proc/PID/root, and when that fails (as it does for an
// undumpable caller) it refuses the call with the portal's AccessDenied. The check is made when it
// answers, not when the call arrives, as the real one's is; a caller that made itself undumpable
// meanwhile is refused.
//
//   daloro_test_portal --control SOCKET --scheme-file FILE [--start-delay MS] [--hold]
//
// It connects to the test's local socket SOCKET and says there, one line each, "started PID", then
// after the start delay "ready" once it owns the portal's name, "call PID" for each Read that
// arrives, and "answered PID" or "refused PID" for each it answers. The scheme it answers (0 no
// preference, 1 dark, 2 light) is read from FILE when it answers, so that a change made while it
// was down is what a restarted one says. Without --hold it answers each Read as it arrives; with it,
// only when told. It takes these lines from the socket:
//   answer        answers every Read held
//   change N      writes N to FILE and signals SettingChanged
//   probe PID     says "probe PID open" or "probe PID refused": whether it could check that process
// It ends when the socket closes, or after a bounded time.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QLocalSocket>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");

// Whether this process may open /proc/PID/root, which is what the real portal asks of each caller.
bool canCheck(uint pid)
{
    const QByteArray root = QStringLiteral("/proc/%1/root").arg(pid).toUtf8();
    const int fd = ::open(root.constData(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

class Settings final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    Settings(QLocalSocket &control, QString schemeFile, bool hold)
        : m_control(control)
        , m_schemeFile(std::move(schemeFile))
        , m_hold(hold)
    {}

    void say(const QByteArray &line)
    {
        m_control.write(line + '\n');
        m_control.flush();
    }

    uint scheme() const
    {
        QFile file(m_schemeFile);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return file.read(16).trimmed().toUInt();
    }

    void answerHeld()
    {
        for (const QDBusMessage &call : std::exchange(m_held, {}))
            answer(call);
    }

public Q_SLOTS:
    QDBusVariant Read(const QString &, const QString &)
    {
        setDelayedReply(true);
        say("call " + QByteArray::number(pidOf(message())));
        if (m_hold)
            m_held.push_back(message());
        else
            answer(message());
        return {};
    }

private:
    uint pidOf(const QDBusMessage &call) const
    {
        return connection().interface()->servicePid(call.service()).value();
    }

    void answer(const QDBusMessage &call)
    {
        const uint pid = QDBusConnection::sessionBus().interface()->servicePid(call.service()).value();
        if (!canCheck(pid)) {
            say("refused " + QByteArray::number(pid));
            QDBusConnection::sessionBus().send(call.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                QStringLiteral("Portal operation not allowed: Unable to open /proc/%1/root").arg(pid)));
            return;
        }
        QVariant value = QVariant::fromValue(QDBusVariant(QString()));
        const QList<QVariant> arguments = call.arguments();
        if (arguments.size() == 2 &&
            arguments.at(0).toString() == QLatin1String("org.freedesktop.appearance") &&
            arguments.at(1).toString() == QLatin1String("color-scheme"))
            value = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(scheme()))));
        say("answered " + QByteArray::number(pid));
        QDBusConnection::sessionBus().send(call.createReply(value));
    }

    QLocalSocket &m_control;
    QString m_schemeFile;
    bool m_hold;
    std::vector<QDBusMessage> m_held;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    QString controlPath;
    QString schemeFile;
    int startDelayMs = 0;
    bool hold = false;
    while (!arguments.isEmpty()) {
        const QString option = arguments.takeFirst();
        if (option == QLatin1String("--hold"))
            hold = true;
        else if (option == QLatin1String("--control") && !arguments.isEmpty())
            controlPath = arguments.takeFirst();
        else if (option == QLatin1String("--scheme-file") && !arguments.isEmpty())
            schemeFile = arguments.takeFirst();
        else if (option == QLatin1String("--start-delay") && !arguments.isEmpty())
            startDelayMs = arguments.takeFirst().toInt();
        else
            return 2;
    }

    QLocalSocket control;
    control.connectToServer(controlPath);
    if (!control.waitForConnected(30000))
        return 3;
    QObject::connect(&control, &QLocalSocket::disconnected, &app, &QCoreApplication::quit);
    Settings settings(control, schemeFile, hold);
    settings.say("started " + QByteArray::number(QCoreApplication::applicationPid()));

    QDBusConnection bus = QDBusConnection::sessionBus();
    QByteArray pending;
    QObject::connect(&control, &QLocalSocket::readyRead, &app, [&] {
        pending += control.read(4096);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QList<QByteArray> words = pending.left(end).split(' ');
            pending.remove(0, end + 1);
            if (words.value(0) == "answer") {
                settings.answerHeld();
            } else if (words.value(0) == "change") {
                QFile file(schemeFile);
                if (file.open(QIODevice::WriteOnly))
                    file.write(words.value(1) + '\n');
                file.close();
                auto signal = QDBusMessage::createSignal(kPath, kSettings, QStringLiteral("SettingChanged"));
                signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
                       << QVariant::fromValue(QDBusVariant(words.value(1).toUInt()));
                bus.send(signal);
            } else if (words.value(0) == "probe") {
                settings.say("probe " + words.value(1) +
                             (canCheck(words.value(1).toUInt()) ? " open" : " refused"));
            }
        }
    });

    // Slow to start, as a portal with its backend is: the caller's Read waits in the bus meanwhile.
    QTimer::singleShot(startDelayMs, &app, [&] {
        if (!bus.registerObject(kPath, &settings, QDBusConnection::ExportAllSlots) ||
            !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
            QCoreApplication::exit(1);
            return;
        }
        settings.say("ready");
    });
    QTimer::singleShot(std::chrono::minutes(3), &app, &QCoreApplication::quit);
    return QCoreApplication::exec();
}

#include "TestPortal.moc"

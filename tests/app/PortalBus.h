#pragma once

#include "support/TempHome.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>

#include <chrono>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <vector>

namespace daloro::test {

// An upper bound only, for each step of a stand-in portal (its start, an answer, a line it says).
constexpr std::chrono::seconds kPortalStepBound{30};

// Root may open any process's /proc/PID/root, so between root's processes the portal's check would
// mean nothing. The bus (and so the stand-in portals it starts) and the program run without the
// capability that allows it, as a desktop user's processes do: a dumpable process can then be
// checked and an undumpable one cannot. Run in the child before its exec; where the tests do not
// run as root there is nothing to drop (and the call fails harmlessly).
inline void dropPtraceCapability()
{
    prctl(PR_CAPBSET_DROP, CAP_SYS_PTRACE, 0, 0, 0);
}

inline QStringList linesOf(const QByteArray &text)
{
    QStringList lines;
    for (const QByteArray &line : text.split('\n'))
        if (!line.isEmpty())
            lines << QString::fromUtf8(line);
    return lines;
}

// A private session bus whose one service is the stand-in portal (tests/app/firststeps), started
// by D-Bus activation as the real one is, slowly; or, not `installed`, a bus without any portal.
// The stand-ins it starts report to a local socket here, and take commands from it.
class PortalBus
{
public:
    struct Options
    {
        bool installed = true;
        std::chrono::milliseconds startDelay = 1200ms;
        bool hold = false;
        int scheme = 1; // dark
    };

    explicit PortalBus(Options options)
    {
        QObject::connect(&m_control, &QLocalServer::newConnection, &m_control, [this] {
            while (QLocalSocket *portal = m_control.nextPendingConnection()) {
                m_portals.push_back(portal);
                QObject::connect(portal, &QLocalSocket::readyRead, portal, [this, portal] {
                    m_pending += portal->readAll();
                    const qsizetype end = m_pending.lastIndexOf('\n');
                    if (end >= 0) {
                        m_said += linesOf(m_pending.left(end));
                        m_pending.remove(0, end + 1);
                    }
                });
            }
        });
        if (!m_control.listen(m_scratch.filePath(QStringLiteral("control"))))
            return;
        setScheme(options.scheme);
        const QString services = m_scratch.filePath(QStringLiteral("services"));
        QDir().mkpath(services);
        if (options.installed) {
            QFile service(services + QStringLiteral("/org.freedesktop.portal.Desktop.service"));
            if (!service.open(QIODevice::WriteOnly))
                return;
            service.write(
                QStringLiteral("[D-BUS Service]\nName=org.freedesktop.portal.Desktop\n"
                               "Exec=%1 --control %2 --scheme-file %3 --start-delay %4%5\n")
                    .arg(QStringLiteral(DALORO_TEST_PORTAL), m_control.fullServerName(), schemeFile())
                    .arg(options.startDelay.count())
                    .arg(options.hold ? QStringLiteral(" --hold") : QString())
                    .toUtf8());
        }
        const QString config = m_scratch.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(
            QStringLiteral("<busconfig><type>session</type><listen>unix:path=%1</listen>"
                           "<auth>EXTERNAL</auth><servicedir>%2</servicedir>"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                .arg(m_scratch.filePath(QStringLiteral("bus")), services)
                .toUtf8());
        file.close();
        m_daemon.setChildProcessModifier(dropPtraceCapability);
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        if (!waitUntil([this] { return m_daemon.canReadLine(); }, kPortalStepBound))
            return;
        const QString address = QString::fromUtf8(m_daemon.readLine().trimmed());
        if (address.startsWith(QLatin1String("unix:")))
            m_address = address;
    }

    ~PortalBus()
    {
        for (QLocalSocket *portal : m_portals)
            portal->abort();
        m_daemon.terminate();
        m_daemon.waitForFinished(30000);
    }

    [[nodiscard]] bool running() const { return !m_address.isEmpty(); }
    [[nodiscard]] const QString &address() const { return m_address; }

    // Waits until a stand-in has said `line` (after the first `from` lines); its index, or -1.
    int waitForSaid(const QString &line, int from = 0)
    {
        int at = -1;
        (void)waitUntil(
            [&] {
                at = int(m_said.indexOf(line, from));
                return at >= 0;
            },
            kPortalStepBound);
        return at;
    }
    // Waits until a stand-in has said a line starting with `start`, and gives the rest of it.
    QString waitForSaidStarting(const QString &start, int from = 0)
    {
        QString rest;
        (void)waitUntil(
            [&] {
                for (int i = from; i < m_said.size(); ++i)
                    if (m_said.at(i).startsWith(start)) {
                        rest = m_said.at(i).mid(start.size());
                        return true;
                    }
                return false;
            },
            kPortalStepBound);
        return rest;
    }
    [[nodiscard]] const QStringList &said() const { return m_said; }

    // A line to the stand-in started last.
    void tell(const QByteArray &line)
    {
        if (m_portals.empty())
            return;
        m_portals.back()->write(line + '\n');
        m_portals.back()->flush();
    }

    void setScheme(int scheme)
    {
        QFile file(schemeFile());
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray::number(scheme) + '\n');
    }

    // Asks the bus to start the portal, as another program's first call to it would.
    void startPortal() const
    {
        QProcess::startDetached(
            QStringLiteral("dbus-send"),
            {QStringLiteral("--bus=") + m_address, QStringLiteral("--dest=org.freedesktop.DBus"),
             QStringLiteral("--type=method_call"), QStringLiteral("/org/freedesktop/DBus"),
             QStringLiteral("org.freedesktop.DBus.StartServiceByName"),
             QStringLiteral("string:org.freedesktop.portal.Desktop"), QStringLiteral("uint32:0")});
    }

private:
    [[nodiscard]] QString schemeFile() const { return m_scratch.filePath(QStringLiteral("scheme")); }

    TempHome m_scratch;
    QLocalServer m_control;
    std::vector<QLocalSocket *> m_portals; // children of the server
    QByteArray m_pending;
    QStringList m_said;
    QProcess m_daemon;
    QString m_address;
};

} // namespace daloro::test

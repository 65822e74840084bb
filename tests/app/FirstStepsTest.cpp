#include "core/AppSettings.h"
#include "support/TempHome.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <csignal>
#include <linux/capability.h>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <vector>

namespace daloro::test {
namespace {

using namespace std::chrono_literals;

// Upper bounds only: a sanitised program on a loaded machine takes seconds to start.
constexpr auto kProgramBound = 90s;
constexpr auto kStepBound = 30s;

// Root may open any process's /proc/PID/root, so between root's processes the portal's check would
// mean nothing. The bus (and so the stand-in portals it starts) and the program run without the
// capability that allows it, as a desktop user's processes do: a dumpable process can then be
// checked and an undumpable one cannot. Run in the child before its exec; where the tests do not
// run as root there is nothing to drop (and the call fails harmlessly).
void dropPtraceCapability()
{
    prctl(PR_CAPBSET_DROP, CAP_SYS_PTRACE, 0, 0, 0);
}

QStringList linesOf(const QByteArray &text)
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
        if (!waitUntil([this] { return m_daemon.canReadLine(); }, kStepBound))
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
            kStepBound);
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
            kStepBound);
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

// The program itself as the desktop starts it, on the given bus, in `home` (its settings, data and
// runtime folders), on the offscreen platform with Qt Quick's software renderer, saying its first
// frame and each look its windows take.
class Program
{
public:
    Program(const PortalBus &bus, const TempHome &home)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto &[name, folder] : {std::pair{"HOME", "home"}, std::pair{"XDG_RUNTIME_DIR", "runtime"},
                                           std::pair{"XDG_CONFIG_HOME", "home/.config"},
                                           std::pair{"XDG_DATA_HOME", "home/.local/share"}}) {
            QDir().mkpath(home.filePath(QLatin1String(folder)));
            environment.insert(QLatin1String(name), home.filePath(QLatin1String(folder)));
        }
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        environment.insert(QStringLiteral("DALORO_REPORT_FIRST_FRAME"), QStringLiteral("1"));
        m_process.setProcessEnvironment(environment);
        m_process.setChildProcessModifier(dropPtraceCapability);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                         [this] { m_out += m_process.readAllStandardOutput(); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                         [this] { m_log += m_process.readAllStandardError(); });
        m_process.start(QStringLiteral(DALORO_PROGRAM), {});
    }

    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }

    [[nodiscard]] qint64 pid() const { return m_process.processId(); }
    [[nodiscard]] std::string log() const { return m_log.toStdString(); }

    // The looks its windows took, from the first frame on: "light" or "dark".
    [[nodiscard]] std::vector<std::string> looks() const
    {
        std::vector<std::string> looks;
        for (const QString &line : linesOf(m_out)) {
            const QStringList words = line.split(u' ');
            if (words.size() == 3 && words.at(0) == QLatin1String("look"))
                looks.push_back(words.at(2).toStdString());
        }
        return looks;
    }
    bool waitForFirstFrame()
    {
        return waitUntil([this] { return !looks().empty(); }, kProgramBound);
    }
    bool waitForLook(const std::string &look)
    {
        return waitUntil([&] { return !looks().empty() && looks().back() == look; }, kStepBound);
    }

    // Ends it as a termination request does (it saves its settings), or at once.
    bool quit()
    {
        m_process.terminate();
        return waitUntil([this] { return m_process.state() == QProcess::NotRunning; }, kStepBound);
    }
    void kill() { m_process.kill(); }

private:
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_log;
};

// Whether the process runs (a zombie that nobody has reaped yet has ended).
bool runs(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    return !status.read(4096).contains("\nState:\tZ");
}

qint64 parentOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.read(4096).split('\n'))
        if (line.startsWith("PPid:"))
            return line.mid(5).trimmed().toLongLong();
    return 0;
}

} // namespace

// The program is the first on the desktop to ask the portal (as at the start of a session): its
// read starts the portal, which takes more than a second before it even owns its name, and answers
// only once the first window has drawn. The window opens light (no scheme seen before, the palette
// decides) and turns dark with the answer. The answer goes to a helper process of the program,
// which the portal can check, while the program itself is undumpable; killed, the program takes
// the helper with it.
TEST(ProgramColorScheme, APortalThatTheFirstReadStartsTurnsTheWindowDark)
{
    PortalBus bus({.installed = true, .startDelay = 1200ms, .hold = true, .scheme = 1});
    ASSERT_TRUE(bus.running());
    TempHome home;
    Program program(bus, home);
    ASSERT_TRUE(program.waitForFirstFrame()) << program.log();
    EXPECT_EQ(program.looks().front(), "light");

    ASSERT_GE(bus.waitForSaid(QStringLiteral("ready")), 0) << "the program's read did not start the portal";
    const qint64 caller = bus.waitForSaidStarting(QStringLiteral("call ")).toLongLong();
    ASSERT_NE(caller, 0) << "no read reached the portal";
    bus.tell("answer");
    EXPECT_GE(bus.waitForSaid(QStringLiteral("answered %1").arg(caller)), 0)
        << "the portal refused the read: " << bus.said().join(u'|').toStdString();
    EXPECT_TRUE(program.waitForLook("dark")) << program.log();

    // The caller is the program's helper, which the portal can check, and the program is not.
    EXPECT_NE(caller, program.pid());
    EXPECT_EQ(parentOf(caller), program.pid());
    bus.tell(QStringLiteral("probe %1").arg(program.pid()).toUtf8());
    EXPECT_GE(bus.waitForSaid(QStringLiteral("probe %1 refused").arg(program.pid())), 0)
        << "the program is dumpable";

    program.kill();
    EXPECT_TRUE(waitUntil([caller] { return !runs(caller); }, kStepBound))
        << "the helper outlived the program";
}

// The portal runs when the program starts (another program's call started it). It is killed while
// the program runs, the desktop turns light meanwhile, and another call starts the portal again
// (slowly): the program catches up with the change as soon as the portal's name has an owner
// again, from a process the new portal can check, and follows its later changes.
TEST(ProgramColorScheme, APortalThatRestartsIsCaughtUpWithAChangeMadeWhileItWasDown)
{
    PortalBus bus({.installed = true, .startDelay = 1200ms, .hold = false, .scheme = 1});
    ASSERT_TRUE(bus.running());
    bus.startPortal();
    ASSERT_GE(bus.waitForSaid(QStringLiteral("ready")), 0);
    TempHome home;
    Program program(bus, home);
    ASSERT_TRUE(program.waitForFirstFrame()) << program.log();
    ASSERT_TRUE(program.waitForLook("dark")) << program.log();
    const qint64 portal = bus.waitForSaidStarting(QStringLiteral("started ")).toLongLong();
    ASSERT_GT(portal, 0);

    const int before = int(bus.said().size());
    ASSERT_EQ(::kill(pid_t(portal), SIGKILL), 0);
    ASSERT_TRUE(waitUntil([portal] { return !runs(portal); }, kStepBound));
    bus.setScheme(2);
    bus.startPortal();
    ASSERT_GE(bus.waitForSaid(QStringLiteral("ready"), before), 0);
    const QString caller = bus.waitForSaidStarting(QStringLiteral("call "), before);
    EXPECT_FALSE(caller.isEmpty()) << "nothing read the restarted portal";
    EXPECT_GE(bus.waitForSaid(QStringLiteral("answered ") + caller, before), 0)
        << bus.said().join(u'|').toStdString();
    EXPECT_TRUE(program.waitForLook("light")) << program.log();

    bus.tell("change 1");
    EXPECT_TRUE(program.waitForLook("dark")) << program.log();
}

// The scheme the portal said is kept with the settings: the next start, whose portal answers only
// after the first window is up, opens in it (dark, though the desktop has turned light meanwhile),
// turns light with the answer and keeps that for the start after. (The first start's portal runs
// already.)
TEST(ProgramColorScheme, TheFirstWindowOpensInTheSchemeLastSeenUntilThePortalAnswers)
{
    TempHome home;
    {
        PortalBus bus({.installed = true, .startDelay = 0ms, .hold = false, .scheme = 1});
        ASSERT_TRUE(bus.running());
        bus.startPortal();
        ASSERT_GE(bus.waitForSaid(QStringLiteral("ready")), 0);
        Program program(bus, home);
        ASSERT_TRUE(program.waitForFirstFrame()) << program.log();
        ASSERT_TRUE(program.waitForLook("dark")) << program.log();
        ASSERT_TRUE(program.quit()) << program.log();
    }
    {
        PortalBus bus({.installed = true, .startDelay = 1200ms, .hold = true, .scheme = 2});
        ASSERT_TRUE(bus.running());
        Program program(bus, home);
        ASSERT_TRUE(program.waitForFirstFrame()) << program.log();
        EXPECT_EQ(program.looks().front(), "dark");
        ASSERT_FALSE(bus.waitForSaidStarting(QStringLiteral("call ")).isEmpty());
        bus.tell("answer");
        EXPECT_TRUE(program.waitForLook("light")) << program.log();
        ASSERT_TRUE(program.quit()) << program.log();
    }
    auto store = AppSettings::openFile(home.filePath(QStringLiteral("home/.config/Halvane/Daloro.conf")));
    ASSERT_TRUE(store.ok());
    const AppSettings settings(**store);
    EXPECT_EQ(settings.lastColorScheme(), ColorSchemeSource::Scheme::light);
}

} // namespace daloro::test

#include "PortalBus.h"

#include "app/FirstSteps.h"
#include "core/AppSettings.h"
#include "support/Processes.h"
#include "support/TempHome.h"
#include "support/Wait.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace daloro::test {
namespace {

using namespace std::chrono_literals;

// Upper bounds only: a sanitised program on a loaded machine takes seconds to start.
constexpr auto kProgramBound = 90s;
constexpr auto kStepBound = kPortalStepBound;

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
// already.) Each quit ends the helper without Qt's complaint about a process still running.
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
        EXPECT_EQ(program.log().find("QProcess: Destroyed"), std::string::npos) << program.log();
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
        EXPECT_EQ(program.log().find("QProcess: Destroyed"), std::string::npos) << program.log();
    }
    auto store = AppSettings::openFile(home.filePath(QStringLiteral("home/.config/Halvane/Daloro.conf")));
    ASSERT_TRUE(store.ok());
    const AppSettings settings(**store);
    EXPECT_EQ(settings.lastColorScheme(), ColorSchemeSource::Scheme::light);
}

// The settings are connected to the scheme only once the model that holds them is built, and the
// keyring's read while it is built lets the helper's first answer in: that answer, already taken
// when the settings are connected, is kept for the next start all the same (and the scheme seen at
// the last run does not undo it).
TEST(ColorSchemeKept, AnAnswerThatCameBeforeTheSettingsWereConnectedIsKept)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "scripts/test starts a private session bus";
    TempHome scratch;
    const QString helper = writeScript(scratch, QStringLiteral("helper"),
                                       QStringLiteral("echo 'scheme dark'\nexec cat >/dev/null"));
    ColorSchemeHelper scheme(QDBusConnection::sessionBus(), std::make_shared<FakeClock>(),
                             {helper, QProcessEnvironment::systemEnvironment()});
    scheme.start();
    ASSERT_TRUE(waitUntil([&] { return scheme.scheme() == ColorSchemeSource::Scheme::dark; }));

    const QString file = scratch.filePath(QStringLiteral("Daloro.conf"));
    {
        auto store = AppSettings::openFile(file);
        ASSERT_TRUE(store.ok());
        AppSettings settings(**store);
        settings.setLastColorScheme(ColorSchemeSource::Scheme::light);
        keepColorSchemeIn(scheme, settings);
        EXPECT_EQ(scheme.scheme(), ColorSchemeSource::Scheme::dark);
    }
    auto store = AppSettings::openFile(file);
    ASSERT_TRUE(store.ok());
    EXPECT_EQ(AppSettings(**store).lastColorScheme(), ColorSchemeSource::Scheme::dark);
}

} // namespace daloro::test

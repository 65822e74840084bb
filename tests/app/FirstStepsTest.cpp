#include "support/TempHome.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <pwd.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Root opens every /proc/PID/root, so the portal's check means nothing between root processes:
// where the tests run as root (CI does), the bus, the portal stand-in and the program's first steps
// all run as this unprivileged user; elsewhere as the test's own user.
struct TrialUser
{
    bool drop = false;
    uid_t uid = 0;
    gid_t gid = 0;
    QString name;
};

TrialUser trialUser()
{
    if (geteuid() != 0)
        return {false, geteuid(), getegid(), {}};
    const passwd *nobody = getpwnam("nobody");
    if (!nobody)
        return {true, 65534, 65534, QStringLiteral("65534")};
    return {true, nobody->pw_uid, nobody->pw_gid, QString::fromLocal8Bit(nobody->pw_name)};
}

// The next line a helper says, waiting at most a generous upper bound for it ("(nothing)" when it
// says none).
std::string helperLine(QProcess &process)
{
    while (!process.canReadLine())
        if (!process.waitForReadyRead(30000))
            return "(nothing)";
    return process.readLine().trimmed().toStdString();
}

// A private session bus in a scratch folder the trial user can reach, that starts no services (a
// portal installed on the machine is never started on it); and the helpers run on it.
class TrialBus
{
public:
    TrialBus()
    {
        const QString config = m_scratch.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        // As root the daemon drops to the trial user itself once it listens (its socket is open
        // to all). Not through QProcess's child modifier: QProcess may start the child sharing the
        // test's memory until the exec, and a change of user there would leave the test's own
        // process undumpable.
        const QString user = m_user.drop ? QStringLiteral("<user>%1</user>").arg(m_user.name) : QString();
        file.write(QStringLiteral("<busconfig><type>session</type>%1<listen>unix:path=%2</listen>"
                                  "<auth>EXTERNAL</auth><policy context=\"default\">"
                                  "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                       .arg(user, m_scratch.filePath(QStringLiteral("bus")))
                       .toUtf8());
        file.close();
        if (m_user.drop &&
            ::chown(QFile::encodeName(m_scratch.path()).constData(), m_user.uid, m_user.gid) != 0)
            return;
        m_environment.insert(QStringLiteral("HOME"), m_scratch.path());
        m_daemon.setProcessEnvironment(m_environment);
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        if (const std::string address = helperLine(m_daemon); address.starts_with("unix:"))
            m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(address));
    }

    ~TrialBus()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(30000);
    }

    [[nodiscard]] bool running() const
    {
        return m_environment.contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    }

    // Starts one of the helpers on this bus, as the trial user.
    void start(QProcess &process, const QString &program, QStringList arguments) const
    {
        if (m_user.drop)
            arguments = QStringList{QStringLiteral("--uid"), QString::number(m_user.uid)} + arguments;
        process.setProcessEnvironment(m_environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
    }

private:
    daloro::test::TempHome m_scratch;
    TrialUser m_user = trialUser();
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
    QProcess m_daemon;
};

struct FirstStepsCase
{
    const char *what;
    const char *portal;       // the stand-in's mode
    QStringList probeOptions; // the probe's
    const char *scheme;       // what the first steps leave
    const char *portalSays;   // what the stand-in says of the read, if it says anything
};

} // namespace

// The program's first steps, taken in a process of their own as main takes them, against a portal
// stand-in in another process that authorises its callers as xdg-desktop-portal 1.16 does (by
// opening /proc/PID/root as the caller's own, unprivileged user). The steps read the desktop's dark
// scheme and only then leave the process undumpable, and go on following the portal's changes; a
// process made undumpable before the read is refused (which is what makes the first case mean
// something); a portal that never answers holds the start only until the bound, after which it goes
// on with no preference, undumpable all the same. The test's own process stays dumpable.
TEST(FirstStepsTest, TheSchemeIsReadBeforeTheProcessBecomesUndumpable)
{
    const FirstStepsCase cases[] = {
        {"a dark desktop, then a change to light", "dark", {QStringLiteral("--follow")}, "dark", "answered"},
        {"a caller that was undumpable first",
         "dark",
         {QStringLiteral("--undumpable-first")},
         "noPreference",
         "refused"},
        {"a portal that never answers", "silent", {}, "noPreference", nullptr},
    };
    for (const FirstStepsCase &c : cases) {
        SCOPED_TRACE(c.what);
        TrialBus bus;
        ASSERT_TRUE(bus.running());
        QProcess portal;
        bus.start(portal, QStringLiteral(DALORO_TEST_PORTAL), {QString::fromLatin1(c.portal)});
        ASSERT_EQ(helperLine(portal), "ready");

        QProcess probe;
        bus.start(probe, QStringLiteral(DALORO_FIRST_STEPS_PROBE), c.probeOptions);
        EXPECT_EQ(helperLine(probe), "dumpable before 1");
        EXPECT_EQ(helperLine(probe), "undumpable 1");
        EXPECT_EQ(helperLine(probe), std::string("scheme ") + c.scheme);
        if (c.portalSays) {
            EXPECT_EQ(helperLine(portal), c.portalSays);
        }
        if (c.probeOptions.contains(QStringLiteral("--follow"))) {
            // Sent once the probe is undumpable: a change needs no authorisation.
            portal.write("2\n");
            ASSERT_TRUE(portal.waitForBytesWritten(30000));
            EXPECT_EQ(helperLine(probe), "changed light");
        }
        ASSERT_TRUE(probe.waitForFinished(30000));
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.exitCode(), 0);
        portal.closeWriteChannel();
        EXPECT_TRUE(portal.waitForFinished(30000));
    }
    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
}

#include "platform/PortalColorScheme.h"
#include "platform/ColorSchemeHelper.h"
#include "support/LogCapture.h"
#include "support/Processes.h"
#include "support/TempHome.h"
#include "support/Wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace daloro;
using namespace daloro::test;
using namespace std::chrono_literals;
using Scheme = ColorSchemeSource::Scheme;

namespace {

const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");

// A SettingChanged of the colour scheme, sent on `bus` (under that connection's unique name).
void sendSchemeChange(const QDBusConnection &bus, uint scheme)
{
    auto signal = QDBusMessage::createSignal(kPortalPath, kSettings, QStringLiteral("SettingChanged"));
    signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
           << QVariant::fromValue(QDBusVariant(scheme));
    ASSERT_TRUE(bus.send(signal));
}

// A stand-in settings portal on its own connection to the private session bus, so that its
// signals reach the listener through the bus from the owner of the portal's name, as the real
// one's do. Read answers with the scheme wrapped twice, as portals before version 2 do (the one it
// was made with, or changed to since), or, silent, never. It answers on a thread of its own.
class FakePortal final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    static constexpr uint kSilent = 99;

    explicit FakePortal(uint scheme)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal")))
        , m_scheme(scheme)
    {
        m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                             QDBusConnection::ExportAllSlots);
        registered = m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
        m_thread.start();
        moveToThread(&m_thread);
    }
    ~FakePortal() override
    {
        m_thread.quit();
        m_thread.wait();
        m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }

    bool registered = false;
    std::atomic<int> reads{0};

    void changeScheme(uint scheme)
    {
        m_scheme = scheme;
        sendSchemeChange(m_bus, scheme);
    }

public Q_SLOTS:
    QDBusVariant Read(const QString &group, const QString &key)
    {
        ++reads;
        if (m_scheme.load() == kSilent) {
            setDelayedReply(true);
            return {};
        }
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant(QString()));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(m_scheme.load())));
    }

private:
    QThread m_thread;
    QDBusConnection m_bus;
    std::atomic<uint> m_scheme;
};

bool busUp()
{
    return QDBusConnection::sessionBus().isConnected();
}

} // namespace

TEST(PortalColorScheme, ReadsTheScheme)
{
    ASSERT_TRUE(busUp()) << "scripts/test starts a private session bus";
    FakePortal portal(1);
    ASSERT_TRUE(portal.registered);
    PortalColorScheme scheme(QDBusConnection::sessionBus());
    std::vector<Scheme> said;
    QObject::connect(&scheme, &PortalColorScheme::said, &scheme, [&](Scheme s) { said.push_back(s); });
    EXPECT_EQ(scheme.scheme(), Scheme::noPreference) << "nothing is read before start";
    scheme.start();
    ASSERT_TRUE(waitUntil([&] { return !said.empty(); }));
    EXPECT_EQ(scheme.scheme(), Scheme::dark);
    EXPECT_EQ(said, std::vector<Scheme>{Scheme::dark});
}

TEST(PortalColorScheme, WithoutAPortalThereIsNoPreference)
{
    const QDBusConnection noBus(QStringLiteral("never-connected"));
    PortalColorScheme scheme(noBus);
    int unanswered = 0;
    QObject::connect(&scheme, &PortalColorScheme::unanswered, &scheme, [&] { ++unanswered; });
    scheme.start();
    EXPECT_EQ(unanswered, 1);
    EXPECT_EQ(scheme.scheme(), Scheme::noPreference);
    EXPECT_EQ(PortalColorScheme::fromPortalValue(QVariant(QStringLiteral("dark"))), Scheme::noPreference);
    EXPECT_EQ(PortalColorScheme::fromPortalValue(QVariant(2u)), Scheme::light);
}

// The portal's changes are followed; the same signal from a client that does not own the portal's
// name is not. The stranger's signal is sent before the portal's last change, with a round trip
// to the bus between them, so the bus has delivered it before that change: once the scheme shows
// the change, the stranger's signal has been seen and must have left no trace.
TEST(PortalColorScheme, FollowsThePortalsChangesAndNoOneElses)
{
    ASSERT_TRUE(busUp()) << "scripts/test starts a private session bus";
    FakePortal portal(2);
    ASSERT_TRUE(portal.registered);
    PortalColorScheme scheme(QDBusConnection::sessionBus());
    std::vector<Scheme> seen;
    QObject::connect(&scheme, &ColorSchemeSource::schemeChanged, &scheme,
                     [&] { seen.push_back(scheme.scheme()); });
    scheme.start();
    ASSERT_TRUE(waitUntil([&] { return scheme.scheme() == Scheme::light; }));

    portal.changeScheme(1);
    ASSERT_TRUE(waitUntil([&] { return scheme.scheme() == Scheme::dark; }));

    const QString strangerName = QStringLiteral("portal-stranger");
    {
        const QDBusConnection stranger =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, strangerName);
        ASSERT_TRUE(stranger.isConnected());
        sendSchemeChange(stranger, 2);
        // Any call the bus answers: it has handled the signal before it.
        ASSERT_TRUE(
            stranger.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")));
    }
    QDBusConnection::disconnectFromBus(strangerName);

    portal.changeScheme(0);
    ASSERT_TRUE(waitUntil([&] { return scheme.scheme() == Scheme::noPreference; }));
    EXPECT_EQ(seen, (std::vector<Scheme>{Scheme::light, Scheme::dark, Scheme::noPreference}));
}

// A portal that goes away and comes back (restarted) may hold another value, changed while none
// ran and so never signalled: it is read again as soon as the name has an owner again. Before
// that, a read that finds no portal is unanswered and changes nothing.
TEST(PortalColorScheme, ReadsAgainWhenThePortalsNameGetsANewOwner)
{
    ASSERT_TRUE(busUp()) << "scripts/test starts a private session bus";
    PortalColorScheme scheme(QDBusConnection::sessionBus());
    std::vector<Scheme> said;
    int unanswered = 0;
    QObject::connect(&scheme, &PortalColorScheme::said, &scheme, [&](Scheme s) { said.push_back(s); });
    QObject::connect(&scheme, &PortalColorScheme::unanswered, &scheme, [&] { ++unanswered; });
    {
        FakePortal portal(1);
        ASSERT_TRUE(portal.registered);
        scheme.start();
        ASSERT_TRUE(waitUntil([&] { return scheme.scheme() == Scheme::dark; }));
    }
    {
        FakePortal restarted(2);
        ASSERT_TRUE(restarted.registered);
        ASSERT_TRUE(waitUntil([&] { return scheme.scheme() == Scheme::light; }));
        EXPECT_EQ(restarted.reads.load(), 1);
    }
    EXPECT_EQ(said, (std::vector<Scheme>{Scheme::dark, Scheme::light}));
    EXPECT_EQ(unanswered, 0);
}

namespace {

// The helper program as the program starts it, on the test's bus (its address in the environment
// it inherits from here).
ColorSchemeHelper::Launch realHelper()
{
    return {QStringLiteral(DALORO_COLOR_SCHEME_HELPER), QProcessEnvironment::systemEnvironment()};
}

// A helper started with the scheme last seen and waited for as the program's first window waits.
struct Trial
{
    explicit Trial(ColorSchemeHelper::Launch launch, Scheme lastSeen = Scheme::dark)
        : helper(QDBusConnection::sessionBus(), clock, std::move(launch))
    {
        QObject::connect(&helper, &ColorSchemeHelper::portalSaid, &helper,
                         [this](Scheme s) { said.push_back(s); });
        helper.start();
        helper.setLastSeen(lastSeen);
        helper.whenSettled(250ms, [this] { ++opened; });
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    ColorSchemeHelper helper;
    std::vector<Scheme> said;
    int opened = 0;
};

} // namespace

// Where no portal is on the bus and none can be started (the test's bus lists only the keyring),
// the first window waits for nothing but the bus's answer: it opens while the clock stands still,
// without a preference (the scheme last seen belonged to a portal that is gone).
TEST(ColorSchemeHelper, WithoutAPortalTheFirstWindowDoesNotWait)
{
    ASSERT_TRUE(busUp()) << "scripts/test starts a private session bus";
    Trial trial(realHelper());
    ASSERT_TRUE(waitUntil([&] { return trial.opened > 0 && trial.helper.scheme() == Scheme::noPreference; }));
    EXPECT_EQ(trial.opened, 1);
    EXPECT_TRUE(trial.said.empty());
}

// A portal that is there but does not answer holds the first window until the bound, no longer,
// which then opens in the scheme last seen.
TEST(ColorSchemeHelper, APortalThatDoesNotAnswerHoldsTheFirstWindowOnlyUntilTheBound)
{
    ASSERT_TRUE(busUp()) << "scripts/test starts a private session bus";
    FakePortal portal(FakePortal::kSilent);
    ASSERT_TRUE(portal.registered);
    Trial trial(realHelper());
    ASSERT_TRUE(waitUntil([&] { return portal.reads > 0; })) << "the helper did not read the portal";
    EXPECT_EQ(trial.helper.scheme(), Scheme::dark);
    trial.clock->advance(249ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(trial.opened, 0);
    trial.clock->advance(1ms);
    EXPECT_TRUE(waitUntil([&] { return trial.opened > 0; }));
    EXPECT_EQ(trial.opened, 1);
    EXPECT_FALSE(trial.helper.settled());
}

// The portal's answer ends the wait at once, is the scheme from then on (a scheme last seen given
// later does not undo it), and it and every change are told for keeping.
TEST(ColorSchemeHelper, ThePortalsAnswerEndsTheWaitAndEachChangeIsTold)
{
    ASSERT_TRUE(busUp()) << "scripts/test starts a private session bus";
    FakePortal portal(1);
    ASSERT_TRUE(portal.registered);
    Trial trial(realHelper(), Scheme::light);
    ASSERT_TRUE(waitUntil([&] { return trial.opened > 0; }));
    EXPECT_TRUE(trial.helper.settled());
    EXPECT_EQ(trial.helper.scheme(), Scheme::dark);
    trial.helper.setLastSeen(Scheme::light);
    EXPECT_EQ(trial.helper.scheme(), Scheme::dark);

    portal.changeScheme(2);
    ASSERT_TRUE(waitUntil([&] { return trial.helper.scheme() == Scheme::light; }));
    EXPECT_EQ(trial.said, (std::vector<Scheme>{Scheme::dark, Scheme::light}));
}

// What the helper says is taken only in whole lines it knows, and at most kMaxLineLength long: a
// longer line is skipped whole (the next is taken), an unknown one and the piece of a line the
// helper never ended change nothing. "unanswered" and the helper's end end the wait, keeping the
// scheme last seen. Each case is a stand-in helper that says its lines and then waits for its
// input to end, or ends at once.
TEST(ColorSchemeHelper, TakesOnlyWholeKnownLinesOfBoundedLength)
{
    struct Case
    {
        const char *what;
        QByteArray says;
        bool ends;
        Scheme scheme; // at the end, the scheme last seen being dark
        std::vector<Scheme> said;
    };
    const QByteArray longLine = "scheme light" + QByteArray(ColorSchemeHelper::kMaxLineLength, ' ');
    const Case cases[] = {
        {"an answer", "scheme light\n", false, Scheme::light, {Scheme::light}},
        {"a line too long, then an answer",
         longLine + "\nscheme noPreference\n",
         false,
         Scheme::noPreference,
         {Scheme::noPreference}},
        {"unknown lines, then an answer",
         "scheme purple\nschema light\n\nscheme light\n",
         false,
         Scheme::light,
         {Scheme::light}},
        {"no answer", "unanswered\n", false, Scheme::dark, {}},
        {"an unended line, then the end", "scheme light", true, Scheme::dark, {}},
    };
    ASSERT_TRUE(busUp()) << "scripts/test starts a private session bus";
    // A portal on the bus, which these helpers do not read: without one the bus's own answer would
    // end the wait.
    FakePortal portal(FakePortal::kSilent);
    ASSERT_TRUE(portal.registered);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempHome scratch;
        QFile says(scratch.filePath(QStringLiteral("says")));
        ASSERT_TRUE(says.open(QIODevice::WriteOnly));
        says.write(c.says);
        says.close();
        const QString script =
            writeScript(scratch, QStringLiteral("helper"),
                        QStringLiteral("cat '%1'\n%2")
                            .arg(says.fileName(),
                                 c.ends ? QStringLiteral("exit 0") : QStringLiteral("exec cat >/dev/null")));
        ASSERT_FALSE(script.isEmpty());

        Trial trial({script, QProcessEnvironment::systemEnvironment()});
        ASSERT_TRUE(waitUntil([&] { return trial.helper.settled() && trial.helper.scheme() == c.scheme; }))
            << "scheme " << int(trial.helper.scheme());
        EXPECT_EQ(trial.said, c.said);
        EXPECT_EQ(trial.opened, 1);
    }
}

// A helper that cannot be started leaves the scheme last seen and holds nothing up, though a portal
// is there.
TEST(ColorSchemeHelper, AHelperThatCannotStartHoldsNothingUp)
{
    ASSERT_TRUE(busUp()) << "scripts/test starts a private session bus";
    FakePortal portal(FakePortal::kSilent);
    ASSERT_TRUE(portal.registered);
    TempHome scratch;
    Trial trial({scratch.filePath(QStringLiteral("missing")), QProcessEnvironment::systemEnvironment()});
    ASSERT_TRUE(waitUntil([&] { return trial.opened > 0; }));
    EXPECT_EQ(trial.helper.scheme(), Scheme::dark);
}

// An answer already in the pipe is taken at once by readNow(), without a turn of the event loop:
// the program reads it just before a window shows and draws, while its loop is busy building it.
TEST(ColorSchemeHelper, ReadNowTakesAnAnswerAlreadyInThePipe)
{
    ASSERT_TRUE(busUp()) << "scripts/test starts a private session bus";
    TempHome scratch;
    // The helper says its answer, then tells the test through a FIFO that it has.
    const QString said = scratch.filePath(QStringLiteral("said"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(said).constData(), 0600), 0);
    const int told = ::open(QFile::encodeName(said).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(told, 0);
    const QString helper =
        writeScript(scratch, QStringLiteral("helper"),
                    QStringLiteral("echo 'scheme dark'\necho said >'%1'\nexec cat >/dev/null").arg(said));
    ColorSchemeHelper scheme(QDBusConnection::sessionBus(), std::make_shared<FakeClock>(),
                             {helper, QProcessEnvironment::systemEnvironment()});
    scheme.start();
    // No event loop meanwhile; the bound (real time) is an upper bound only.
    pollfd fifo{told, POLLIN, 0};
    const int ready = ::poll(&fifo, 1, 30000);
    ::close(told);
    ASSERT_EQ(ready, 1);
    EXPECT_EQ(scheme.scheme(), Scheme::noPreference);
    scheme.readNow();
    EXPECT_EQ(scheme.scheme(), Scheme::dark);
    EXPECT_TRUE(scheme.settled());
}

// A helper that ends (killed, here) is started again after a back-off that grows, a few times, each
// said in the log: the first window has long been up, and without a helper the program would stop
// following the desktop. The new helper's read catches up with a change the portal made while none
// ran, and its changes are followed from then on. A helper that ends after the last new start is
// not started again.
TEST(ColorSchemeHelper, AHelperThatEndsIsStartedAgainAFewTimesAndCatchesUp)
{
    ASSERT_TRUE(busUp()) << "scripts/test starts a private session bus";
    FakePortal portal(1);
    ASSERT_TRUE(portal.registered);
    const LogCapture log;
    // Seen last as no preference, so that dark is the running helper's word.
    Trial trial(realHelper(), Scheme::noPreference);
    ASSERT_TRUE(waitUntil([&] { return trial.helper.scheme() == Scheme::dark; }));
    const QString program = realHelper().program;
    const auto killHelper = [&] {
        const QList<qint64> helpers = runningChildren(program);
        ASSERT_EQ(helpers.size(), 1);
        ASSERT_EQ(::kill(pid_t(helpers.first()), SIGKILL), 0);
    };

    Scheme now = Scheme::dark;
    for (const std::chrono::seconds delay : ColorSchemeHelper::kRestartDelays) {
        SCOPED_TRACE(delay.count());
        killHelper();
        // Its end is seen, and the new start waits for the back-off.
        ASSERT_TRUE(waitUntil([&] { return trial.clock->waitsUntil(trial.clock->now() + delay); }));
        now = now == Scheme::dark ? Scheme::light : Scheme::dark;
        portal.changeScheme(now == Scheme::dark ? 1 : 2);
        trial.clock->advance(delay - 1ms);
        QCoreApplication::processEvents();
        EXPECT_TRUE(runningChildren(program).isEmpty());
        EXPECT_NE(trial.helper.scheme(), now);
        trial.clock->advance(1ms);
        ASSERT_TRUE(waitUntil([&] { return trial.helper.scheme() == now; }));
        EXPECT_TRUE(log.contains(QStringLiteral("starts again in %1 s").arg(delay.count())));
    }
    portal.changeScheme(now == Scheme::dark ? 2 : 1);
    ASSERT_TRUE(waitUntil([&] { return trial.helper.scheme() != now; }));

    killHelper();
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("is not started again")); }));
    EXPECT_FALSE(trial.clock->nextDeadline().has_value());
    EXPECT_EQ(trial.opened, 1);
}

// Ending the helper waits for nothing and kills nothing: its input is closed, and it ends by itself
// once it has read to the end (this stand-in only once the test lets it, after the object has
// gone). Qt's warning about a process destroyed while it runs never comes.
TEST(ColorSchemeHelper, EndsItsHelperWithoutWaitingForItOrKillingIt)
{
    ASSERT_TRUE(busUp()) << "scripts/test starts a private session bus";
    TempHome scratch;
    const QString go = scratch.filePath(QStringLiteral("go"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(go).constData(), 0600), 0);
    const QString ended = scratch.filePath(QStringLiteral("ended"));
    const QString helper = writeScript(
        scratch, QStringLiteral("helper"),
        QStringLiteral("echo 'scheme dark'\ncat >/dev/null\nread said < '%1'\necho \"$said\" > '%2'")
            .arg(go, ended));
    const LogCapture log;
    qint64 pid = 0;
    {
        // Seen last as no preference, so that dark is the running helper's word.
        Trial trial({helper, QProcessEnvironment::systemEnvironment()}, Scheme::noPreference);
        ASSERT_TRUE(waitUntil([&] { return trial.helper.scheme() == Scheme::dark; }));
        const QList<qint64> helpers = runningChildren(helper);
        ASSERT_EQ(helpers.size(), 1);
        pid = helpers.first();
    }
    EXPECT_TRUE(runs(pid)) << "the helper was ended for it";

    int writer = -1;
    ASSERT_TRUE(waitUntil([&] {
        writer = ::open(QFile::encodeName(go).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
    })) << "the helper never read its input's end";
    EXPECT_EQ(::write(writer, "by itself\n", 10), 10);
    ::close(writer);
    EXPECT_TRUE(waitUntil([&] {
        QFile file(ended);
        return file.open(QIODevice::ReadOnly) && file.readAll() == "by itself\n";
    }));
    EXPECT_FALSE(log.contains(QStringLiteral("QProcess")));
}

#include "PortalColorSchemeTest.moc"

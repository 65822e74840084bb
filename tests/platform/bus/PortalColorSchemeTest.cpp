#include "platform/PortalColorScheme.h"
#include "support/Wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QThread>
#include <gtest/gtest.h>

#include <vector>

using namespace daloro;
using namespace daloro::test;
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
// one's do. Read answers with the scheme wrapped twice, as portals before version 2 do. It answers
// on a thread of its own, since readNow blocks the test's thread until the answer.
class FakePortal final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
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

    void changeScheme(uint scheme) { sendSchemeChange(m_bus, scheme); }

public Q_SLOTS:
    QDBusVariant Read(const QString &group, const QString &key)
    {
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant(QString()));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(m_scheme)));
    }

private:
    QThread m_thread;
    QDBusConnection m_bus;
    uint m_scheme;
};

} // namespace

TEST(PortalColorScheme, ReadsTheScheme)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "scripts/test starts a private session bus";
    FakePortal portal(1);
    ASSERT_TRUE(portal.registered);
    PortalColorScheme scheme(QDBusConnection::sessionBus());
    EXPECT_EQ(scheme.scheme(), Scheme::noPreference) << "nothing is read before readNow";
    EXPECT_TRUE(scheme.readNow(std::chrono::seconds(10)));
    EXPECT_EQ(scheme.scheme(), Scheme::dark);
}

TEST(PortalColorScheme, WithoutAPortalThereIsNoPreference)
{
    const QDBusConnection noBus(QStringLiteral("never-connected"));
    PortalColorScheme scheme(noBus);
    EXPECT_FALSE(scheme.readNow(std::chrono::seconds(10)));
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
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "scripts/test starts a private session bus";
    FakePortal portal(2);
    ASSERT_TRUE(portal.registered);
    PortalColorScheme scheme(QDBusConnection::sessionBus());
    std::vector<Scheme> seen;
    QObject::connect(&scheme, &ColorSchemeSource::schemeChanged, &scheme,
                     [&] { seen.push_back(scheme.scheme()); });
    ASSERT_TRUE(scheme.readNow(std::chrono::seconds(10)));
    ASSERT_EQ(scheme.scheme(), Scheme::light);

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

#include "PortalColorSchemeTest.moc"

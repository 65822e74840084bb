#include "platform/PortalColorScheme.h"
#include "support/Wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <gtest/gtest.h>

using namespace daloro;
using namespace daloro::test;
using Scheme = ColorSchemeSource::Scheme;

namespace {

// A stand-in settings portal on its own connection to the private session bus: Read answers with
// the scheme wrapped twice, as portals before version 2 do.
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
    }
    ~FakePortal() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }

    bool registered = false;

public Q_SLOTS:
    QDBusVariant Read(const QString &group, const QString &key)
    {
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant(QString()));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(m_scheme)));
    }

private:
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
    EXPECT_TRUE(waitUntil([&] { return scheme.scheme() == Scheme::dark; }));
}

TEST(PortalColorScheme, WithoutAPortalThereIsNoPreference)
{
    const QDBusConnection noBus(QStringLiteral("never-connected"));
    PortalColorScheme scheme(noBus);
    EXPECT_EQ(scheme.scheme(), Scheme::noPreference);
    EXPECT_EQ(PortalColorScheme::fromPortalValue(QVariant(QStringLiteral("dark"))), Scheme::noPreference);
    EXPECT_EQ(PortalColorScheme::fromPortalValue(QVariant(2u)), Scheme::light);
}

#include "PortalColorSchemeTest.moc"

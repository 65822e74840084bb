#include "platform/PackageKitInstaller.h"
#include "FakePackageKit.h"
#include "support/Wait.h"

#include <QDBusConnection>
#include <gtest/gtest.h>

// These talk to the private session bus that scripts/test starts, never to the system bus: there
// no PackageKit answers, unless a test puts its own stand-in there.

using namespace daloro;
using daloro::test::FakePackageKit;
using daloro::test::runTask;

namespace {

const QString kPackage = QStringLiteral("apertium-eng-spa");

Result<void, TranslationPackError> install(QDBusConnection bus)
{
    PackageKitInstaller installer(std::move(bus));
    auto result = runTask(installer.install(kPackage));
    if (!result)
        return fail(TranslationPackError::installFailed(kPackage, QStringLiteral("test: no answer in time")));
    return *result;
}

} // namespace

// No PackageKit on the bus, or no bus at all: the user is told which package to install.
TEST(PackageKitInstaller, WithoutPackageKitTellsWhichPackageToInstall)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "scripts/test starts a private session bus";
    const QDBusConnection noBus(QStringLiteral("never-connected"));
    for (const QDBusConnection &bus : {QDBusConnection::sessionBus(), noBus}) {
        const auto result = install(bus);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), TranslationPackError::noInstaller(kPackage));
        EXPECT_TRUE(result.error().message().contains(QStringLiteral("sudo apt install apertium-eng-spa")))
            << result.error().message().toStdString();
    }
}

// With PackageKit there: the package is resolved, and its available id installed from trusted
// sources only; an installed package needs nothing; a missing or failed one names the package.
TEST(PackageKitInstaller, ResolvesThenInstallsFromTrustedSources)
{
    const QString id = QStringLiteral("apertium-eng-spa;0.8.1-2;all;debian");
    {
        FakePackageKit kit({{2, id}});
        ASSERT_TRUE(kit.registered());
        EXPECT_TRUE(install(QDBusConnection::sessionBus()).ok());
        EXPECT_EQ(kit.state.calls, (QStringList{QStringLiteral("Resolve 2 apertium-eng-spa"),
                                                QStringLiteral("InstallPackages 2 ") + id}));
    }
    {
        FakePackageKit kit({{1, id}});
        ASSERT_TRUE(kit.registered());
        EXPECT_TRUE(install(QDBusConnection::sessionBus()).ok());
        EXPECT_EQ(kit.state.calls, (QStringList{QStringLiteral("Resolve 2 apertium-eng-spa")}));
    }
    {
        FakePackageKit kit({});
        ASSERT_TRUE(kit.registered());
        const auto result = install(QDBusConnection::sessionBus());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), TranslationPackError::Kind::installFailed);
        EXPECT_EQ(result.error().package(), kPackage);
        EXPECT_EQ(kit.state.calls.size(), 1);
    }
    {
        FakePackageKit kit({{2, id}});
        ASSERT_TRUE(kit.registered());
        kit.state.installError = QStringLiteral("Not authorized\n  by the administrator");
        const auto result = install(QDBusConnection::sessionBus());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(),
                  TranslationPackError::installFailed(kPackage, "Not authorized by the administrator"));
        EXPECT_TRUE(result.error().message().contains(kPackage));
    }
}

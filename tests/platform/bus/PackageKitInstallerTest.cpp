#include "platform/PackageKitInstaller.h"
#include "FakePackageKit.h"
#include "support/Wait.h"

#include "core/Clock.h"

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
    PackageKitInstaller installer(std::move(bus), std::make_shared<SystemClock>());
    auto result = runTask(installer.install(kPackage));
    if (!result)
        return fail(TranslationPackError::installFailed(kPackage, QStringLiteral("test: no answer in time")));
    return *result;
}

// Runs an install to its end, keeping its result.
QCoro::Task<void> installInto(PackageKitInstaller *installer,
                              std::optional<Result<void, TranslationPackError>> *result)
{
    *result = co_await installer->install(kPackage);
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

// A transaction that accepted the install and then goes silent: every sign of life (a progress
// signal, a change of its properties) starts the wait over; once it has said nothing for the whole
// limit, it is cancelled and the install fails saying why.
TEST(PackageKitInstaller, ATransactionThatGoesSilentIsCancelledOnceItSaidNothingForTheLimit)
{
    using namespace std::chrono_literals;
    const QString id = QStringLiteral("apertium-eng-spa;0.8.1-2;all;debian");
    FakePackageKit kit({{2, id}});
    ASSERT_TRUE(kit.registered());
    kit.state.silentInstall = true;
    auto clock = std::make_shared<FakeClock>();
    const Clock::Duration limit = 60s;
    PackageKitInstaller installer(QDBusConnection::sessionBus(), clock, limit);
    std::optional<Result<void, TranslationPackError>> result;
    auto installing = installInto(&installer, &result);
    // The progress the install reported while accepting came before its reply: the installer's
    // first wait is set after it, so no heard sign of life is still waiting to be handled when the
    // clock moves (it would move the deadline the test expects).
    ASSERT_TRUE(test::waitUntil([&] { return kit.state.calls.size() == 2 && clock->waitsUntil(limit); }));
    Clock::Duration lastHeard = 0s;
    for (const bool asProperty : {false, true}) {
        clock->advance(limit - 1s);
        QCoreApplication::processEvents();
        EXPECT_FALSE(result);
        kit.state.progress(50, asProperty);
        lastHeard = clock->now();
        ASSERT_TRUE(test::waitUntil([&] { return clock->waitsUntil(lastHeard + limit); }));
    }
    clock->advance(limit - 1ns);
    QCoreApplication::processEvents();
    EXPECT_FALSE(result);
    clock->advance(1ns);
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error(), TranslationPackError::installFailed(
                                   kPackage, QStringLiteral("the software installer stopped answering")));
    ASSERT_TRUE(test::waitUntil([&] { return kit.state.calls.contains(QStringLiteral("Cancel")); }));
}

// PackageKit's error text reaches the user and the log as one plain line: no controls, no
// direction overrides.
TEST(PackageKitInstaller, AnErrorTextIsOnePlainLine)
{
    const QString id = QStringLiteral("apertium-eng-spa;0.8.1-2;all;debian");
    FakePackageKit kit({{2, id}});
    ASSERT_TRUE(kit.registered());
    kit.state.installError = QStringLiteral("Not \u202Eauthorized\u0007\r\nby\u200F the administrator");
    const auto result = install(QDBusConnection::sessionBus());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              TranslationPackError::installFailed(kPackage, "Not authorized by the administrator"));
}

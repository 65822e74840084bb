#include "platform/NetworkInformationSource.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace daloro {
namespace {

TEST(NetworkInformationSourceTest, OnlineAndUnknownCountAsUsable)
{
    using R = QNetworkInformation::Reachability;
    EXPECT_TRUE(NetworkInformationSource::isUsable(R::Online));
    EXPECT_TRUE(NetworkInformationSource::isUsable(R::Unknown));
    EXPECT_FALSE(NetworkInformationSource::isUsable(R::Disconnected));
    EXPECT_FALSE(NetworkInformationSource::isUsable(R::Local));
    EXPECT_FALSE(NetworkInformationSource::isUsable(R::Site));
}

// Which backend loads depends on the machine, so this checks the one promise that holds on all:
// nothing is loaded or reported before start(); after it, with a backend the state at start
// arrives as a first report; without one there is none ever, which leaves the network counted as
// reachable.
TEST(NetworkInformationSourceTest, ReportsTheStateAtStartOnlyWithABackendOnceStarted)
{
    NetworkInformationSource source;
    QSignalSpy reports(&source, &ReachabilitySource::reported);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(reports.count(), 0) << "not started yet";
    EXPECT_FALSE(source.hasBackend());

    source.start();
    source.start();
    if (source.hasBackend()) {
        ASSERT_TRUE(reports.wait(5000));
        EXPECT_EQ(reports.first().first().toBool(),
                  NetworkInformationSource::isUsable(QNetworkInformation::instance()->reachability()));
        QCoreApplication::processEvents();
        EXPECT_EQ(reports.count(), 1) << "a second start reports nothing more";
    } else {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(reports.count(), 0);
    }
}

} // namespace
} // namespace daloro

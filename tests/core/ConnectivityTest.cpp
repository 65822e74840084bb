#include "core/Connectivity.h"

#include "core/ReachabilitySource.h"

#include "support/Wait.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace daloro {
namespace {

// A reachability source the test drives, a fake clock, and the Connectivity made from them.
class ConnectivityTest : public ::testing::Test
{
protected:
    ~ConnectivityTest() override
    {
        // Every sleep's timer ends, so that no wait on the fake clock outlives the test.
        m_clock->advance(1h);
        QCoreApplication::processEvents();
    }

    void report(bool online) { Q_EMIT m_source.reported(online); }

    // Starts a sleep; the returned flag turns true when it ends.
    std::shared_ptr<bool> startSleep(Clock::Duration duration)
    {
        auto done = std::make_shared<bool>(false);
        m_tasks.push_back(m_connectivity.sleep(duration).then([done] { *done = true; }));
        return done;
    }

    // Lets queued work run without moving the clock.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    ReachabilitySource m_source;
    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
    Connectivity m_connectivity{&m_source, m_clock};
    std::vector<QCoro::Task<>> m_tasks;
};

TEST_F(ConnectivityTest, AnOfflineSleepEndsWhenTheNetworkComesBack)
{
    report(false);
    const auto first = startSleep(30s);
    const auto second = startSleep(10s);
    m_clock->advance(3s);
    settle();
    EXPECT_FALSE(*first);
    EXPECT_FALSE(*second);

    report(true);
    EXPECT_TRUE(test::waitUntil([&] { return *first && *second; }, 5s));
    EXPECT_EQ(m_clock->now(), 3s);
}

TEST_F(ConnectivityTest, AnOfflineSleepStillEndsAfterItsDuration)
{
    report(false);
    const auto done = startSleep(10s);
    // Still gone, or gone again: neither ends the sleep.
    report(false);
    m_clock->advance(9s);
    settle();
    EXPECT_FALSE(*done);
    m_clock->advance(1s);
    EXPECT_TRUE(test::waitUntil([&] { return *done; }, 5s));
}

TEST_F(ConnectivityTest, ASleepBegunOnlineLastsItsWholeDuration)
{
    const auto done = startSleep(10s);
    report(false);
    report(true);
    m_clock->advance(9s);
    settle();
    EXPECT_FALSE(*done);
    m_clock->advance(1s);
    EXPECT_TRUE(test::waitUntil([&] { return *done; }, 5s));
}

// The log lines written while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    [[nodiscard]] const QStringList &lines() const { return s_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        s_lines.append(QString::fromLatin1(context.category) + u' ' + message);
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

TEST_F(ConnectivityTest, OnlyAChangeOfStateCountsAndIsLogged)
{
    LogCapture log;
    QSignalSpy changes(&m_connectivity, &Connectivity::onlineChanged);
    // Counted online before the first report; a first report of a usable path is no change.
    EXPECT_TRUE(m_connectivity.isOnline());
    report(true);
    report(false);
    report(false);
    EXPECT_FALSE(m_connectivity.isOnline());
    report(true);
    report(true);
    EXPECT_TRUE(m_connectivity.isOnline());
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("co.halvane.Daloro.session network lost"),
                                        QStringLiteral("co.halvane.Daloro.session network back")}));
}

TEST_F(ConnectivityTest, WithoutASourceTheNetworkIsAlwaysReachable)
{
    Connectivity alone(nullptr, m_clock);
    EXPECT_TRUE(alone.isOnline());
    bool done = false;
    auto task = alone.sleep(2s).then([&] { done = true; });
    m_clock->advance(2s);
    EXPECT_TRUE(test::waitUntil([&] { return done; }, 5s));
}

TEST_F(ConnectivityTest, AnOfflineSleepEndsWhenItsConnectivityGoes)
{
    auto owned = std::make_unique<Connectivity>(&m_source, m_clock);
    report(false);
    bool done = false;
    auto task = owned->sleep(30s).then([&] { done = true; });
    settle();
    EXPECT_FALSE(done);
    owned.reset();
    EXPECT_TRUE(test::waitUntil([&] { return done; }, 5s));
}

} // namespace
} // namespace daloro

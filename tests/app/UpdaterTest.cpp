#include "app/Updater.h"
#include "app/AppWindowCommands.h"
#include "core/AppConfig.h"
#include "core/AppSettings.h"
#include "net/HttpNetwork.h"
#include "net/HttpResponseReader.h"

#include "common/Behaviour.h"
#include "common/HttpServer.h"
#include "common/SelfSignedCertificate.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/Wait.h"

#include "support/TrustedCertificate.h"
#include "support/Wait.h"
#include <QSettings>

#include <gtest/gtest.h>

using namespace daloro;
using namespace daloro::test;
using Kind = Updater::Result::Kind;

TEST(Updater, OnlyABuildWithAFeedAddressChecks)
{
    const auto feed = [](QVariant value) {
        return AppConfig::updateFeedUrl({{QString::fromLatin1(AppConfig::kUpdateFeedUrlKey), value}});
    };
    EXPECT_TRUE(AppConfig::updateFeedUrl({}).isEmpty());
    EXPECT_TRUE(feed(QString()).isEmpty());
    EXPECT_TRUE(feed(42).isEmpty());
    EXPECT_TRUE(feed(QStringLiteral("http://updates.example.com/feed.json")).isEmpty());
    EXPECT_EQ(feed(QStringLiteral("https://updates.example.com/feed.json")),
              QUrl(QStringLiteral("https://updates.example.com/feed.json")));
    EXPECT_FALSE(feed(QStringLiteral("http://127.0.0.1:9/feed.json")).isEmpty());

    HttpNetwork network;
    Updater none(QUrl(), QStringLiteral("1.0.0"), network);
    EXPECT_FALSE(none.hasFeed());
    EXPECT_EQ(runTask(none.check())->kind, Kind::failed);
}

TEST(Updater, TellsANewerVersionAndItsPageOnlyFromAWellFormedFeed)
{
    const struct
    {
        const char *feed;
        Kind kind;
    } cases[] = {
        {R"j({"version": "1.4.0", "page": "https://halvane.co/tovi/download"})j", Kind::newer},
        {R"j({"version": "1.3.0", "page": "https://halvane.co/tovi/download"})j", Kind::upToDate},
        {R"j({"version": "1.2.9", "page": "https://halvane.co/tovi/download"})j", Kind::upToDate},
        // A page that is not https is never opened; a feed without a version says nothing.
        {R"j({"version": "2.0", "page": "http://halvane.co/tovi"})j", Kind::failed},
        {R"j({"version": "2.0", "page": "javascript:alert(1)"})j", Kind::failed},
        {R"j({"page": "https://halvane.co/tovi"})j", Kind::failed},
        {"not json", Kind::failed},
    };
    for (const auto &c : cases) {
        const Updater::Result result = Updater::resultOf(QByteArray(c.feed), QStringLiteral("1.3.0"));
        EXPECT_EQ(result.kind, c.kind) << c.feed;
        if (c.kind == Kind::newer) {
            EXPECT_EQ(result.version, QStringLiteral("1.4.0"));
            EXPECT_EQ(result.page, QUrl(QStringLiteral("https://halvane.co/tovi/download")));
        }
    }
}

TEST(Updater, ReadsTheFeedBoundedAndNeverMore)
{
    QByteArray body = R"j({"version": "9.0.0", "page": "https://halvane.co/tovi/download"})j";
    emu::HttpServer server([&](const emu::HttpRequest &, const emu::HttpServer::Responder &respond) {
        respond(emu::HttpResponse::json(200, body));
    });
    ASSERT_TRUE(server.listen(0));
    HttpNetwork network;
    const QUrl feed(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(server.port()));
    Updater updater(feed, QStringLiteral("1.0.0"), network);
    ASSERT_TRUE(updater.hasFeed());

    auto newer = runTask(updater.check());
    ASSERT_TRUE(newer);
    EXPECT_EQ(newer->kind, Kind::newer);
    EXPECT_EQ(newer->version, QStringLiteral("9.0.0"));
    // One plain GET of the feed: nothing else is fetched.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().method, QByteArray("GET"));

    // A feed far larger than any real one is cut off and read as a failure.
    body = QByteArray(Updater::kMaxFeedBytes * 4, ' ');
    auto tooLarge = runTask(updater.check());
    ASSERT_TRUE(tooLarge);
    EXPECT_EQ(tooLarge->kind, Kind::failed);
}

// A feed that never ends is a failed check, and the connection it came on is closed at once (the
// server sees the close, and wrote only about the bound): the program's network manager, which
// lives on, does not go on reading it. The same behind a redirect the check follows.
TEST(Updater, AFeedWithoutEndFailsAndItsConnectionIsClosed)
{
    for (const bool redirected : {false, true}) {
        SCOPED_TRACE(redirected ? "after a redirect" : "at once");
        auto written = std::make_shared<emu::EndlessBody>();
        emu::HttpServer server(
            [&](const emu::HttpRequest &request, const emu::HttpServer::Responder &respond) {
                if (redirected && request.path == QLatin1String("/feed.json")) {
                    respond({302, {{"Location", "/moved.json"}}, {}});
                    return;
                }
                emu::HttpResponse endless = emu::HttpResponse::json(200, R"j({"version": ")j");
                endless.endless = written;
                respond(endless);
            });
        ASSERT_TRUE(server.listen(0));
        HttpNetwork network;
        Updater updater(QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(server.port())),
                        QStringLiteral("1.0.0"), network);
        auto result = runTask(updater.check());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->kind, Kind::failed);
        EXPECT_EQ(server.requests().size(), redirected ? 2 : 1);
        EXPECT_TRUE(waitUntil([&] { return written->closed.load(); }, std::chrono::seconds(1)))
            << written->written.load() << " bytes written and the connection still open";
        EXPECT_LE(written->written.load(), Updater::kMaxFeedBytes + 16 * 1024 * 1024);
    }
}

// A feed whose header lines never end (the blank line that ends them never comes) is a failed check
// within moments, not at the check's time limit, and its connection is closed: the server sees the
// close, having written no more than the bound on a head and what the system buffers between the
// two ends. Over TLS, as the program reads its feed, over plain HTTP, where nothing slows the server
// down, and behind a redirect the check follows.
TEST(Updater, AFeedWhoseHeadNeverEndsFailsAndItsConnectionIsClosed)
{
    const std::optional<emu::CertifiedKey> identity = emu::makeSelfSignedCertificate();
    ASSERT_TRUE(identity);
    const TrustedCertificate trusted(identity->certificate);
    const struct
    {
        const char *name;
        bool tls;
        bool redirected;
    } cases[] = {{"TLS", true, false}, {"plain", false, false}, {"plain, after a redirect", false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto written = std::make_shared<emu::EndlessBody>();
        emu::HttpServer server(
            [&](const emu::HttpRequest &request, const emu::HttpServer::Responder &respond) {
                if (c.redirected && request.path == QLatin1String("/feed.json")) {
                    respond({302, {{"Location", "/moved.json"}}, {}});
                    return;
                }
                respond(emu::Behaviour::endlessHead(written).response());
            },
            c.tls ? identity : std::nullopt);
        ASSERT_TRUE(server.listen(0));
        HttpNetwork network;
        Updater updater(QUrl(QStringLiteral("%1://127.0.0.1:%2/feed.json")
                                 .arg(c.tls ? QLatin1String("https") : QLatin1String("http"))
                                 .arg(server.port())),
                        QStringLiteral("1.0.0"), network);
        auto result = runTask(updater.check(), std::chrono::seconds(10));
        ASSERT_TRUE(result) << "no end within 10 s of a 15 s check";
        EXPECT_EQ(result->kind, Kind::failed);
        EXPECT_EQ(result->error, QStringLiteral("The update feed did not answer in time or was too large."));
        EXPECT_EQ(server.requests().size(), c.redirected ? 2 : 1);
        EXPECT_TRUE(waitUntil([&] { return written->closed.load(); }, std::chrono::seconds(5)))
            << written->written.load() << " bytes written and the connection still open";
        EXPECT_LE(written->written.load(), HttpResponseReader::kMaxHeadBytes + 16 * 1024 * 1024);
    }
}

// A check that fails by its time limit (a short head, then a body that stalls) closes its
// connection: the server sees it go, as soon as the check has failed.
TEST(Updater, ACheckThatRunsOutOfTimeClosesItsConnection)
{
    emu::HttpResponse stalled =
        emu::HttpResponse::json(200, R"j({"version": "9.0.0", "page": "https://halvane.co/tovi"})j");
    stalled.stallAfter = 10;
    emu::HttpServer server(
        [&](const emu::HttpRequest &, const emu::HttpServer::Responder &respond) { respond(stalled); });
    ASSERT_TRUE(server.listen(0));
    HttpNetwork network;
    Updater updater(QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(server.port())),
                    QStringLiteral("1.0.0"), network);
    updater.setTimeLimit(std::chrono::milliseconds(500));
    auto result = runTask(updater.check());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, Kind::failed);
    EXPECT_TRUE(waitUntil([&] { return server.openConnections() == 0; }, std::chrono::seconds(5)))
        << server.openConnections() << " connections still open";
}

// A feed address the program does not use (neither https nor http to this computer) is said once
// in the log when the program reads its build values; a usable one, or none, says nothing.
TEST(Updater, AFeedAddressThatIsNotUsedIsSaidInTheLog)
{
    const auto feedOf = [](QVariant value) {
        return Updater::feedFrom({{QString::fromLatin1(AppConfig::kUpdateFeedUrlKey), value}});
    };
    const struct
    {
        const char *given;
        bool used;
        bool logged;
    } cases[] = {
        {"https://updates.example.com/feed.json", true, false},
        {"http://127.0.0.1:9/feed.json", true, false},
        {"", false, false},
        {"http://updates.example.com/feed.json", false, true},
        {"ftp://updates.example.com/feed.json", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given);
        LogCapture log;
        EXPECT_EQ(!feedOf(QString::fromLatin1(c.given)).isEmpty(), c.used);
        EXPECT_EQ(log.lines().filter(QStringLiteral("neither https nor http")).size(), c.logged ? 1 : 0);
    }
    LogCapture log;
    EXPECT_TRUE(Updater::feedFrom({}).isEmpty());
    EXPECT_TRUE(log.lines().isEmpty());
}

namespace {

// The update prompt over a feed served here, on 127.0.0.1: each request is answered with `status`
// and `body` at once, or held until answer() while `hold` is set.
class UpdatePromptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen(0));
        updater = std::make_unique<Updater>(
            QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(server.port())), QStringLiteral("1.0.0"),
            network);
        prompt = std::make_unique<UpdatePrompt>(*updater, [this](const QUrl &url) {
            opened.append(url);
            return true;
        });
    }
    void TearDown() override
    {
        prompt.reset();
        updater.reset();
    }

    void answer()
    {
        for (const auto &respond : std::exchange(held, {}))
            respond(emu::HttpResponse::json(status, body));
    }

    // The title of the notice up now; empty while none is.
    QString shown() const { return prompt->notice() ? prompt->notice()->title() : QString(); }
    void closeNotice()
    {
        if (UpdateNotice *notice = prompt->notice())
            notice->answer(UpdateNotice::Answer::Close);
    }
    // Waits for the check under way to end.
    bool checked()
    {
        return waitUntil([&] { return !prompt->checking(); });
    }

    static constexpr const char *kNewer =
        R"j({"version": "9.0.0", "page": "https://halvane.co/tovi/download"})j";
    static constexpr const char *kSame =
        R"j({"version": "1.0.0", "page": "https://halvane.co/tovi/download"})j";

    int status = 200;
    QByteArray body = kNewer;
    bool hold = false;
    QList<emu::HttpServer::Responder> held;
    emu::HttpServer server{[this](const emu::HttpRequest &, const emu::HttpServer::Responder &respond) {
        held.append(respond);
        if (!hold)
            answer();
    }};
    HttpNetwork network;
    std::unique_ptr<Updater> updater;
    std::unique_ptr<UpdatePrompt> prompt;
    QList<QUrl> opened;
};

} // namespace

// "Check for Updates…" says each of its three outcomes; a newer version's page opens on request.
TEST_F(UpdatePromptTest, TheMenusCheckSaysEachOutcome)
{
    const struct
    {
        const char *name;
        int status;
        const char *body;
        const char *text;
    } cases[] = {
        {"newer", 200, kNewer, "Tovi? 9.0.0 is available."},
        {"up to date", 200, kSame, "Tovi? is up to date."},
        {"not answered well", 503, "{}", "Couldn't check for updates."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        status = c.status;
        body = c.body;
        prompt->check();
        ASSERT_TRUE(checked());
        EXPECT_EQ(shown(), QString::fromUtf8(c.text));
        closeNotice();
        EXPECT_EQ(prompt->notice(), nullptr);
    }
    EXPECT_TRUE(opened.isEmpty());

    body = kNewer;
    status = 200;
    prompt->check();
    ASSERT_TRUE(checked());
    ASSERT_NE(prompt->notice(), nullptr);
    prompt->notice()->answer(UpdateNotice::Answer::OpenPage);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://halvane.co/tovi/download"))});
    EXPECT_EQ(prompt->notice(), nullptr);
}

// One check at a time, whoever asks: the menu and the automatic checks asked while one runs join
// it, and the menu's ask has its outcome shown, even "up to date".
TEST_F(UpdatePromptTest, OneCheckAtATimeWhoeverAsks)
{
    hold = true;
    body = kSame;
    prompt->checkAutomatically();
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    prompt->check();
    prompt->checkAutomatically();
    prompt->check();
    answer();
    ASSERT_TRUE(checked());
    EXPECT_EQ(shown(), QStringLiteral("Tovi? is up to date."));
    EXPECT_EQ(server.requests().size(), 1);
}

// The checks that run by themselves, on the fake clock: shortly after the first frame, then daily;
// one that falls due during a session waits for its end. Only a newer version is shown; "up to
// date" and failures go to the log.
TEST_F(UpdatePromptTest, AutomaticChecksRunOnTheirScheduleAndShowOnlyANewerVersion)
{
    const auto clock = std::make_shared<FakeClock>();
    bool sessionRuns = false;
    UpdateSchedule schedule(
        clock, nullptr, [&] { return sessionRuns; }, [this] { prompt->checkAutomatically(); },
        UpdateSchedule::Timings{std::chrono::seconds(30), std::chrono::hours(24)});
    const auto requests = [&] { return server.requests().size(); };
    schedule.start();
    schedule.start(); // once only

    // Up to date, shortly after the first frame: the log says so, nothing shows.
    body = kSame;
    clock->advance(std::chrono::seconds(29));
    QCoreApplication::processEvents();
    EXPECT_EQ(requests(), 0);
    {
        LogCapture log;
        clock->advance(std::chrono::seconds(1));
        ASSERT_TRUE(waitUntil([&] { return requests() == 1 && !prompt->checking(); }));
        EXPECT_TRUE(log.contains(QStringLiteral("update check: up to date")));
    }
    // A failure a day later: the log again.
    status = 500;
    {
        LogCapture log;
        clock->advance(std::chrono::hours(24));
        ASSERT_TRUE(waitUntil([&] { return requests() == 2 && !prompt->checking(); }));
        EXPECT_TRUE(log.contains(QStringLiteral("update check failed")));
    }
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(prompt->notice(), nullptr);

    // Due during a session: held until the session rests, then run once, and it shows what is new.
    status = 200;
    body = kNewer;
    sessionRuns = true;
    clock->advance(std::chrono::hours(24));
    QCoreApplication::processEvents();
    EXPECT_TRUE(schedule.held());
    EXPECT_EQ(requests(), 2);
    sessionRuns = false;
    schedule.sessionRested();
    schedule.sessionRested();
    ASSERT_TRUE(checked());
    EXPECT_EQ(shown(), QStringLiteral("Tovi? 9.0.0 is available."));
    EXPECT_EQ(requests(), 3);
    EXPECT_FALSE(schedule.held());
}

// A check the person asked for is the day's check: the automatic one waits a day from it, before
// the schedule's first check as after it, and one held for a session is dropped.
TEST_F(UpdatePromptTest, ACheckByHandIsTheDaysCheck)
{
    const auto clock = std::make_shared<FakeClock>();
    const auto requests = [&] { return server.requests().size(); };
    const auto idle = [&](Clock::Duration by) {
        clock->advance(by);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };
    const UpdateSchedule::Timings timings{std::chrono::seconds(30), std::chrono::hours(24)};
    body = kSame;
    bool sessionRuns = false;
    auto schedule = std::make_unique<UpdateSchedule>(
        clock, nullptr, [&] { return sessionRuns; }, [this] { prompt->checkAutomatically(); }, timings);
    QObject::connect(prompt.get(), &UpdatePrompt::checkedByHand, schedule.get(),
                     &UpdateSchedule::checkedByHand);

    // By hand 20 s after the first frame: nothing 10 s later, when the first check fell due, nor
    // just short of a day after the hand's check; then the automatic one.
    schedule->start();
    idle(std::chrono::seconds(20));
    prompt->check();
    ASSERT_TRUE(waitUntil([&] { return requests() == 1 && !prompt->checking(); }));
    closeNotice();
    idle(std::chrono::seconds(10));
    idle(std::chrono::hours(24) - std::chrono::seconds(11));
    EXPECT_EQ(requests(), 1);
    idle(std::chrono::seconds(1));
    ASSERT_TRUE(waitUntil([&] { return requests() == 2 && !prompt->checking(); }));

    // Held for a session, then asked for by hand: the held one does not run when the session ends.
    sessionRuns = true;
    idle(std::chrono::hours(24));
    EXPECT_TRUE(schedule->held());
    sessionRuns = false;
    prompt->check();
    ASSERT_TRUE(waitUntil([&] { return requests() == 3 && !prompt->checking(); }));
    closeNotice();
    schedule->sessionRested();
    idle(std::chrono::hours(23));
    EXPECT_EQ(requests(), 3);
    idle(std::chrono::hours(1));
    ASSERT_TRUE(waitUntil([&] { return requests() == 4 && !prompt->checking(); }));

    // Before the schedule starts: its first check comes a day after the hand's.
    schedule.reset();
    UpdateSchedule later(
        clock, nullptr, [] { return false; }, [this] { prompt->checkAutomatically(); }, timings);
    later.checkedByHand();
    idle(std::chrono::hours(1));
    later.start();
    idle(std::chrono::hours(22) + std::chrono::minutes(59));
    const auto before = requests();
    idle(std::chrono::minutes(1));
    ASSERT_TRUE(waitUntil([&] { return requests() == before + 1 && !prompt->checking(); }));
}

// A check counts as the day's across a restart: its time is kept in the settings file, and a start
// checks by itself (30 s in) only once a day has passed since it, else when that day ends. The
// check in the earlier run ran by itself or was asked for; a kept time later than now (the clock
// set back) and none at all leave the start's check as it was. The key is the one written.
TEST(UpdateScheduleTest, ACheckCountsAsTheDaysAcrossARestart)
{
    using std::chrono::hours;
    using std::chrono::minutes;
    using std::chrono::seconds;
    const UpdateSchedule::Timings timings{seconds(30), hours(24)};
    enum class Earlier { none, byItself, byHand, ahead };
    const struct
    {
        const char *name;
        Earlier earlier;
        Clock::Duration restartAfter; // from the earlier check to the new start
        Clock::Duration firstCheck;   // from the new start
    } cases[] = {
        {"by hand, 46 s before", Earlier::byHand, seconds(46), hours(24) - seconds(46)},
        {"by itself, 23 h before", Earlier::byItself, hours(23), hours(1)},
        {"by hand, a minute short of a day", Earlier::byHand, hours(24) - minutes(1), minutes(1)},
        {"by itself, 10 s short of a day", Earlier::byItself, hours(24) - seconds(10), seconds(30)},
        {"by itself, a day before", Earlier::byItself, hours(24), seconds(30)},
        {"by hand, 3 days before", Earlier::byHand, hours(72), seconds(30)},
        {"kept time an hour ahead", Earlier::ahead, hours(0), seconds(30)},
        {"no check yet", Earlier::none, hours(0), seconds(30)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const QString path = home.filePath(QStringLiteral("Daloro.conf"));
        const QDateTime origin =
            QDateTime::fromString(QStringLiteral("2026-12-16T09:00:00.000Z"), Qt::ISODateWithMs);
        QDateTime checkedAt;
        {
            QSettings file(path, QSettings::NativeFormat);
            AppSettings settings(file);
            const auto clock = std::make_shared<FakeClock>();
            clock->setWallTime(origin);
            int checks = 0;
            UpdateSchedule schedule(
                clock, &settings, nullptr, [&] { ++checks; }, timings);
            schedule.start();
            switch (c.earlier) {
            case Earlier::none:
                break;
            case Earlier::byItself:
                clock->advance(seconds(30));
                ASSERT_EQ(checks, 1);
                break;
            case Earlier::byHand:
                clock->advance(seconds(10));
                schedule.checkedByHand();
                break;
            case Earlier::ahead:
                settings.setLastUpdateCheck(origin.addSecs(3600));
                break;
            }
            checkedAt = clock->wallTime();
            settings.syncFile();
            if (c.earlier != Earlier::none) {
                EXPECT_EQ(file.allKeys(), QStringList{QStringLiteral("lastUpdateCheck")});
            }
        }

        QSettings file(path, QSettings::NativeFormat);
        if (c.earlier == Earlier::byHand || c.earlier == Earlier::byItself) {
            EXPECT_EQ(file.value(QStringLiteral("lastUpdateCheck")).toString(),
                      checkedAt.toString(Qt::ISODateWithMs));
        }
        AppSettings settings(file);
        const auto clock = std::make_shared<FakeClock>();
        clock->setWallTime(checkedAt.addMSecs(
            std::chrono::duration_cast<std::chrono::milliseconds>(c.restartAfter).count()));
        int checks = 0;
        UpdateSchedule schedule(
            clock, &settings, nullptr, [&] { ++checks; }, timings);
        schedule.start();
        clock->advance(c.firstCheck - seconds(1));
        EXPECT_EQ(checks, 0);
        clock->advance(seconds(1));
        EXPECT_EQ(checks, 1);
        // And a day after that one.
        clock->advance(hours(24) - seconds(1));
        EXPECT_EQ(checks, 1);
        clock->advance(seconds(1));
        EXPECT_EQ(checks, 2);
    }
}

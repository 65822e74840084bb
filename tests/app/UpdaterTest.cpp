#include "app/Updater.h"
#include "core/AppConfig.h"

#include "common/HttpServer.h"
#include "support/Wait.h"

#include <QNetworkAccessManager>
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

    QNetworkAccessManager network;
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
    QNetworkAccessManager network;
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

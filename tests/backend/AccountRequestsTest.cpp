// The account calls of the backend client against the emulator: billing pages, export, profile
// upload and deletion.
#include "BackendTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace daloro;
using namespace daloro::test;
using Behaviour = daloro::emu::Behaviour;
using daloro::emu::BackendEmulator;

namespace {

// No member is empty, so equality checks against this profile cover real values in each position,
// not defaults that would match by chance.
UserProfile ada()
{
    return UserProfile{QStringLiteral("Ada"),         {QStringLiteral("Ada"), QStringLiteral("Ada L.")},
                       QStringLiteral("Engineer"),    QStringLiteral("work"),
                       QStringLiteral("engineering"), QStringLiteral("friend"),
                       QStringLiteral("GB")};
}

// Builds the profile as the backend sends it, with all seven members present. Members without a
// value are empty strings and not left out, because a missing member makes the whole reply
// unreadable.
QJsonObject wireProfile(const QString &name, const QString &region)
{
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("name_variants"), QJsonArray{name}},
                       {QStringLiteral("about"), QString()},
                       {QStringLiteral("use_case"), QStringLiteral("personal")},
                       {QStringLiteral("work_field"), QString()},
                       {QStringLiteral("referral_source"), QString()},
                       {QStringLiteral("region"), region}};
}

} // namespace

TEST_F(BackendTest, CheckoutAndPortalPostTheirBodiesAndGiveThePage)
{
    const auto checkout = run(client().checkout(QStringLiteral("topup_5h")));
    ASSERT_TRUE(checkout.ok()) << checkout.error().message().toStdString();
    EXPECT_EQ(*checkout, QUrl(QStringLiteral("https://billing.example.com/checkout?offer=topup_5h")));

    const auto portal = run(client().billingPortal());
    ASSERT_TRUE(portal.ok());
    EXPECT_EQ(*portal, QUrl(QStringLiteral("https://billing.example.com/portal")));

    // Called without a path, requests() gives everything the emulator received, in order of
    // arrival. The count of two therefore also shows that neither call sent anything extra.
    const auto sent = emulator.requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, QStringLiteral("/v1/billing/checkout"));
    EXPECT_EQ(sent[0].json(), (QJsonObject{{QStringLiteral("offer"), QStringLiteral("topup_5h")}}));
    EXPECT_EQ(sent[1].path, QStringLiteral("/v1/billing/portal"));
    // The portal call has no parameters but still posts an empty JSON object with its content
    // type, not an empty body.
    EXPECT_EQ(sent[1].body, "{}");
    EXPECT_EQ(sent[1].header("content-type"), "application/json");
}

// A page address is handed to the browser, so only web pages of the usual kind pass; everything
// else is an unreadable reply.
TEST_F(BackendTest, BillingPageMustBeHttpsOrLocalHttp)
{
    struct Case
    {
        // Kept as a JSON value and not a string, so that the table can also hold a number and a
        // null.
        QJsonValue url;
        bool accepted;
    };
    const Case cases[] = {
        {QStringLiteral("https://pay.example.com/s/abc?x=1"), true},
        {QStringLiteral("HTTPS://pay.example.com/"), true},
        {QStringLiteral("http://127.0.0.1:8080/checkout"), true},
        {QStringLiteral("http://localhost/portal"), true},
        {QStringLiteral("http://pay.example.com/"), false},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("daloro://auth-callback?code=1"), false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("ftp://pay.example.com/"), false},
        {QStringLiteral("/relative/page"), false},
        {QStringLiteral(""), false},
        {QJsonValue(42), false},
        {QJsonValue(), false},
    };
    for (const Case &c : cases) {
        // toString() on the number or the null would give an empty string, and a failure would
        // then look like that of the empty address case.
        const QString shown = c.url.isString() ? c.url.toString() : QStringLiteral("<not a string>");
        emulator.script("v1/billing/portal",
                        BackendEmulator::data(QJsonObject{{QStringLiteral("url"), c.url}}));
        const auto page = run(client().billingPortal());
        EXPECT_EQ(page.ok(), c.accepted) << shown.toStdString();
        // EXPECT_EQ does not stop the test, so a page accepted by mistake still gets here. The
        // second condition keeps error() from being read on a successful result.
        if (!c.accepted && !page.ok()) {
            EXPECT_EQ(page.error(), BackendError::badResponse()) << shown.toStdString();
        }
    }
}

TEST_F(BackendTest, ProfileUploadSendsTheSevenMembersAndReturnsTheStoredProfile)
{
    // Nothing is scripted for this path yet, so the emulator's own profile handling answers, and
    // it must read the upload correctly to return an equal profile.
    const auto stored = run(client().updateProfile(ada()));
    ASSERT_TRUE(stored.ok()) << stored.error().message().toStdString();
    EXPECT_EQ(*stored, ada());

    const auto sent = emulator.requests("v1/me/profile");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].method, "PATCH");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    const QJsonObject body = sent[0].json();
    // QJsonObject gives its keys sorted, so the expected list is alphabetical. Comparing the whole
    // list catches an extra member as well as a missing one.
    EXPECT_EQ(body.keys(), (QStringList{"about", "name", "name_variants", "referral_source", "region",
                                        "use_case", "work_field"}));
    EXPECT_EQ(body.value("name_variants").toArray(), (QJsonArray{"Ada", "Ada L."}));
    // The emulator keeps it: the next snapshot carries it.
    const auto me = run(client().fetchAccountSnapshot());
    ASSERT_TRUE(me.ok());
    EXPECT_EQ(me->user.profile, ada());

    // The backend's copy wins, even when it differs from what was sent.
    emulator.script("v1/me/profile", BackendEmulator::data(QJsonObject{
                                         {QStringLiteral("profile"), wireProfile("Ada B.", "IE")}}));
    // The request carries "Ada" and "GB" while the scripted reply carries "Ada B." and "IE", so
    // the values checked below can only come from the reply.
    const auto changed = run(client().updateProfile(ada()));
    ASSERT_TRUE(changed.ok());
    EXPECT_EQ(changed->name, QStringLiteral("Ada B."));
    EXPECT_EQ(changed->region, QStringLiteral("IE"));

    // A reply without the profile, or with an incomplete one, is unreadable.
    QJsonObject incomplete = wireProfile("Ada", "GB");
    // Removed, not emptied: the reply scripted above had an empty "about" and was still read, so
    // only absence makes a profile incomplete.
    incomplete.remove(QStringLiteral("region"));
    emulator.script("v1/me/profile",
                    BackendEmulator::data(QJsonObject{{QStringLiteral("profile"), incomplete}}));
    EXPECT_EQ(run(client().updateProfile(ada())).error(), BackendError::badResponse());
    emulator.script("v1/me/profile", BackendEmulator::data(QJsonObject{}));
    EXPECT_EQ(run(client().updateProfile(ada())).error(), BackendError::badResponse());
}

TEST_F(BackendTest, ExportIsTheRawReplyWithTheRetryAndStatusRules)
{
    // The emulator's own export: the account record as a JSON file.
    const auto real = run(client().exportData());
    ASSERT_TRUE(real.ok());
    const QJsonObject record = QJsonDocument::fromJson(*real).object();
    EXPECT_EQ(record.value("user").toObject().value("id").toString(), tokens.state->userId);
    const auto sent = emulator.requests("v1/me/export");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].method, "GET");
    // A GET without a body must not announce a content type.
    EXPECT_FALSE(sent[0].hasHeader("content-type"));
    EXPECT_TRUE(sent[0].body.isEmpty());

    // Not an envelope, not decoded: the bytes as they came, an empty body included.
    emulator.script("v1/me/export", BackendEmulator::unauthorized());
    // Replies scripted for one path are used in order: the first attempt gets the 401 and the
    // retry gets this one. The bytes are neither valid JSON nor valid UTF-8, so any parsing or
    // text conversion on the way would change them or fail. The space after \xff also ends the hex
    // escape.
    emulator.script("v1/me/export", Behaviour::respond(200, "{\"data\": 1}\n\xff raw"));
    EXPECT_EQ(*run(client().exportData()), QByteArray("{\"data\": 1}\n\xff raw"));
    // mid(1) skips the entry left by the first export. The scripted pair adds false for the first
    // attempt and true for the retry after the 401.
    EXPECT_EQ(tokens.state->calls.mid(1), (QList<bool>{false, true}));
    emulator.script("v1/me/export", Behaviour::respond(200, {}));
    const auto empty = run(client().exportData());
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->isEmpty());

    emulator.script("v1/me/export", BackendEmulator::error(500, "EXPORT_FAILED", "Try again later."));
    EXPECT_EQ(run(client().exportData()).error(), BackendError(500, "EXPORT_FAILED", "Try again later."));
    // Two refusals are needed, one for the attempt and one for the retry. With a single one the
    // retry would reach the emulator's own export and succeed. The second 401 is final and is
    // passed on as the error.
    emulator.script("v1/me/export", BackendEmulator::unauthorized(), 2);
    EXPECT_EQ(run(client().exportData()).error().status(), 401);
}

TEST_F(BackendTest, DeletedAccountAnswersEveryRequestWithAccountDeleted)
{
    // Deletion has to come first, since the emulator remembers it by user id. No reply is scripted
    // here, so each 410 below comes from that remembered state.
    ASSERT_TRUE(run(client().deleteAccount()).ok());
    EXPECT_TRUE(emulator.isDeleted(tokens.state->userId));
    const BackendError gone(410, "ACCOUNT_DELETED", "This account has been deleted.");
    EXPECT_EQ(run(client().fetchAccountSnapshot()).error(), gone);
    EXPECT_EQ(run(client().updateProfile(ada())).error(), gone);
    EXPECT_EQ(run(client().billingPortal()).error(), gone);
    EXPECT_EQ(run(client().exportData()).error(), gone);
}

TEST(BackendTimeouts, AccountCallsHaveTheirOwnLimits)
{
    const BackendClient::Timeouts defaults;
    EXPECT_EQ(defaults.billing, std::chrono::seconds(20));
    EXPECT_EQ(defaults.exportData, std::chrono::seconds(30));
    EXPECT_EQ(defaults.profile, std::chrono::seconds(20));
    EXPECT_EQ(defaults.deletion, std::chrono::seconds(30));
}

// Each call waits for its own limit: with only that limit short, a silent backend times it out.
TEST_F(BackendTest, EachAccountCallTimesOutAfterItsOwnLimit)
{
    // A minute is well above the defaults of 20 and 30 seconds, so a call that used another
    // member's limit would keep waiting instead of timing out early.
    const BackendClient::Timeouts longOnes{
        std::chrono::minutes(1), std::chrono::minutes(1), std::chrono::minutes(1), std::chrono::minutes(1),
        std::chrono::minutes(1), std::chrono::minutes(1), std::chrono::minutes(1), std::chrono::minutes(1)};
    struct Case
    {
        const char *path;
        // A pointer to member lets each row name the limit it depends on, and the loop shortens
        // just that one.
        std::chrono::milliseconds BackendClient::Timeouts::*limit;
        std::function<QCoro::Task<BackendError>(BackendClient)> call;
    };
    // The calls return different result types, so this reduces each to its error and lets them
    // share one function type in the table. The task is taken by value so that it lives in the
    // coroutine frame while suspended; a reference to the caller's temporary could dangle.
    const auto errorOf = [](auto task) -> QCoro::Task<BackendError> {
        auto result = co_await std::move(task);
        co_return result.ok() ? BackendError(0, {}, {}) : result.error();
    };
    const Case cases[] = {
        {"v1/billing/checkout", &BackendClient::Timeouts::billing,
         [&](BackendClient c) { return errorOf(c.checkout(QStringLiteral("pro_monthly"))); }},
        {"v1/billing/portal", &BackendClient::Timeouts::billing,
         [&](BackendClient c) { return errorOf(c.billingPortal()); }},
        {"v1/me/export", &BackendClient::Timeouts::exportData,
         [&](BackendClient c) { return errorOf(c.exportData()); }},
        {"v1/me/profile", &BackendClient::Timeouts::profile,
         [&](BackendClient c) { return errorOf(c.updateProfile(ada())); }},
    };
    for (const Case &c : cases) {
        // Starts from a fresh copy in each pass, so a limit shortened for an earlier row does not
        // stay short for the next.
        BackendClient::Timeouts timeouts = longOnes;
        timeouts.*c.limit = kShortTimeout;
        emulator.script(QString::fromLatin1(c.path), Behaviour::silence());
        EXPECT_EQ(run(c.call(client().withTimeouts(timeouts))), BackendError::timedOut()) << c.path;
    }
}

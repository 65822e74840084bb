/*
 * Checks how the reply to an account snapshot call is decoded, by serving JSON from the emulator
 * and fetching it with a client. Most tests copy one complete snapshot, change a member at a
 * dotted path and hand the result to the fixture's load(), which sets the emulator's reply and
 * then runs the fetch. They compare the outcome with literal values, with another load or with the
 * error for an unreadable reply. The last test sets up the emulator's own account instead and
 * opens a stream before it fetches.
 */
#include "BackendTestSupport.h"

#include "backend/BackendJson.h"

#include <QJsonArray>

using namespace daloro;
using namespace daloro::test;

namespace {

// The values reappear, in the order of the UserProfile members, in the profile that
// CompleteSnapshotDecodesEveryMember expects, so the two must change together.
QJsonObject wireProfile()
{
    return {{"name", "Ada"},
            {"name_variants", QJsonArray{"Ada", "エイダ"}},
            {"about", "Engineer"},
            {"use_case", "work"},
            {"work_field", "engineering"},
            {"referral_source", "friend"},
            {"region", "GB"}};
}

// A complete snapshot as it travels, with every optional member present.
QJsonObject fullSnapshot()
{
    // The figures agree with each other: 72000 seconds in the plan less 1200 used leaves 70800.
    // One end of the usage period has a fraction of a second and the other has none, so the
    // unchanged object covers both date forms. Tests that expect this object to decode also rely
    // on unknown_member being ignored.
    return {
        {"user", QJsonObject{{"id", "user-1"}, {"email", "ada@example.com"}, {"profile", wireProfile()}}},
        {"plan",
         QJsonObject{{"name", "pro"}, {"speech_seconds", 72000}, {"sources", QJsonArray{"meeting", "me"}}}},
        {"subscription", QJsonObject{{"plan", "pro"},
                                     {"status", "active"},
                                     {"current_period_end", "2026-04-01T00:00:00Z"},
                                     {"cancel_at_period_end", false}}},
        {"usage", QJsonObject{{"period_start", "2026-03-01T00:00:00.000Z"},
                              {"period_end", "2026-04-01T00:00:00Z"},
                              {"speech_seconds_used", 1200},
                              {"speech_seconds_extra", 0},
                              {"speech_seconds_remaining", 70800},
                              {"open_streams", 1}}},
        {"offers", QJsonArray{QJsonObject{{"key", "pro_monthly"}, {"amount", 1200}, {"currency", "USD"}}}},
        {"unknown_member", "ignored"},
    };
}

// Sets (or, with an undefined value, removes) the member at a dotted path such as "usage.open_streams".
void setMember(QJsonObject &object, const QString &path, const QJsonValue &value)
{
    // Only the first dot splits the path; the recursion handles the rest. "user.profile.region"
    // becomes "user" and "profile.region", then "profile" and "region", which has no dot and is
    // set directly.
    const qsizetype dot = path.indexOf(u'.');
    if (dot < 0) {
        // JSON null is not undefined and is inserted like other values, which keeps a null member
        // apart from an absent one.
        if (value.isUndefined())
            object.remove(path);
        else
            object.insert(path, value);
        return;
    }
    const QString head = path.left(dot);
    if (head == QLatin1String("offers[0]")) {
        // toArray() and toObject() return copies, so the changed offer goes back into the array
        // and the array into the object. replace() needs an existing element: offers must not be
        // empty here.
        QJsonArray offers = object.value("offers").toArray();
        QJsonObject first = offers.at(0).toObject();
        setMember(first, path.mid(dot + 1), value);
        offers.replace(0, first);
        object.insert("offers", offers);
        return;
    }
    // A child that is missing or not an object reads as an empty object, and is inserted as one
    // even when the path ends in a removal.
    QJsonObject child = object.value(head).toObject();
    setMember(child, path.mid(dot + 1), value);
    object.insert(head, child);
}

const QJsonValue kRemove = QJsonValue(QJsonValue::Undefined);

class SnapshotTest : public BackendTest
{
protected:
    // The reply is set before the fetch starts, and each call sets its own, so one test can load
    // several snapshots and compare them.
    Result<AccountSnapshot, BackendError> load(const QJsonObject &data)
    {
        emulator.setMeOverride(QJsonValue(data));
        return run(client().fetchAccountSnapshot());
    }
};

TEST_F(SnapshotTest, CompleteSnapshotDecodesEveryMember)
{
    const auto me = load(fullSnapshot());
    // Ends the test on a failed load, because the checks below read through the result.
    ASSERT_TRUE(me.ok()) << me.error().message().toStdString();

    EXPECT_EQ(me->user.id, QStringLiteral("user-1"));
    EXPECT_EQ(me->user.email, QStringLiteral("ada@example.com"));
    ASSERT_TRUE(me->user.profile.has_value());
    EXPECT_EQ(
        *me->user.profile,
        (UserProfile{
            "Ada", {"Ada", QStringLiteral("エイダ")}, "Engineer", "work", "engineering", "friend", "GB"}));
    EXPECT_EQ(me->plan, (AccountSnapshot::Plan{"pro", 72000, {"meeting", "me"}}));
    ASSERT_TRUE(me->subscription.has_value());
    EXPECT_EQ(me->subscription->currentPeriodEnd, QDateTime(QDate(2026, 4, 1), QTime(0, 0), Qt::UTC));
    EXPECT_FALSE(me->subscription->cancelAtPeriodEnd);
    EXPECT_EQ(me->usage.periodStart, QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(me->usage.speechSecondsRemaining, 70800);
    EXPECT_EQ(me->usage.openStreams, 1);
    ASSERT_TRUE(me->offers.has_value());
    EXPECT_EQ(*me->offers, (QList<AccountSnapshot::Price>{{"pro_monthly", 1200, "USD"}}));

    // Identical replies give equal snapshots.
    EXPECT_EQ(load(fullSnapshot()).value(), me.value());
}

struct MemberCase
{
    const char *path;
    QJsonValue value; // kRemove removes the member
    // Speaks for the snapshot as a whole: one bad member must leave no partly filled result.
    bool decodes;
};

TEST_F(SnapshotTest, RequiredAndOptionalMembers)
{
    // What makes an optional member count as missing is absence or null, not emptiness: offers as
    // an empty object is the wrong type and fails. Numbers are as strict: 1200 decodes, but 1200.5
    // and the string "1200" do not.
    const MemberCase cases[] = {
        // Optional members: absent or null give no value.
        {"subscription", kRemove, true},
        {"subscription", QJsonValue::Null, true},
        {"offers", kRemove, true},
        {"offers", QJsonValue::Null, true},
        {"user.profile", kRemove, true},
        {"user.profile", QJsonValue::Null, true},
        {"subscription.current_period_end", QJsonValue::Null, true},
        {"subscription.current_period_end", kRemove, true},
        // Required members, and optional ones present but malformed, fail the whole snapshot.
        {"plan.sources", kRemove, false},
        {"usage.open_streams", kRemove, false},
        {"usage.open_streams", QJsonValue::Null, false},
        {"usage.speech_seconds_used", QStringLiteral("1200"), false},
        {"usage.speech_seconds_used", 1200.5, false},
        {"user.profile.region", kRemove, false},
        {"user.profile.name_variants", QStringLiteral("Ada"), false},
        {"subscription.cancel_at_period_end", kRemove, false},
        {"subscription.current_period_end", QStringLiteral("2026-04-01"), false},
        {"subscription", QStringLiteral("none"), false},
        {"usage.period_start", QStringLiteral("2026-03-01"), false},
        {"usage.period_start", 1772323200, false},
        {"offers[0].currency", kRemove, false},
        {"offers", QJsonObject{}, false},
        {"user", kRemove, false},
        {"user.email", QJsonValue::Null, false},
    };
    for (const MemberCase &c : cases) {
        // A new copy for each case, so that changes do not add up.
        QJsonObject data = fullSnapshot();
        setMember(data, QString::fromLatin1(c.path), c.value);
        const auto me = load(data);
        EXPECT_EQ(me.ok(), c.decodes) << c.path;
        // Reads the error only if the load did fail. A case that decodes against expectation has
        // already been reported by the check above.
        if (!c.decodes && !me.ok()) {
            EXPECT_EQ(me.error(), BackendError::badResponse()) << c.path;
        }
    }
}

TEST_F(SnapshotTest, AbsentOptionalsAreNoValueAndDifferFromEmptyOnes)
{
    QJsonObject withoutOffers = fullSnapshot();
    withoutOffers.remove("offers");
    withoutOffers.remove("subscription");
    setMember(withoutOffers, "user.profile", kRemove);
    const auto bare = load(withoutOffers);
    ASSERT_TRUE(bare.ok());
    EXPECT_FALSE(bare->offers.has_value());
    EXPECT_FALSE(bare->subscription.has_value());
    EXPECT_FALSE(bare->user.profile.has_value());

    // Copied from the object without offers, so the two snapshots differ in that member alone and
    // the inequality below shows that equality tells no list from an empty one.
    QJsonObject emptyOffers = withoutOffers;
    emptyOffers.insert("offers", QJsonArray());
    const auto empty = load(emptyOffers);
    ASSERT_TRUE(empty.ok());
    ASSERT_TRUE(empty->offers.has_value());
    EXPECT_TRUE(empty->offers->isEmpty());
    EXPECT_NE(bare.value(), empty.value());

    // Only the remaining seconds differ, 10 instead of 70800, so the usage figures must take part
    // in the comparison.
    QJsonObject lessTime = withoutOffers;
    setMember(lessTime, "usage.speech_seconds_remaining", 10);
    EXPECT_NE(load(lessTime).value(), bare.value());
}

TEST_F(SnapshotTest, DatesWithAndWithoutFractionAreTheSameInstantAndCamelCaseKeysMatch)
{
    QJsonObject plain = fullSnapshot();
    setMember(plain, "usage.period_start", QStringLiteral("2026-03-01T00:00:00Z"));
    QJsonObject camel = fullSnapshot();
    // With the snake_case key gone, the date can only come from periodStart. Its 09:00 at +09:00
    // is 00:00 UTC, the instant of the full snapshot.
    setMember(camel, "usage.period_start", kRemove);
    setMember(camel, "usage.periodStart", QStringLiteral("2026-03-01T09:00:00.000+09:00"));
    EXPECT_EQ(load(plain).value(), load(fullSnapshot()).value());
    EXPECT_EQ(load(camel).value(), load(fullSnapshot()).value());
}

TEST_F(SnapshotTest, UnreadableSnapshotIsLoggedByPathWithoutItsContent)
{
    LogCapture log;
    QJsonObject data = fullSnapshot();
    setMember(data, "usage.period_start", QStringLiteral("secret-looking-2026-03-01"));
    ASSERT_FALSE(load(data).ok());
    const QStringList lines = log.lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("unreadable response from v1/me:")));
    // The log names the member by its camelCase key although the reply carried period_start.
    EXPECT_TRUE(log.contains(QStringLiteral("periodStart")));
    EXPECT_FALSE(log.contains(QStringLiteral("secret-looking")));
    // The address is a valid member of the same reply, so this covers content other than the value
    // that failed.
    EXPECT_FALSE(log.contains(QStringLiteral("ada@example.com")));
}

TEST_F(SnapshotTest, EmulatorAccountRoundTripsTheProfileAndCountsOpenStreams)
{
    const UserProfile profile{"Ada Lovelace", {"Ada", "Lovelace"}, "Analyst", "student", "", "search", "GB"};
    auto account = emulator.account();
    // The emulator holds the profile in its wire form, hence the conversion to snake_case keys.
    // The empty work field must come back as an empty string for the profiles to be equal.
    account.profile = BackendJson::encodeKeys(profile.toJson()).toObject();
    account.offers = QJsonArray();
    emulator.setAccount(account);

    BackendClient c = client();
    // The stream is not ended before the fetch, which is why one open stream is counted below.
    ASSERT_TRUE(run(c.startStream(AudioSource::me)).ok());
    const auto me = run(c.fetchAccountSnapshot());
    ASSERT_TRUE(me.ok()) << me.error().message().toStdString();
    EXPECT_EQ(me->user.profile, profile);
    EXPECT_EQ(me->user.id, tokens.state->userId);
    EXPECT_EQ(me->usage.openStreams, 1);
    EXPECT_EQ(me->plan.name, QStringLiteral("free"));
    EXPECT_TRUE(me->offers.has_value());
    EXPECT_FALSE(me->subscription.has_value());
}

} // namespace

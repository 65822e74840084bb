/*
 * Turns the JSON of an account reply into an AccountSnapshot, or into a text that says what was
 * wrong. fromJson opens an ObjectReader on the value and hands each nested record to a decoder,
 * which opens a reader of its own. The functions share one pattern: read all members first, then
 * ask ok() once, so a record comes back whole or not at all.
 */
#include "backend/AccountSnapshot.h"

#include "backend/BackendJson.h"

// Decoding of the account snapshot, apart from the request core so that it can be exercised on its
// own (the fuzz target links it without the network code).

namespace daloro {

namespace {

using BackendJson::ObjectReader;

Result<AccountSnapshot::User, QString> decodeUser(const QJsonValue &v, const QString &path)
{
    ObjectReader r(v, path);
    AccountSnapshot::User user;
    user.id = r.string(QLatin1String("id"));
    user.email = r.string(QLatin1String("email"));
    user.profile = r.optionalRecord(QLatin1String("profile"), &UserProfile::fromJson);
    // The reader remembers a failure, so the reads above need no check of their own. This check
    // must stay behind the last read, or a failure in a later member would go unnoticed.
    if (!r.ok())
        return fail(r.error());
    return user;
}

Result<AccountSnapshot::Plan, QString> decodePlan(const QJsonValue &v, const QString &path)
{
    ObjectReader r(v, path);
    AccountSnapshot::Plan plan;
    plan.name = r.string(QLatin1String("name"));
    plan.speechSeconds = r.integer(QLatin1String("speechSeconds"));
    plan.sources = r.strings(QLatin1String("sources"));
    if (!r.ok())
        return fail(r.error());
    return plan;
}

Result<AccountSnapshot::Subscription, QString> decodeSubscription(const QJsonValue &v, const QString &path)
{
    ObjectReader r(v, path);
    AccountSnapshot::Subscription subscription;
    subscription.plan = r.string(QLatin1String("plan"));
    subscription.status = r.string(QLatin1String("status"));
    // A subscription without a period end is valid and leaves this empty, unlike the two dates of
    // Usage, which are required.
    subscription.currentPeriodEnd = r.optionalDate(QLatin1String("currentPeriodEnd"));
    subscription.cancelAtPeriodEnd = r.boolean(QLatin1String("cancelAtPeriodEnd"));
    if (!r.ok())
        return fail(r.error());
    return subscription;
}

Result<AccountSnapshot::Usage, QString> decodeUsage(const QJsonValue &v, const QString &path)
{
    ObjectReader r(v, path);
    AccountSnapshot::Usage usage;
    usage.periodStart = r.date(QLatin1String("periodStart"));
    usage.periodEnd = r.date(QLatin1String("periodEnd"));
    // The counts are passed on as sent; none is computed from the others.
    usage.speechSecondsUsed = r.integer(QLatin1String("speechSecondsUsed"));
    usage.speechSecondsExtra = r.integer(QLatin1String("speechSecondsExtra"));
    usage.speechSecondsRemaining = r.integer(QLatin1String("speechSecondsRemaining"));
    usage.openStreams = r.integer(QLatin1String("openStreams"));
    if (!r.ok())
        return fail(r.error());
    return usage;
}

Result<AccountSnapshot::Price, QString> decodePrice(const QJsonValue &v, const QString &path)
{
    ObjectReader r(v, path);
    AccountSnapshot::Price price;
    price.key = r.string(QLatin1String("key"));
    // A whole number, so 999 with currency "EUR" means 9.99 euros.
    price.amount = r.integer(QLatin1String("amount"));
    price.currency = r.string(QLatin1String("currency"));
    if (!r.ok())
        return fail(r.error());
    return price;
}

} // namespace

Result<AccountSnapshot, QString> AccountSnapshot::fromJson(const QJsonValue &data, const QString &path)
{
    // Nested decoders receive the path of their own member, so a failure deep in the reply still
    // tells where it happened.
    ObjectReader r(data, path);
    AccountSnapshot me;
    me.user = r.record(QLatin1String("user"), &decodeUser);
    me.plan = r.record(QLatin1String("plan"), &decodePlan);
    me.subscription = r.optionalRecord(QLatin1String("subscription"), &decodeSubscription);
    me.usage = r.record(QLatin1String("usage"), &decodeUsage);
    me.offers = r.optionalRecords(QLatin1String("offers"), &decodePrice);
    if (!r.ok())
        return fail(r.error());
    return me;
}

} // namespace daloro

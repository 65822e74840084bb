/*
 * Checks how JsonReader takes typed members out of a JSON object. A caller reads all the members
 * it wants in a row and looks at ok() and error() once at the end, since the reader holds on to
 * its first failure. Nested records and custom values go through functions such as readItem() and
 * evenNumber(), whose failures end up in the outer reader's error. The tests pin the exact error
 * texts, the optional forms and the integer range.
 */
#include "core/JsonReader.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace daloro;

namespace {

// Malformed JSON, or a top level that is not an object, yields an empty object, so a typo in a
// test's text shows up as missing members and not as a parse error.
QJsonValue parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

struct Item
{
    QString name;
    qint64 count = 0;
};

// Receives the record's own path, such as "reply.items[1]", and starts a second reader under it,
// so its errors already carry the full path.
Result<Item, QString> readItem(const QJsonValue &json, const QString &path)
{
    JsonReader r(json, path);
    // Members in a braced list are evaluated from left to right, so name is read first and its
    // failure wins over one of count.
    Item item{r.string(QLatin1String("name")), r.integer(QLatin1String("count"))};
    if (!r.ok())
        return fail(r.error());
    return item;
}

// Gets no path, unlike readItem(): its message is only the reason, and the reader puts
// "reply.even: " in front.
Result<int, QString> evenNumber(const QJsonValue &json)
{
    if (!json.isDouble() || int(json.toDouble()) % 2 != 0)
        return fail(QStringLiteral("expected an even number"));
    return int(json.toDouble());
}

} // namespace

// The first failure wins and names its whole key path; values never appear in it.
TEST(JsonReader, ReportsTheFirstFailureWithItsKeyPath)
{
    struct Case
    {
        const char *json;
        const char *error;
    };
    // Array indexes count from zero, so [1] is the second record. 1e19 is a whole number but lies
    // above the largest qint64, about 9.2e18.
    const Case cases[] = {
        {R"({"name":"a","count":1,"items":[]})", ""},
        {R"({"count":1,"items":[]})", "reply.name: missing"},
        {R"({"name":null,"count":1,"items":[]})", "reply.name: null"},
        {R"({"name":"secret","count":"secret","items":[]})", "reply.count: expected an integer"},
        {R"({"name":"a","count":1.5,"items":[]})", "reply.count: expected an integer"},
        {R"({"name":"a","count":1e19,"items":[]})", "reply.count: expected an integer"},
        // After a failure, later members are not looked at.
        {R"({"name":1,"items":[]})", "reply.name: expected a string"},
        {R"({"name":"a","count":1,"items":{}})", "reply.items: expected an array"},
        {R"({"name":"a","count":1,"items":[{"name":"b","count":2},{"name":"c"}]})",
         "reply.items[1].count: missing"},
        {R"({"name":"a","count":1,"items":[],"even":3})", "reply.even: expected an even number"},
        {R"({"name":"a","count":1,"items":[],"flag":"yes"})", "reply.flag: expected a Boolean"},
        {R"({"name":"a","count":1,"items":[],"tags":["x",2]})", "reply.tags: expected an array of strings"},
    };
    for (const Case &c : cases) {
        // The order of these calls is part of the test: where several members are bad, the one
        // read first is reported. The values are dropped, as only the error matters.
        JsonReader r(parse(c.json), QStringLiteral("reply"));
        (void)r.string(QLatin1String("name"));
        (void)r.integer(QLatin1String("count"));
        (void)r.records(QLatin1String("items"), readItem);
        (void)r.optionalValue(QLatin1String("even"), evenNumber);
        (void)r.optionalBoolean(QLatin1String("flag"));
        // The other cases have no such member, so the list is asked for only where the text holds
        // one.
        if (QJsonValue(parse(c.json)).toObject().contains(QLatin1String("tags")))
            (void)r.strings(QLatin1String("tags"));
        EXPECT_EQ(r.ok(), *c.error == '\0') << c.json;
        EXPECT_EQ(r.error(), QString::fromUtf8(c.error)) << c.json;
    }
}

TEST(JsonReader, OptionalMembersAbsentOrNullHaveNoValue)
{
    JsonReader r(parse(R"({"a":null,"c":"x","d":7,"e":false})"), QString());
    // Member a is null and b is absent; both must give nullopt without making the reader fail.
    EXPECT_EQ(r.optionalString(QLatin1String("a")), std::nullopt);
    EXPECT_EQ(r.optionalInteger(QLatin1String("b")), std::nullopt);
    EXPECT_EQ(r.optionalString(QLatin1String("c")), QStringLiteral("x"));
    EXPECT_EQ(r.optionalInteger(QLatin1String("d")), 7);
    // False is a value: an empty optional would not compare equal to it.
    EXPECT_EQ(r.optionalBoolean(QLatin1String("e")), false);
    EXPECT_FALSE(r.optionalRecord(QLatin1String("a"), readItem).has_value());
    EXPECT_TRUE(r.ok());
}

TEST(JsonReader, ANonObjectFailsAtOnceUnderItsPath)
{
    EXPECT_EQ(JsonReader(QJsonValue(3), QStringLiteral("data.user")).error(),
              QStringLiteral("data.user: expected an object"));
    // With an empty path the message names "data" instead, so it never starts with a bare colon.
    EXPECT_EQ(JsonReader(QJsonValue(), QString()).error(), QStringLiteral("data: expected an object"));
}

TEST(JsonReader, IntegersKeepTheirExactValueAcrossTheWholeRange)
{
    JsonReader r(parse(R"({"min":-9223372036854775808,"big":9007199254740993})"), QString());
    // Qt reads integers that fit as integers, so nothing is lost through a double.
    EXPECT_EQ(r.integer(QLatin1String("min")), std::numeric_limits<qint64>::min());
    // This is 2^53 + 1, the first whole number a double cannot hold; going through one would give
    // 9007199254740992.
    EXPECT_EQ(r.integer(QLatin1String("big")), 9007199254740993LL);
    EXPECT_TRUE(r.ok());
}

#include "core/IsoDate.h"
#include "core/JsonWriter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace daloro;

TEST(IsoDate, WritesWholeSecondsInUtc)
{
    const QDateTime berlin(QDate(2026, 3, 1), QTime(0, 30, 5, 999), QTimeZone("Europe/Berlin"));
    EXPECT_EQ(IsoDate::format(berlin), QStringLiteral("2026-02-28T23:30:05Z"));
    EXPECT_EQ(IsoDate::parse(u"2026-02-28T23:30:05Z"),
              QDateTime(QDate(2026, 2, 28), QTime(23, 30, 5), QTimeZone::utc()));
}

TEST(IsoDate, ReadsOnlyTheExactLayout)
{
    const char16_t *const bad[] = {
        u"2026-02-28T23:30:05.000Z", u"2026-02-28T23:30:05+00:00", u"2026-02-28T23:30:05z",
        u"2026-02-28t23:30:05Z",     u"2026-02-28 23:30:05Z",      u"2026-02-28T23:30:05",
        u"2026-02-30T23:30:05Z",     u"2026-02-28T24:00:00Z",      u"2026-2-28T23:30:05Z",
        u"+026-02-28T23:30:05Z",     u"２０２６-02-28T23:30:05Z",  u"",
    };
    for (const char16_t *text : bad)
        EXPECT_FALSE(IsoDate::parse(QStringView(text))) << QString::fromUtf16(text).toStdString();
}

TEST(JsonWriter, KeepsKeyOrderAndEscapesOnlyWhatJsonNeeds)
{
    JsonWriter out;
    out.beginObject();
    out.field(u"z", QStringLiteral("a\"b\\c/d\n\t\x01 é 🔖"));
    out.field(u"a", true);
    out.field(u"lone", QString(QChar(0xD83D)) + QLatin1Char('x'));
    out.key(u"list");
    out.beginArray();
    out.value(qint64(-3));
    out.beginObject();
    out.endObject();
    out.beginArray();
    out.endArray();
    out.value(false);
    out.endArray();
    out.endObject();
    EXPECT_EQ(QJsonDocument::fromJson(out.bytes()).object().value(u"lone").toString(),
              QString(QChar(0xD83D)) + QLatin1Char('x'));
    EXPECT_EQ(out.bytes().toStdString(),
              "{\"z\":\"a\\\"b\\\\c/d\\n\\t\\u0001 \xC3\xA9 "
              "\xF0\x9F\x94\x96\",\"a\":true,\"lone\":\"\\ud83dx\",\"list\":[-3,{},[],false]}");
}

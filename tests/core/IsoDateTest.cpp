/*
 * Checks the two writers by what a reader makes of their output: IsoDate texts go back through
 * IsoDate::parse(), JsonWriter bytes through QJsonDocument. The date tests fix one exact layout in
 * UTC and the range of years it can hold. The JSON tests compare the bytes themselves, then make
 * sure that unusual characters survive the round trip.
 */
#include "core/IsoDate.h"
#include "core/JsonWriter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace daloro;

TEST(IsoDate, WritesWholeSecondsInUtc)
{
    // Berlin is an hour ahead of UTC in winter, so half past midnight on 1 March is 23:30 on 28
    // February. The 999 ms are cut off, not rounded up to second 6.
    const QDateTime berlin(QDate(2026, 3, 1), QTime(0, 30, 5, 999), QTimeZone("Europe/Berlin"));
    EXPECT_EQ(IsoDate::format(berlin), QStringLiteral("2026-02-28T23:30:05Z"));
    EXPECT_EQ(IsoDate::parse(u"2026-02-28T23:30:05Z"),
              QDateTime(QDate(2026, 2, 28), QTime(23, 30, 5), QTimeZone::utc()));
}

// Dates the four-digit layout cannot hold are written as the nearest one it can, never as a text
// that would make the whole file unreadable.
TEST(IsoDate, EveryWrittenDateReadsBack)
{
    // An invalid date counts as the earliest one. The last second of 9999 must not be rounded up,
    // as that would need a fifth digit. The year 10000 is a leap year, so its 29 February is a
    // valid date that is merely too late.
    const std::pair<QDateTime, const char *> cases[] = {
        {QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()), "0001-01-01T00:00:00Z"},
        {QDateTime(QDate(-50, 6, 1), QTime(12, 0), QTimeZone::utc()), "0001-01-01T00:00:00Z"},
        {QDateTime(), "0001-01-01T00:00:00Z"},
        {QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc()), "9999-12-31T23:59:59Z"},
        {QDateTime(QDate(10000, 2, 29), QTime(8, 0), QTimeZone::utc()), "9999-12-31T23:59:59Z"},
    };
    for (const auto &[date, text] : cases) {
        const QString written = IsoDate::format(date);
        EXPECT_EQ(written, QLatin1String(text)) << date.toString(Qt::ISODate).toStdString();
        EXPECT_TRUE(IsoDate::parse(written)) << written.toStdString();
    }
}

TEST(IsoDate, ReadsOnlyTheExactLayout)
{
    // These are near misses: a fraction, a numeric offset, small letters, a blank for the T, no
    // zone, a day or hour that does not exist, a missing zero, a sign, and full-width digits.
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
    // The keys are out of alphabetical order on purpose, as a QJsonObject would sort them. The
    // slash and the non-ASCII characters must come out unescaped.
    out.field(u"z", QStringLiteral("a\"b\\c/d\n\t\x01 é 🔖"));
    out.field(u"a", true);
    // A high surrogate without its partner has no UTF-8 form, so it is written as an escape.
    out.field(u"lone", QString(QChar(0xD83D)) + QLatin1Char('x'));
    out.key(u"list");
    out.beginArray();
    // Empty containers between plain values check the commas: one is due after a closed container,
    // none after an opening bracket.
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

TEST(JsonWriter, EveryTextReadsBackExactly)
{
    // Texts the JSON reader would otherwise alter: a leading zero-width no-break space is dropped
    // by it when written raw, lone surrogates cannot be UTF-8.
    const QString texts[] = {
        QString(QChar(0xFEFF)) + QStringLiteral("hello"),
        QStringLiteral("a") + QChar(0xFEFF),
        QString(QChar(0xFEFF)),
        QString(QChar(0xDC00)),
        QStringLiteral("\u2028\uFFFF"),
    };
    for (const QString &text : texts) {
        JsonWriter out;
        out.beginObject();
        out.field(u"t", text);
        out.endObject();
        // A document that failed to parse would give an empty string here, which equals none of
        // the texts.
        EXPECT_EQ(QJsonDocument::fromJson(out.bytes()).object().value(u"t").toString(), text)
            << out.bytes().toStdString();
    }
}

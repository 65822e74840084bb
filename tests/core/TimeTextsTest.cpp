#include "core/TimeTexts.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace daloro;

namespace {

using Style = TimeTexts::Style;

const QTimeZone kNewYork("America/New_York");

QDateTime newYork(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), kNewYork);
}

// The texts by exact code points: ICU 72 puts a narrow no-break space (U+202F) before AM/PM and
// thin spaces (U+2009) around an interval's dash; the meetings' durations are narrow units.
TEST(TimeTexts, DateStylesInTheLocalesOrderAndPunctuation)
{
    const QDateTime start = newYork(2025, 3, 4, 9, 41, 12);
    const struct
    {
        const char *locale;
        Style style;
        const char16_t *expected;
    } cases[] = {
        {"en-US", Style::hourMinute, u"9:41\u202FAM"},
        {"en-US", Style::weekday, u"Tue"},
        {"en-US", Style::monthDay, u"Mar 4"},
        {"en-US", Style::monthYear, u"March 2025"},
        {"en-US", Style::weekdayMonthDay, u"Tuesday, March 4"},
        {"en-US", Style::weekdayDate, u"Tue, Mar 4, 2025"},
        {"en-US", Style::clock, u"9:41"},
        {"en-US", Style::timeWithSeconds, u"9:41:12\u202FAM"},
        {"en-US", Style::shortTime, u"9:41\u202FAM"},
        {"en-GB", Style::hourMinute, u"09:41"},
        {"en-GB", Style::monthDay, u"4 Mar"},
        {"de-DE", Style::monthYear, u"März 2025"},
        {"ja-JP", Style::monthYear, u"2025年3月"},
        {"ja-JP", Style::hourMinute, u"9:41"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(int(c.style)));
        const TimeTexts texts(QString::fromLatin1(c.locale), kNewYork);
        EXPECT_EQ(texts.format(start, c.style), QString::fromUtf16(c.expected));
    }
    // The clock time keeps the locale's hour cycle without its marker, and pads no hour.
    const QDateTime evening = newYork(2025, 3, 4, 21, 5);
    EXPECT_EQ(TimeTexts(QStringLiteral("en-US"), kNewYork).format(evening, Style::clock),
              QStringLiteral("9:05"));
    EXPECT_EQ(TimeTexts(QStringLiteral("de-DE"), kNewYork).format(evening, Style::clock),
              QStringLiteral("21:05"));
}

TEST(TimeTexts, MeetingLengthsAreHoursAndMinutesNeverUnderAMinute)
{
    const TimeTexts texts(QStringLiteral("en-US"), kNewYork);
    const QDateTime start = newYork(2025, 3, 4, 9, 0);
    const struct
    {
        qint64 seconds;
        const char16_t *expected;
    } cases[] = {
        {-300, u"1m"},  {0, u"1m"},    {59, u"1m"},      {60, u"1m"},          {119, u"1m"},
        {3599, u"59m"}, {3600, u"1h"}, {3900, u"1h 5m"}, {36000 + 59, u"10h"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(texts.meetingDuration(start, start.addSecs(c.seconds)), QString::fromUtf16(c.expected));
    }
    EXPECT_EQ(texts.meetingDuration(QDateTime(), start), QStringLiteral("1m"));
    // The account's minutes use the same helper, with abbreviated units, and allow zero.
    EXPECT_EQ(formatHoursMinutes(0, QStringLiteral("en-US"), DurationWidth::abbreviated),
              QStringLiteral("0 min"));
    EXPECT_EQ(formatHoursMinutes(3900, QStringLiteral("en-US"), DurationWidth::abbreviated),
              QStringLiteral("1 hr, 5 min"));
    EXPECT_EQ(formatHoursMinutes(3900, QStringLiteral("ja-JP"), DurationWidth::narrow),
              QStringLiteral("1h5m"));
}

TEST(TimeTexts, TimeAndDateLinesOfAMeeting)
{
    const TimeTexts texts(QStringLiteral("en-US"), kNewYork);
    const QDateTime start = newYork(2025, 3, 4, 9, 0);
    EXPECT_EQ(texts.meetingTimeLine(start, start.addSecs(3900)),
              QString::fromUtf16(u"Tuesday, March 4 \u00B7 9:00\u202FAM \u00B7 1h 5m"));
    EXPECT_EQ(
        texts.meetingDateLine(start, start.addSecs(3900)),
        QString::fromUtf16(u"Tue, Mar 4, 2025 \u00B7 9:00\u2009\u2013\u200910:05\u202FAM \u00B7 1h 5m"));
    // An end before the start: the span starts and ends at the start, the length is one minute.
    EXPECT_EQ(texts.meetingDateLine(start, start.addSecs(-600)),
              QString::fromUtf16(u"Tue, Mar 4, 2025 \u00B7 9:00\u202FAM \u00B7 1m"));
    // Across noon the interval names both halves of the day.
    EXPECT_EQ(texts.timeSpan(newYork(2025, 3, 4, 11, 30), newYork(2025, 3, 4, 12, 15)),
              QString::fromUtf16(u"11:30\u202FAM\u2009\u2013\u200912:15\u202FPM"));
}

// Days are the zone's calendar days: the day of the switch to summer time has 23 hours.
TEST(TimeTexts, DaysFollowTheZonesCalendar)
{
    const TimeTexts texts(QStringLiteral("en-US"), kNewYork);
    const QDate switchDay(2025, 3, 9);
    EXPECT_EQ(texts.startOfDay(switchDay).secsTo(texts.startOfDay(switchDay.addDays(1))), 23 * 3600);
    EXPECT_EQ(texts.dayOf(QDateTime(QDate(2025, 3, 10), QTime(3, 30), QTimeZone::utc())), QDate(2025, 3, 9));
    EXPECT_EQ(texts.dayOf(QDateTime(QDate(2025, 3, 10), QTime(4, 30), QTimeZone::utc())), QDate(2025, 3, 10));
    EXPECT_EQ(texts.format(newYork(2025, 3, 10, 0, 30), Style::hourMinute),
              QString::fromUtf16(u"12:30\u202FAM"));
}

// Zones ICU cannot name (a fixed offset, a zone of the system's newer than ICU's data) show each
// time at that zone's offset, for times on either side of one already formatted.
TEST(TimeTexts, ZonesIcuDoesNotKnowKeepTheirOffset)
{
    const QTimeZone fixed(5 * 3600 + 1800);
    const QTimeZone custom(QByteArrayLiteral("Daloro/Elsewhere"), -(3 * 3600 + 1800),
                           QStringLiteral("Elsewhere"), QStringLiteral("ELS"));
    ASSERT_TRUE(fixed.isValid());
    ASSERT_TRUE(custom.isValid());
    const QDateTime noonUtc(QDate(2025, 7, 1), QTime(12, 0), QTimeZone::utc());
    const struct
    {
        const QTimeZone &zone;
        const char16_t *noon;
        const char16_t *span;
        const char16_t *clock;
    } cases[] = {
        {fixed, u"5:30\u202FPM", u"5:30\u2009\u2013\u20096:00\u202FPM", u"5:30"},
        {custom, u"8:30\u202FAM", u"8:30\u2009\u2013\u20099:00\u202FAM", u"8:30"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zone.id().toStdString());
        const TimeTexts texts(QStringLiteral("en-US"), c.zone);
        EXPECT_EQ(texts.format(noonUtc, Style::hourMinute), QString::fromUtf16(c.noon));
        EXPECT_EQ(texts.timeSpan(noonUtc, noonUtc.addSecs(1800)), QString::fromUtf16(c.span));
        // Formatted again half a year on, the time reads at the same offset.
        EXPECT_EQ(texts.format(noonUtc.addMonths(6), Style::hourMinute), QString::fromUtf16(c.noon));
        // A style first asked for after an offset was held reads at that offset too.
        EXPECT_EQ(texts.format(noonUtc, Style::clock), QString::fromUtf16(c.clock));
    }
}

} // namespace

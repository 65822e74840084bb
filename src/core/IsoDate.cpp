#include "core/IsoDate.h"

#include <algorithm>

namespace daloro::IsoDate {

QString format(const QDateTime &dateTime)
{
    // Written digit by digit: meeting files hold one date per line, thousands per save.
    // A date before year 1 (also an invalid one) or after 9999 is written as the first or last second
    // of that span: other years would not read back, nor would a clamped year with a day it lacks.
    QDateTime utc = dateTime.toUTC();
    if (const QDate day = utc.date(); day.year() < 1)
        utc = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    else if (day.year() > 9999)
        utc = QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC);
    const QDate d = utc.date();
    const QTime t = utc.time();
    char16_t text[20] = {};
    const auto put = [&text](int at, int value, int width) {
        for (int i = at + width - 1; i >= at; --i, value /= 10)
            text[i] = char16_t(u'0' + value % 10);
    };
    put(0, d.year(), 4);
    text[4] = u'-';
    put(5, d.month(), 2);
    text[7] = u'-';
    put(8, d.day(), 2);
    text[10] = u'T';
    put(11, t.hour(), 2);
    text[13] = u':';
    put(14, t.minute(), 2);
    text[16] = u':';
    put(17, t.second(), 2);
    text[19] = u'Z';
    return QString(reinterpret_cast<const QChar *>(text), 20);
}

namespace {

// The number written by `count` ASCII digits at `at`, or -1 when one of them is no digit.
int digits(QStringView text, qsizetype at, qsizetype count)
{
    int n = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        n = n * 10 + (c - u'0');
    }
    return n;
}

} // namespace

std::optional<QDateTime> parse(QStringView text)
{
    // 0123456789012345678 9
    // yyyy-MM-ddTHH:mm:ss Z
    if (text.size() != 20 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' ||
        text[16] != u':' || text[19] != u'Z')
        return std::nullopt;
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The UTC time spec, not a QTimeZone: it needs no allocation, and files hold thousands of dates.
    return QDateTime(date, time, Qt::UTC);
}

} // namespace daloro::IsoDate

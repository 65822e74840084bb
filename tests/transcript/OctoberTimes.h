#pragma once

#include <QDateTime>
#include <QTimeZone>

// The instant h:m:s.ms UTC on day d of October 2026, the month the transcript tests' meetings
// take place in.
inline QDateTime octoberUtc(int d, int h, int m, int s, int ms = 0)
{
    return QDateTime(QDate(2026, 10, d), QTime(h, m, s, ms), QTimeZone::utc());
}

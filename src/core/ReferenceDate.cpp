/*
 * Converts both ways through whole milliseconds counted from one shared UTC origin; earlier
 * instants give negative seconds.
 */
#include "core/ReferenceDate.h"

#include <QTimeZone>

#include <cmath>
#include <optional>

namespace daloro::ReferenceDate {

namespace {

QDateTime origin()
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
}

} // namespace

double secondsSince(const QDateTime &dateTime)
{
    return double(origin().msecsTo(dateTime)) / 1000.0;
}

std::optional<QDateTime> fromSeconds(double seconds)
{
    // About 3000 years either way: far inside what QDateTime holds.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e11)
        return std::nullopt;
    // Rounded, not truncated: a fraction such as 0.001 is inexact in binary, so truncation could
    // lose a millisecond.
    return origin().addMSecs(qint64(std::llround(seconds * 1000.0)));
}

} // namespace daloro::ReferenceDate

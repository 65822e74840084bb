#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace daloro {

// The time of day of `time` in the local time zone, with hours, minutes and seconds as `locale`
// writes them: its own hour cycle, with an abbreviated AM/PM marker where it uses one ("3:04:05 PM"
// in American English, where ICU 72 puts a narrow no-break space before the marker; "15:04:05" in
// German). The formatter of a locale is made once and kept for the thread.
[[nodiscard]] QString timeOfDay(const QDateTime &time, const QLocale &locale = QLocale());

} // namespace daloro

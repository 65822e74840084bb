#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace daloro {

// A date without its time in ICU's medium style ("Mar 31, 2026"; "31 Mar 2026" in en-GB), in the
// time zone given, written in `localeName` (BCP 47). Empty for an invalid date.
[[nodiscard]] QString mediumDate(const QDateTime &date, const QTimeZone &timeZone, const QString &localeName);
// The same in the interface language with the user's region (uiFormatsLocaleName) and the system's
// time zone.
[[nodiscard]] QString mediumDate(const QDateTime &date);

} // namespace daloro

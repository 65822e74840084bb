/*
 * Turns an instant into a localised date through ICU; the one-argument overload only supplies the
 * system zone and interface locale to the other.
 */
#include "core/DateText.h"

#include "core/MeetingLanguage.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

namespace daloro {

QString mediumDate(const QDateTime &date, const QTimeZone &timeZone, const QString &localeName)
{
    if (!date.isValid())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(localeName.toStdString(), status);
    if (U_FAILURE(status))
        return {};
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
    if (!format)
        return {};
    const QTimeZone zone = timeZone.isValid() ? timeZone : QTimeZone::utc();
    // The format takes ownership of the zone, so nothing here deletes it.
    format->adoptTimeZone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.id().toStdString())));
    icu::UnicodeString out;
    // Both sides count milliseconds since the epoch in UTC, so the day shown depends on `zone`,
    // not on the time spec `date` carries.
    format->format(static_cast<UDate>(date.toMSecsSinceEpoch()), out);
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}

QString mediumDate(const QDateTime &date)
{
    return mediumDate(date, QTimeZone::systemTimeZone(), uiFormatsLocaleName());
}

} // namespace daloro
